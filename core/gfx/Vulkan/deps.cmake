# Vulkan is reached only through volk (compiled in here); Xlib for presentation support.
find_package(X11 REQUIRED)
target_compile_definitions(${SKV_TARGET} PUBLIC VK_USE_PLATFORM_XLIB_KHR)
target_link_libraries(${SKV_TARGET} PUBLIC X11::X11 ${CMAKE_DL_LIBS})
