# The render core's static buffers print at start-up and exit, which needs a process of its
# own: the mesh and scene tests run this probe and read what it prints.
add_executable(intro_vertex_pool_probe ${CMAKE_CURRENT_LIST_DIR}/vertex_pool_probe.cpp)
target_link_libraries(intro_vertex_pool_probe PRIVATE intro_production quil)
foreach(user intro_visuals_mesh_test intro_visuals_scene_test)
    if(TARGET ${user})
        add_dependencies(${user} intro_vertex_pool_probe)
        target_compile_definitions(${user} PRIVATE VERTEX_POOL_PROBE="$<TARGET_FILE:intro_vertex_pool_probe>")
    endif()
endforeach()
