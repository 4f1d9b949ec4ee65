target_link_libraries(${SKV_TARGET} PRIVATE X11::Xtst)
# The screensaver tests serve the session services themselves.
target_link_libraries(${SKV_TARGET} PRIVATE PkgConfig::DBUS)
