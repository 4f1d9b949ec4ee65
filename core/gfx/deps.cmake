# Report zips and the frame capture's database.
target_link_libraries(${SKV_TARGET} PUBLIC PkgConfig::MINIZIP SQLite::SQLite3)
# The program's X display and the X11 half of its windows.
find_package(X11 REQUIRED)
target_link_libraries(${SKV_TARGET} PUBLIC X11::X11)
