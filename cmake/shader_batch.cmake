# Compiles every shader of one module description in a single glslc run (its start-up costs more
# than a small kernel's compile), then checks each binary with spirv-val.
#   cmake -DDESC=<description> -DSPV_DIR=<output folder> -DGLSLC=... -DSPIRV_VAL=... -DENV=<target env>
#     -DINCLUDE_DIR=<shared GLSL folder> -P shader_batch.cmake
# Each "shader <n> <source> [DEFINE=VALUE...]" line becomes <name>_<n>.spv: a copy of the source
# with the defines after its #version line is compiled. The copies live in the build folder, so
# includes are looked up in the source's own folder and the shared one.
get_filename_component(src_dir ${DESC} DIRECTORY)
include(${CMAKE_CURRENT_LIST_DIR}/shader_desc.cmake)
skv_read_shader_desc(${DESC} module)
set(name ${module_NAME})
set(wrap_dir ${SPV_DIR}/wrap)
file(MAKE_DIRECTORY ${wrap_dir})
set(inputs)
set(outputs)
foreach(index source defines IN ZIP_LISTS module_INDICES module_SOURCES module_DEFINES)
  string(REPLACE "|" ";" defines "${defines}")
  get_filename_component(ext ${source} LAST_EXT)
  file(READ ${src_dir}/${source} text)
  string(FIND "${text}" "\n" eol)
  string(SUBSTRING "${text}" 0 ${eol} version)
  math(EXPR rest_start "${eol} + 1")
  string(SUBSTRING "${text}" ${rest_start} -1 rest)
  set(head "${version}\n")
  foreach(d ${defines})
    string(REPLACE "=" " " d "${d}")
    string(APPEND head "#define ${d}\n")
  endforeach()
  set(wrapper ${wrap_dir}/${name}_${index}${ext})
  # Unchanged wrappers keep their time stamps.
  file(CONFIGURE OUTPUT ${wrapper} CONTENT "${head}#line 2\n${rest}" @ONLY)
  list(APPEND inputs ${name}_${index}${ext})
  list(APPEND outputs ${name}_${index})
endforeach()
execute_process(COMMAND ${GLSLC} --target-env=${ENV} -O -I ${src_dir} -I ${INCLUDE_DIR} -c ${inputs}
  WORKING_DIRECTORY ${wrap_dir}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glslc failed for ${DESC}")
endif()
list(LENGTH inputs count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET inputs ${i} input)
  list(GET outputs ${i} output)
  file(RENAME ${wrap_dir}/${input}.spv ${SPV_DIR}/${output}.spv)
  execute_process(COMMAND ${SPIRV_VAL} --target-env ${ENV} ${SPV_DIR}/${output}.spv RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "spirv-val rejected ${output}.spv")
  endif()
endforeach()
