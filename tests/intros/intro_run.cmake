# ctest-labels: display audio threads
# The shipped program end to end: tests/intros/intro_run.py drives it from outside (screen
# grabs, keys, a recording of its sound). It runs alone, so the audio ports it records are
# this program's and no other window takes the keys.
# Not in the address-sanitizer build: there the frames fall so far behind the audio clock that a
# pick-up's click times reach the audio side after their window, and the leak check at exit
# reports blocks of libraries unloaded by then (no module name to suppress).
if(TARGET intro AND EXISTS /usr/bin/python3 AND NOT QUIL_SANITIZE MATCHES "address")
    # Under the race detector the judgments that need the program to keep pace are the plain
    # pass's.
    set(intro_run_options "")
    if(QUIL_SANITIZE)
        set(intro_run_options --sanitized)
    endif()
    add_test(NAME intros_intro_run
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/intro_run.py $<TARGET_FILE:intro>
                ${intro_run_options}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(intros_intro_run PROPERTIES
        LABELS "display,audio,threads" TIMEOUT 300 RUN_SERIAL TRUE)
endif()
