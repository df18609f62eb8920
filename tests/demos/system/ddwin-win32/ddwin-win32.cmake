# The program that ddwin_window_test runs as a child process under its own X servers.
if(TARGET demos_system_ddwin-win32_ddwin_window_test)
    add_executable(ddwin_window_demo ${CMAKE_CURRENT_LIST_DIR}/ddwin_window_demo.cpp)
    target_link_libraries(ddwin_window_demo PRIVATE quil)
    add_dependencies(demos_system_ddwin-win32_ddwin_window_test ddwin_window_demo)
    # XFIXES shows the test the cursor the X server draws at the pointer.
    target_link_libraries(demos_system_ddwin-win32_ddwin_window_test PRIVATE X11::Xfixes)
    target_compile_definitions(demos_system_ddwin-win32_ddwin_window_test PRIVATE
        DDWIN_WINDOW_DEMO="$<TARGET_FILE:ddwin_window_demo>")
endif()
