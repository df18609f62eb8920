# The allocator layer on a process that cannot create thread-specific keys. Built from the core
# sources alone, so that no start-up registration creates the keys before the test exhausts them.
add_executable(library_memory_keys_test
    ${PROJECT_SOURCE_DIR}/library/log.cpp
    ${PROJECT_SOURCE_DIR}/library/memory.cpp
    ${PROJECT_SOURCE_DIR}/library/memory_impl.cpp
    ${PROJECT_SOURCE_DIR}/library/stack.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/library/memory_keys_check.cpp)
target_include_directories(library_memory_keys_test PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(library_memory_keys_test PRIVATE Threads::Threads GTest::gtest GTest::gtest_main)
gtest_discover_tests(library_memory_keys_test
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "threads" TIMEOUT 300)
