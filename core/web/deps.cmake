# The sign-in's redirect listeners.
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
target_link_libraries(${SKV_TARGET} PUBLIC PkgConfig::MICROHTTPD)
