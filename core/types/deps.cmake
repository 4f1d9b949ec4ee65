target_link_libraries(${SKV_TARGET} PUBLIC absl::strings)
