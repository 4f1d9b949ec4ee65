target_link_libraries(${SKV_TARGET} PUBLIC CURL::libcurl)
target_link_libraries(${SKV_TARGET} PUBLIC PkgConfig::MINIZIP PkgConfig::LIBARCHIVE ZLIB::ZLIB)
target_link_libraries(${SKV_TARGET} PUBLIC SQLite::SQLite3)
