/*
 * Answers whether a JSON value has a named member of a given kind, and turns JSON text into values
 * or flat string maps. The named-member tests rest on member_of, directly or through one another;
 * it gives null for a wrong value or a missing name, so a null check comes before each kind check.
 * The two parsers differ on failure: parse_json_text reports it by its return value, while
 * parse_key_value_map_json logs it and returns an empty map, which looks the same as an object
 * without strings.
 */
#include "core/algo/json_utils.h"

#include <json/reader.h>

#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "core/types/log.h"

namespace {

// The named member of an object, or null when the value is no object or lacks it.
const Json::Value* member_of(const Json::Value& value, const char* name)
{
	// jsoncpp's find throws on a value that is neither an object nor null, so the kind is tested
	// first; strlen needs a non-null name.
	if (!name || !value.isObject())
		return nullptr;
	return value.find(name, name + std::strlen(name));
}

bool all_strings(const Json::Value& array)
{
	// Callers test isArray first, since iterating an object would check its members' values
	// instead.
	for (const Json::Value& element : array)
		if (!element.isString())
			return false;
	return true;
}

}  // namespace

bool has_member(const Json::Value& value, const char* name) { return member_of(value, name) != nullptr; }

bool has_members(const Json::Value& value, const char* name) { return has_member(value, name); }

bool has_array_member(const Json::Value& value, const char* name)
{
	const Json::Value* member = member_of(value, name);
	return member && member->isArray();
}

bool has_array_members(const Json::Value& value, const char* name) { return has_array_member(value, name); }

bool has_object_member(const Json::Value& value, const char* name)
{
	const Json::Value* member = member_of(value, name);
	return member && member->isObject();
}

bool has_object_members(const Json::Value& value, const char* name) { return has_object_member(value, name); }

bool has_string_member(const Json::Value& value, const char* name)
{
	const Json::Value* member = member_of(value, name);
	return member && member->isString();
}

bool has_bool_member(const Json::Value& value, const char* name)
{
	const Json::Value* member = member_of(value, name);
	return member && member->isBool();
}

bool has_int_member(const Json::Value& value, const char* name)
{
	const Json::Value* member = member_of(value, name);
	return member && member->isIntegral();
}

bool has_float_member(const Json::Value& value, const char* name)
{
	const Json::Value* member = member_of(value, name);
	if (!member || !member->isNumeric())
		return false;
	const double v = member->asDouble();
	// Held as a double so that the comparison itself cannot overflow: 1e39 fails here though
	// has_double_member accepts it, and NaN fails both comparisons.
	const double limit = std::numeric_limits<float>::max();
	return v >= -limit && v <= limit;
}

bool has_double_member(const Json::Value& value, const char* name)
{
	const Json::Value* member = member_of(value, name);
	return member && member->isNumeric();
}

bool has_string_array_member(const Json::Value& value, const char* name)
{
	const Json::Value* member = member_of(value, name);
	return member && member->isArray() && all_strings(*member);
}

bool is_array(const Json::Value& value) { return value.isArray(); }

bool is_object(const Json::Value& value) { return value.isObject(); }

bool is_string_array(const Json::Value& value) { return value.isArray() && all_strings(value); }

bool parse_json_text(std::string_view text, Json::Value& out, json_syntax syntax)
{
	Json::CharReaderBuilder builder;
	if (syntax == json_syntax::strict)
		Json::CharReaderBuilder::strictMode(&builder.settings_);
	else if (syntax == json_syntax::classic)
		builder["allowTrailingCommas"] = false;
	builder["collectComments"] = false;
	try
	{
		const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
		if (reader->parse(text.data(), text.data() + text.size(), &out, nullptr))
			return true;
	}
	catch (const std::exception&)
	{
	}
	// The reader may have filled part of out before it failed or threw; both ways lead to this
	// reset.
	out = Json::Value();
	return false;
}

key_value_map parse_key_value_map_json(const std::string& text)
{
	Json::Reader reader(Json::Features::strictMode());
	Json::Value root;
	try
	{
		// An array root parses but is refused here, before to_key_value_map could throw on it, and
		// ends in the same warning as a syntax error.
		if (reader.parse(text, root, true) && root.isObject())
			return to_key_value_map(root);
	}
	catch (const std::exception&)
	{
		// The reader throws for a document nested past its depth limit: unreadable like any other.
	}
	skyvane_log_write(LOG_WARN, "JSON", "Failed to parse JSON:\n%s", text.c_str());
	return key_value_map();
}

key_value_map to_key_value_map(Json::Value& value)
{
	key_value_map map;
	for (const std::string& name : value.getMemberNames())
	{
		// The lookup uses the name's full length, so a key with a NUL byte inside is found whole;
		// member_of would stop at that byte.
		const Json::Value* member = value.find(name.data(), name.data() + name.size());
		if (member && member->isString())
			map[llvm::CachedHashString(llvm::StringRef(name))] = member->asString();
	}
	return map;
}
