target_link_libraries(${SKV_TARGET} PUBLIC ${SKV_JSONCPP})
find_package(kissfft CONFIG REQUIRED COMPONENTS SHARED)
target_link_libraries(${SKV_TARGET} PUBLIC kissfft::kissfft-float)
