# skv_add_library_dir(dir): one static library per code folder, named after it
# (core/gfx/Vulkan -> skv_core_gfx_Vulkan). Sources are globbed so new files need
# no CMake edit. A folder may add a deps.cmake with extra target_link_libraries.
# Libraries compile their sources eight to a unit, which halves the build. A source whose
# file-local names clash with a neighbour's in its batch is compiled on its own instead.
option(SKV_UNITY "Compile libraries in unity batches" ON)
set(SKV_UNITY_ALONE
  core/GUI/gui_bindings.cpp
  core/GUI/gui_packer.cpp
  core/GUI/gui_sliders.cpp
  core/GUI/gui_table_policy.cpp
  core/OGL/OGL_draw.cpp
  core/OGL/OGL_environment.cpp
  core/OGL/OGL_viewport.cpp
  core/TEX/TEX_dds.cpp
  core/TEX/TEX_dds_writer.cpp
  core/TEX/TEX_ktx.cpp
  core/TEX/TEX_mipmap.cpp
  core/TEX/TEX_obj.cpp
  core/gfx/Vulkan/gfx_vk_descriptor_utilities.cpp
  core/gfx/gfx_texture_format.cpp
  core/thread/UTL_runloop.cpp
  core/thread/UTL_threadpool.cpp
  engine/effects/ogl_blur.cpp)

function(skv_add_library_dir dir)
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  string(REPLACE "/" "_" name "skv_${dir}")
  if(NOT srcs)
    set(srcs ${CMAKE_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "// no code in this folder yet\n")
  endif()
  add_library(${name} STATIC ${srcs})
  if(SKV_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    foreach(src IN LISTS srcs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
      if(rel IN_LIST SKV_UNITY_ALONE)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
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
