# The vertex pool's start-up and exit lines need a process of their own: the mesh tests run
# this probe and read what it prints.
add_executable(intro_vertex_pool_probe ${CMAKE_CURRENT_LIST_DIR}/vertex_pool_probe.cpp)
target_link_libraries(intro_vertex_pool_probe PRIVATE intro_production quil)
if(TARGET intro_visuals_mesh_test)
    add_dependencies(intro_visuals_mesh_test intro_vertex_pool_probe)
    target_compile_definitions(intro_visuals_mesh_test PRIVATE
        VERTEX_POOL_PROBE="$<TARGET_FILE:intro_vertex_pool_probe>")
endif()
