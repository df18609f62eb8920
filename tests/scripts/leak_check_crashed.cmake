# The AddressSanitizer pass's judge of its failures: only a test that passed and then lost its
# leak check to a crashed tracer earns a second run.
if(EXISTS /usr/bin/python3 AND NOT QUIL_TEST_LABELS)
    add_test(NAME scripts_leak_check_crashed
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/leak_check_crashed_test.py
                ${PROJECT_SOURCE_DIR}/scripts/leak-check-crashed
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(scripts_leak_check_crashed PROPERTIES TIMEOUT 60)
endif()
