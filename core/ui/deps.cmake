find_package(X11 REQUIRED)
target_link_libraries(${SKV_TARGET} PUBLIC X11::X11)
