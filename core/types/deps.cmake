target_link_libraries(${SKV_TARGET} PUBLIC absl::strings)

# The build hash is the source revision at configure time, or 40 zeros outside git.
execute_process(COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE SKV_BUILD_HASH OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE git_rc ERROR_QUIET)
string(TOLOWER "${SKV_BUILD_HASH}" SKV_BUILD_HASH)
string(LENGTH "${SKV_BUILD_HASH}" hash_len)
if(NOT git_rc EQUAL 0 OR NOT hash_len EQUAL 40 OR NOT SKV_BUILD_HASH MATCHES "^[0-9a-f]+$")
  set(SKV_BUILD_HASH "0000000000000000000000000000000000000000")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/core/types/program_info.cpp
  PROPERTIES COMPILE_DEFINITIONS "SKV_BUILD_HASH=\"${SKV_BUILD_HASH}\"")
