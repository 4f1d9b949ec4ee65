# The interface images: tools/gui_art draws every image its manifest lists into the build tree,
# and one resource object embeds them all (linked like any resources with skv_link_resources).
# The manifest's first field is each image's file name; a folder in it becomes part of the
# linker's symbol like any other non-alphanumeric byte.
#
# Two recipes read files: the world map's land comes from NASA's Visible Earth picture of the
# Earth as Debian's xplanet-images package installs it, the logo's wordmark from the embedded bold
# face (cmake/fonts.cmake).
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
add_executable(gui_art ${CMAKE_SOURCE_DIR}/tools/gui_art/gui_art.cpp)
target_link_libraries(gui_art PRIVATE PNG::PNG JPEG::JPEG Freetype::Freetype)
# The map's distance fields and supersampled images are slow unoptimised.
target_compile_options(gui_art PRIVATE -O2)

set(SKV_EARTH_PICTURE /usr/share/xplanet/images/earth.jpg CACHE FILEPATH
  "The picture of the Earth (equirectangular, 180 W at the left) the world map is drawn from")
if(NOT EXISTS ${SKV_EARTH_PICTURE})
  message(FATAL_ERROR "The world map's source picture ${SKV_EARTH_PICTURE} is missing: install Debian's "
    "xplanet-images package (tools/setup.sh does), or point SKV_EARTH_PICTURE at that picture.")
endif()
set(SKV_GUI_ART_BOLD_FONT ${SKV_FONT_DIR}/Roboto-Bold.ttf)

set(SKV_GUI_ART_MANIFEST ${CMAKE_SOURCE_DIR}/tools/gui_art/manifest.txt)
set(SKV_GUI_ART_OUT ${CMAKE_BINARY_DIR}/resources/gui_art)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SKV_GUI_ART_MANIFEST})
file(STRINGS ${SKV_GUI_ART_MANIFEST} lines)
set(names)
set(pngs)
foreach(line ${lines})
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t].*$" "" name "${line}")
  list(APPEND names ${name})
  list(APPEND pngs ${SKV_GUI_ART_OUT}/${name})
endforeach()

add_custom_command(OUTPUT ${pngs}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${SKV_GUI_ART_OUT}
  COMMAND gui_art ${SKV_GUI_ART_MANIFEST} ${SKV_GUI_ART_OUT} earth=${SKV_EARTH_PICTURE} bold=${SKV_GUI_ART_BOLD_FONT}
  DEPENDS gui_art ${SKV_GUI_ART_MANIFEST} ${SKV_EARTH_PICTURE} ${SKV_GUI_ART_BOLD_FONT}
  COMMENT "Drawing the interface images"
  VERBATIM)
set(obj ${CMAKE_BINARY_DIR}/resources/skv_gui_art_resources.o)
skv_binary_object(${obj} ${SKV_GUI_ART_OUT} "${names}" "${pngs}" "Embedding the interface images")
add_custom_target(skv_gui_art_resources DEPENDS ${obj})
set_target_properties(skv_gui_art_resources PROPERTIES SKV_OBJECT ${obj})
