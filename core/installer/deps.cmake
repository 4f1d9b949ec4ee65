target_link_libraries(${SKV_TARGET} PUBLIC CURL::libcurl)
target_link_libraries(${SKV_TARGET} PUBLIC ${SKV_JSONCPP})
