# WebKitGTK is opened at run time: its headers only, for the function types. GTK, GDK and Xlib
# are linked normally.
pkg_check_modules(WEBKIT REQUIRED webkit2gtk-4.1)
target_include_directories(${SKV_TARGET} SYSTEM PRIVATE ${WEBKIT_INCLUDE_DIRS})
find_package(X11 REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(${SKV_TARGET} PUBLIC PkgConfig::GTK3 X11::X11 ${SKV_JSONCPP} ${CMAKE_DL_LIBS})
