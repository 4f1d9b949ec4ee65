target_link_libraries(${SKV_TARGET} PRIVATE X11::Xtst)
