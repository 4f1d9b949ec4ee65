# skv_add_test_suites(target LABEL label [GPU_PATTERN re] [LOCK_PATTERN re LOCK name] [SKIP_PATTERN re]
#                     [SOLO_PATTERN re] [SERIAL_PATTERN re])
#
# Registers a test program's GoogleTest suites with ctest a few at a time: each ctest test
# ("<label> [gpu] [lock] <i>/<n>") runs up to 12 suites in one process through
# --gtest_filter. Start-up of a sanitizer build (dynamic loading, shadow memory, a Vulkan
# instance with validation) costs more than most tests, so it is paid once per group instead
# of once per test; the tests themselves leave no state behind for the next one. Suites are
# listed when ctest starts, again only after the program was rebuilt.
#
# Suites whose "<Suite>." name matches GPU_PATTERN also get the label gpu; those matching
# LOCK_PATTERN take the resource lock LOCK; those matching SKIP_PATTERN are not registered;
# those matching SOLO_PATTERN run one suite a process; those matching SERIAL_PATTERN run with no
# other test beside them. A group holds suites of one kind only.
function(skv_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;GPU_PATTERN;LOCK_PATTERN;LOCK;SKIP_PATTERN;SOLO_PATTERN;SERIAL_PATTERN" "")
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(skv_exe [==[$<TARGET_FILE:${target}>]==])
set(skv_list [==[${list_file}]==])
if(EXISTS \"\${skv_exe}\")
  if(NOT EXISTS \"\${skv_list}\" OR \"\${skv_exe}\" IS_NEWER_THAN \"\${skv_list}\"
     OR \"\${CMAKE_CURRENT_LIST_FILE}\" IS_NEWER_THAN \"\${skv_list}\")
    include([==[${CMAKE_SOURCE_DIR}/cmake/gtest_suites_list.cmake]==])
    skv_write_test_suites(\"\${skv_exe}\" \"\${skv_list}\" [==[${arg_LABEL}]==]
      [==[${arg_GPU_PATTERN}]==] [==[${arg_LOCK_PATTERN}]==] [==[${arg_LOCK}]==] [==[${arg_SKIP_PATTERN}]==] [==[${arg_SOLO_PATTERN}]==]
      [==[${arg_SERIAL_PATTERN}]==]
      [==[${CMAKE_CURRENT_BINARY_DIR}]==])
  endif()
  include(\"\${skv_list}\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
