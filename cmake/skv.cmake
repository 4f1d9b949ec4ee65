# skv_add_library_dir(dir): one static library per code folder, named after it
# (core/gfx/Vulkan -> skv_core_gfx_Vulkan). Sources are globbed so new files need
# no CMake edit. A folder may add a deps.cmake with extra target_link_libraries.
function(skv_add_library_dir dir)
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  string(REPLACE "/" "_" name "skv_${dir}")
  if(NOT srcs)
    set(srcs ${CMAKE_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "// no code in this folder yet\n")
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC skv_deps)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/deps.cmake)
    set(SKV_TARGET ${name})
    include(${CMAKE_SOURCE_DIR}/${dir}/deps.cmake)
  endif()
endfunction()

# All project libraries; static libraries may depend on each other in cycles.
function(skv_all_libs out)
  set(libs)
  foreach(dir ${SKV_LIB_DIRS})
    string(REPLACE "/" "_" name "skv_${dir}")
    list(APPEND libs ${name})
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
