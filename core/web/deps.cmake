# The sign-in's redirect listeners.
target_link_libraries(${SKV_TARGET} PUBLIC PkgConfig::HTTPLIB)
