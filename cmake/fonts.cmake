# The fonts the program embeds, copied from the system's font packages under their resource
# names (tools/fonts/make_fonts.py); none is kept in the repository. The script runs with the
# system's Python, which has fontTools (python3-fonttools).
find_program(SKV_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_package(Freetype REQUIRED)
target_link_libraries(skv_deps INTERFACE Freetype::Freetype)

set(SKV_FONT_DIR ${CMAKE_BINARY_DIR}/fonts)
set(SKV_FONT_FILES DejaVuSans.ttf DejaVuSansBold.ttf Roboto-Regular.ttf Roboto-Light.ttf Roboto-Bold.ttf
  RobotoCondensed-Regular.ttf NotoSansCJK-SC-Regular.otf)
# The installer reads one face from disk, relative to its own folder.
set(SKV_DISK_FONT_ROOT ${CMAKE_BINARY_DIR}/app/Installer-f)
set(outputs)
foreach(f ${SKV_FONT_FILES})
  list(APPEND outputs ${SKV_FONT_DIR}/${f})
endforeach()
add_custom_command(OUTPUT ${outputs} ${SKV_DISK_FONT_ROOT}/Resources/fonts/Roboto-Bold.ttf
  COMMAND ${SKV_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tools/fonts/make_fonts.py ${SKV_FONT_DIR} ${SKV_DISK_FONT_ROOT}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/fonts/make_fonts.py
  COMMENT "Copying the embedded fonts"
  VERBATIM)
add_custom_target(skv_fonts DEPENDS ${outputs})
