find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(${SKV_TARGET} PUBLIC PNG::PNG JPEG::JPEG)
