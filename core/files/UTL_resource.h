#pragma once
// Files linked into the program, named by paths that begin "RESOURCE:".
// Resource bytes live as long as the program and are never copied.
#include <string>

// True when the path begins "RESOURCE:"; the prefix is then removed in place.
bool UTL_path_is_resource(std::string& path);
// First byte of the resource and its size through `length`; null (length untouched) when missing.
const char* UTL_resource_get_memory(const std::string& name, int& length);
bool UTL_resource_exists(const std::string& name);
