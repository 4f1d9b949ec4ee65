find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
# Debian's libsquish.pc names an include folder that does not exist: find the library directly.
find_library(SKV_SQUISH_LIB NAMES squish REQUIRED)
find_path(SKV_SQUISH_INCLUDE squish.h REQUIRED)
target_include_directories(${SKV_TARGET} SYSTEM PUBLIC ${SKV_SQUISH_INCLUDE})
target_link_libraries(${SKV_TARGET} PUBLIC PNG::PNG JPEG::JPEG ${SKV_SQUISH_LIB})
