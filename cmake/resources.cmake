# Files linked into a program as resources: the GNU linker turns each file into
# _binary_<name>_start/_end symbols (name with every byte but letters and digits as '_'),
# which the program finds with dlsym, so the consumer is linked with -rdynamic.
#
# skv_embed_resources(target dir [GENERATED gen_dir files... DEPENDS targets...]) makes a custom
# target that builds one object holding every file of dir, plus the named files of gen_dir that
# other rules make; skv_link_resources(consumer target) links it in.
# skv_binary_object(obj dir files deps comment): a rule that links files (names relative to dir)
# into one relocatable object of _binary_ symbols.
function(skv_binary_object obj dir files deps comment)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
    COMMAND ${CMAKE_LINKER} -r -b binary -z noexecstack -o ${obj} ${files}
    WORKING_DIRECTORY ${dir}
    DEPENDS ${deps}
    COMMENT "${comment}"
    VERBATIM)
endfunction()

function(skv_embed_resources target dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "GENERATED" "DEPENDS")
  file(GLOB files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  list(FILTER files EXCLUDE REGEX "^(README|CMakeLists)")
  set(obj ${CMAKE_BINARY_DIR}/resources/${target}.o)
  if(arg_GENERATED)
    # Each folder gives an object of its own (the symbol names come from the relative paths);
    # the two are merged into the one the consumers link.
    set(gen_files ${arg_UNPARSED_ARGUMENTS})
    set(gen_deps)
    foreach(f ${gen_files})
      list(APPEND gen_deps ${arg_GENERATED}/${f})
    endforeach()
    set(gen_obj ${CMAKE_BINARY_DIR}/resources/${target}_generated.o)
    skv_binary_object(${gen_obj} ${arg_GENERATED} "${gen_files}" "${gen_deps};${arg_DEPENDS}"
      "Embedding generated resources of ${target}")
    set(final_obj ${obj})
    set(obj ${CMAKE_BINARY_DIR}/resources/${target}_static.o)
  endif()
  if(files)
    set(deps)
    foreach(f ${files})
      list(APPEND deps ${dir}/${f})
    endforeach()
    skv_binary_object(${obj} ${dir} "${files}" "${deps}" "Embedding resources of ${target}")
  else()
    set(empty ${CMAKE_BINARY_DIR}/resources/${target}_empty.c)
    file(WRITE ${empty} "/* no resources */\n")
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_C_COMPILER} -c ${empty} -o ${obj}
      DEPENDS ${empty} VERBATIM)
  endif()
  if(arg_GENERATED)
    add_custom_command(OUTPUT ${final_obj}
      COMMAND ${CMAKE_LINKER} -r -z noexecstack -o ${final_obj} ${obj} ${gen_obj}
      DEPENDS ${obj} ${gen_obj}
      COMMENT "Merging the resources of ${target}"
      VERBATIM)
    set(obj ${final_obj})
  endif()
  add_custom_target(${target} DEPENDS ${obj})
  set_target_properties(${target} PROPERTIES SKV_OBJECT ${obj})
endfunction()

function(skv_link_resources consumer target)
  get_target_property(obj ${target} SKV_OBJECT)
  add_dependencies(${consumer} ${target})
  target_link_libraries(${consumer} PRIVATE ${obj})
  set_property(TARGET ${consumer} APPEND PROPERTY LINK_DEPENDS ${obj})
  set_target_properties(${consumer} PROPERTIES ENABLE_EXPORTS ON)
endfunction()
