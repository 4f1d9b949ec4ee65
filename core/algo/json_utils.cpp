#include "core/algo/json_utils.h"

bool has_array_member(const Json::Value& value, const char* name)
{
	if (!value.isObject() || !name)
		return false;
	const Json::Value* member = value.find(name, name + std::char_traits<char>::length(name));
	return member && member->isArray();
}
