# The web view tests call WebKit through the loader's table: its headers only.
pkg_check_modules(WEBKIT REQUIRED webkit2gtk-4.1)
target_include_directories(${SKV_TARGET} SYSTEM PRIVATE ${WEBKIT_INCLUDE_DIRS})
