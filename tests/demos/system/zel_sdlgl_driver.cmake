# XFIXES shows the sdlgl driver's test the cursor the X server draws at the pointer.
if(TARGET demos_system_zel_sdlgl_driver_test)
    target_link_libraries(demos_system_zel_sdlgl_driver_test PRIVATE X11::Xfixes)
endif()
