# The drag source that the real-window drop tests run as a child process.
add_executable(xdnd_drag_source ${CMAKE_CURRENT_LIST_DIR}/xdnd_drag_source.cpp)
target_link_libraries(xdnd_drag_source PRIVATE X11::X11)
foreach(test_target demos_system_zel_sdlgl_driver_test demos_system_ddwin-win32_ddwin_window_test)
    if(TARGET ${test_target})
        add_dependencies(${test_target} xdnd_drag_source)
        target_compile_definitions(${test_target} PRIVATE
            XDND_DRAG_SOURCE="$<TARGET_FILE:xdnd_drag_source>")
    endif()
endforeach()
