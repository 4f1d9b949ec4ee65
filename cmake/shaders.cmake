# Shader modules built ahead of time. A module description (see tools/shader_pack) lists the
# module's GLSL sources; each "shader <n> <source> [DEFINE=VALUE...]" line is compiled by glslc
# into <name>_<n>.spv and checked with spirv-val (all shaders of a module in one glslc run, see
# shader_batch.cmake), then shader_pack writes <name>_mapping.ysv,
# <name>.ysa and include/shaders/<name>_digest.h (the mapping file's MD5).
#
# skv_add_shader_module(target description out_dir): the packed files go to out_dir.
# skv_embed_shader_modules(target out_dir module_targets...): one resource object holding the
#   packed files of the modules, linked like any resources with skv_link_resources.
include(${CMAKE_CURRENT_LIST_DIR}/shader_desc.cmake)
find_program(SKV_GLSLC glslc REQUIRED)
find_program(SKV_SPIRV_VAL spirv-val REQUIRED)
set(SKV_SHADER_ENV vulkan1.2)
set(SKV_SHADER_INCLUDE ${CMAKE_BINARY_DIR}/shaders/include)
file(MAKE_DIRECTORY ${SKV_SHADER_INCLUDE}/shaders)
# GLSL files every module may include (#include "transform_block.glsl"); a change rebuilds all.
set(SKV_GLSL_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/shaders)
file(GLOB SKV_GLSL_INCLUDES CONFIGURE_DEPENDS ${SKV_GLSL_INCLUDE_DIR}/*.glsl)
target_include_directories(skv_deps INTERFACE ${SKV_SHADER_INCLUDE})

add_executable(shader_pack ${CMAKE_SOURCE_DIR}/tools/shader_pack/shader_pack.cpp)
target_link_libraries(shader_pack PRIVATE OpenSSL::Crypto PkgConfig::MINIZIP)

function(skv_add_shader_module target desc out_dir)
  get_filename_component(src_dir ${desc} DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${desc})
  skv_read_shader_desc(${desc} module)
  set(name ${module_NAME})
  set(spvs)
  set(sources)
  foreach(index source IN ZIP_LISTS module_INDICES module_SOURCES)
    list(APPEND spvs ${CMAKE_BINARY_DIR}/shaders/spv/${name}/${name}_${index}.spv)
    list(APPEND sources ${src_dir}/${source})
  endforeach()
  if(spvs)
    list(REMOVE_DUPLICATES sources)
    add_custom_command(OUTPUT ${spvs}
      COMMAND ${CMAKE_COMMAND} -DDESC=${desc} -DSPV_DIR=${CMAKE_BINARY_DIR}/shaders/spv/${name}
        -DGLSLC=${SKV_GLSLC} -DSPIRV_VAL=${SKV_SPIRV_VAL} -DENV=${SKV_SHADER_ENV}
        -DINCLUDE_DIR=${SKV_GLSL_INCLUDE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/shader_batch.cmake
      DEPENDS ${desc} ${sources} ${SKV_GLSL_INCLUDES} ${CMAKE_SOURCE_DIR}/cmake/shader_batch.cmake
        ${CMAKE_SOURCE_DIR}/cmake/shader_desc.cmake
      COMMENT "Compiling the shaders of ${name}"
      VERBATIM)
  endif()
  set(outputs ${out_dir}/${name}_mapping.ysv ${out_dir}/${name}.ysa)
  set(header ${SKV_SHADER_INCLUDE}/shaders/${name}_digest.h)
  add_custom_command(OUTPUT ${outputs} ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir} ${CMAKE_BINARY_DIR}/shaders/spv/${name}
    COMMAND shader_pack ${desc} ${CMAKE_BINARY_DIR}/shaders/spv/${name} ${out_dir} ${header}
    DEPENDS shader_pack ${desc} ${spvs}
    COMMENT "Packing shader module ${name}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${outputs} ${header})
  set_target_properties(${target} PROPERTIES SKV_SHADER_FILES "${name}_mapping.ysv;${name}.ysa")
endfunction()

function(skv_embed_shader_modules target out_dir)
  set(files)
  set(deps)
  foreach(module ${ARGN})
    get_target_property(f ${module} SKV_SHADER_FILES)
    list(APPEND files ${f})
    foreach(x ${f})
      list(APPEND deps ${out_dir}/${x})
    endforeach()
  endforeach()
  set(obj ${CMAKE_BINARY_DIR}/resources/${target}.o)
  skv_binary_object(${obj} ${out_dir} "${files}" "${deps}" "Embedding shader modules of ${target}")
  add_custom_target(${target} DEPENDS ${obj})
  add_dependencies(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES SKV_OBJECT ${obj})
endfunction()
