# Report zips and the frame capture's database.
target_link_libraries(${SKV_TARGET} PUBLIC PkgConfig::MINIZIP SQLite::SQLite3)
