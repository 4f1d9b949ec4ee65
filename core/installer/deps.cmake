target_link_libraries(${SKV_TARGET} PUBLIC CURL::libcurl)
target_link_libraries(${SKV_TARGET} PUBLIC ${SKV_JSONCPP})
# RS256 verification of the sign-in's tokens.
target_link_libraries(${SKV_TARGET} PUBLIC OpenSSL::Crypto)
