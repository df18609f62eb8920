# ctest-labels: display audio threads
# The demo program that realtime_backends_test runs as a child process.
if(TARGET demos_system_realtime_backends_test)
    add_executable(realtime_backends_demo ${CMAKE_CURRENT_LIST_DIR}/realtime_backends_demo.cpp)
    target_link_libraries(realtime_backends_demo PRIVATE quil)
    add_dependencies(demos_system_realtime_backends_test realtime_backends_demo)
    target_compile_definitions(demos_system_realtime_backends_test PRIVATE
        REALTIME_BACKENDS_DEMO="$<TARGET_FILE:realtime_backends_demo>")
endif()
