#pragma once
// Small checks on parsed JSON documents.
#include <json/value.h>

// True when the value is an object with a member of that name whose value is an array.
bool has_array_member(const Json::Value& value, const char* name);
