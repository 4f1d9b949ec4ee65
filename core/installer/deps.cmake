target_link_libraries(${SKV_TARGET} PUBLIC CURL::libcurl)
