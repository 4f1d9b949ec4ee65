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

# The layers of tools/layers.txt as link targets. skv_layer_<i> links the libraries of layer i (one
# group, since folders of one layer may call each other) and every layer below it. Each library
# links only the layers below its own, so a program that links a layer's target cannot resolve a
# call into a higher layer: such a call fails at link time instead of hiding in a project-wide group.
# Sets SKV_LAYER_COUNT and, for each library folder, SKV_LAYER_OF_<folder with / as _>.
function(skv_layer_of dir rank_out)
  set(best "")
  set(best_len 0)
  set(i 0)
  foreach(line IN LISTS SKV_LAYER_LINES)
    string(REPLACE " " ";" folders "${line}")
    foreach(folder IN LISTS folders)
      string(LENGTH "${folder}" len)
      if((dir STREQUAL folder OR dir MATCHES "^${folder}/") AND len GREATER best_len)
        set(best ${i})
        set(best_len ${len})
      endif()
    endforeach()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${rank_out} "${best}" PARENT_SCOPE)
endfunction()

macro(skv_read_layers)
  file(STRINGS ${CMAKE_SOURCE_DIR}/tools/layers.txt raw_lines)
  set(SKV_LAYER_LINES)
  foreach(raw IN LISTS raw_lines)
    string(REGEX REPLACE "#.*" "" line "${raw}")
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t]+" " " line "${line}")
    if(line AND NOT line MATCHES "^allow ")
      list(APPEND SKV_LAYER_LINES "${line}")
    endif()
  endforeach()
  list(LENGTH SKV_LAYER_LINES SKV_LAYER_COUNT)
endmacro()

function(skv_link_layers)
  skv_read_layers()
  math(EXPR last "${SKV_LAYER_COUNT} - 1")
  foreach(i RANGE ${last})
    set(libs_${i})
  endforeach()
  foreach(dir ${SKV_LIB_DIRS})
    skv_layer_of(${dir} rank)
    if(rank STREQUAL "")
      message(FATAL_ERROR "${dir} is in no layer of tools/layers.txt")
    endif()
    string(REPLACE "/" "_" name "skv_${dir}")
    list(APPEND libs_${rank} ${name})
    if(rank GREATER 0)
      math(EXPR below "${rank} - 1")
      target_link_libraries(${name} PUBLIC skv_layer_${below})
    endif()
  endforeach()
  skv_link_probes()
  foreach(i RANGE ${last})
    add_library(skv_layer_${i} INTERFACE)
    list(LENGTH libs_${i} count)
    if(count GREATER 1)
      string(REPLACE ";" "," members "${libs_${i}}")
      target_link_libraries(skv_layer_${i} INTERFACE "$<LINK_GROUP:RESCAN,${members}>")
    elseif(count EQUAL 1)
      target_link_libraries(skv_layer_${i} INTERFACE ${libs_${i}})
    endif()
    if(i GREATER 0)
      math(EXPR below "${i} - 1")
      target_link_libraries(skv_layer_${i} INTERFACE skv_layer_${below})
    endif()
  endforeach()
endfunction()

# One link probe per library: a program made of the whole library (every object, not only those a
# caller pulls), its own layer's other libraries and the layers below, nothing above. A call from
# the library into a higher layer, even one that needs no include, has nothing to resolve it here
# and fails the build, naming the symbol and the object. Runs in the scope of skv_link_layers.
macro(skv_link_probes)
  set(probe_main ${CMAKE_BINARY_DIR}/skv_link_probe_main.cpp)
  if(NOT EXISTS ${probe_main})
    file(WRITE ${probe_main} "// Only linked, never run: see skv_link_probes.\nint main() { return 0; }\n")
  endif()
  foreach(i RANGE ${last})
    foreach(lib ${libs_${i}})
      set(peers ${libs_${i}})
      list(REMOVE_ITEM peers ${lib})
      add_executable(${lib}_link_probe ${probe_main})
      # Peers twice: they may call each other as well as the library.
      target_link_libraries(${lib}_link_probe PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>" ${peers} ${peers})
    endforeach()
  endforeach()
endmacro()

# skv_layer_target(dir out): the link target of the layer that holds dir (a library or test folder).
function(skv_layer_target dir out)
  skv_read_layers()
  skv_layer_of(${dir} rank)
  if(rank STREQUAL "")
    message(FATAL_ERROR "${dir} is in no layer of tools/layers.txt")
  endif()
  set(${out} skv_layer_${rank} PARENT_SCOPE)
endfunction()

# Writes what each library and layer target links, as CMake was told, for the structure check
# (tools/check_layers.py): "<target>: <item>;<item>...".
function(skv_write_links)
  set(text "")
  set(targets)
  foreach(dir ${SKV_LIB_DIRS})
    string(REPLACE "/" "_" name "skv_${dir}")
    list(APPEND targets ${name})
  endforeach()
  list(APPEND targets skv_app)
  foreach(target ${targets})
    get_target_property(items ${target} LINK_LIBRARIES)
    if(NOT items)
      set(items "")
    endif()
    string(APPEND text "${target}: ${items}\n")
  endforeach()
  foreach(i RANGE 64)
    if(NOT TARGET skv_layer_${i})
      break()
    endif()
    get_target_property(items skv_layer_${i} INTERFACE_LINK_LIBRARIES)
    if(NOT items)
      set(items "")
    endif()
    string(APPEND text "skv_layer_${i}: ${items}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/skv_links.txt "${text}")
endfunction()
