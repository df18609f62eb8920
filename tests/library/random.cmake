# The generator greets on the standard output during start-up registration, before main.
add_executable(library_random_start_probe ${CMAKE_CURRENT_LIST_DIR}/random_start_probe.cpp)
target_link_libraries(library_random_start_probe PRIVATE quil)
add_test(NAME library_random_greets_before_main COMMAND library_random_start_probe)
set_tests_properties(library_random_greets_before_main PROPERTIES
    PASS_REGULAR_EXPRESSION "^reinit: hello\n(.*\n)?main starts\n")
