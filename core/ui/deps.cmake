# The time-zone grid is generated at build time from this machine's tzdata.
set(SKV_ZONE_TAB /usr/share/zoneinfo/zone1970.tab)
set(SKV_UTF_TABLE ${CMAKE_BINARY_DIR}/generated/utf_table.cpp)
set(SKV_ZONE_TAB_DEP)
if(EXISTS ${SKV_ZONE_TAB})
  set(SKV_ZONE_TAB_DEP ${SKV_ZONE_TAB})
endif()
add_executable(skv_utf_table_gen ${CMAKE_SOURCE_DIR}/core/ui/gen/utf_table_gen.cpp)
add_custom_command(OUTPUT ${SKV_UTF_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:skv_utf_table_gen> ${SKV_ZONE_TAB} ${SKV_UTF_TABLE}
  DEPENDS skv_utf_table_gen ${SKV_ZONE_TAB_DEP}
  COMMENT "Generating the time-zone grid"
  VERBATIM)
# An object library of its own: the threading tests' program links the table without the rest.
add_library(skv_utf_table OBJECT ${SKV_UTF_TABLE})
target_sources(${SKV_TARGET} PRIVATE $<TARGET_OBJECTS:skv_utf_table>)
find_package(X11 REQUIRED)
target_link_libraries(${SKV_TARGET} PUBLIC X11::X11)
target_link_libraries(${SKV_TARGET} PUBLIC X11::Xrandr X11::Xinerama X11::Xcursor X11::Xfixes)
# Movie frames are compressed with libjpeg.
find_package(JPEG REQUIRED)
target_link_libraries(${SKV_TARGET} PUBLIC JPEG::JPEG)
# The plain message box; GTK's events are served by the main loop.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(${SKV_TARGET} PUBLIC PkgConfig::SDL2)
# DPMS queries; libdbus is opened at run time, only its headers are needed here.
target_link_libraries(${SKV_TARGET} PUBLIC X11::Xext ${CMAKE_DL_LIBS})
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
target_include_directories(${SKV_TARGET} PRIVATE ${DBUS_INCLUDE_DIRS})
# File and folder pickers.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(${SKV_TARGET} PUBLIC PkgConfig::GTK3)
