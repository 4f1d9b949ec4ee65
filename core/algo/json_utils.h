#pragma once
// Small checks on parsed JSON documents, and flat string maps read from JSON objects.
#include <json/value.h>
#include <llvm/ADT/CachedHashString.h>
#include <llvm/ADT/DenseMap.h>

#include <string>
#include <string_view>

// Every has_* test is true only when the value is an object with a member of exactly
// that name whose value passes the test's kind check; anything else gives false.

// The member exists, whatever its kind (null included).
bool has_member(const Json::Value& value, const char* name);
bool has_members(const Json::Value& value, const char* name);
// The member is an array, empty or not.
bool has_array_member(const Json::Value& value, const char* name);
bool has_array_members(const Json::Value& value, const char* name);
bool has_object_member(const Json::Value& value, const char* name);
bool has_object_members(const Json::Value& value, const char* name);
bool has_string_member(const Json::Value& value, const char* name);
bool has_bool_member(const Json::Value& value, const char* name);
// Integral in jsoncpp's sense: an integer, or a whole real in [-2^63, 2^64).
bool has_int_member(const Json::Value& value, const char* name);
// Numeric and within the finite float range, bounds included.
bool has_float_member(const Json::Value& value, const char* name);
// Numeric, any magnitude.
bool has_double_member(const Json::Value& value, const char* name);
// An array whose elements are all strings; an empty array passes.
bool has_string_array_member(const Json::Value& value, const char* name);

bool is_array(const Json::Value& value);
bool is_object(const Json::Value& value);
// An array whose elements are all strings; an empty array passes.
bool is_string_array(const Json::Value& value);

// How parse_json_text reads: jsoncpp's default reader (comments and trailing commas allowed);
// as jsoncpp's older Json::Reader reads (comments allowed, trailing commas not, text after the
// value ignored); or strict JSON (RFC 8259: no comments, nothing after the value, an object or
// array at the root, no key twice).
enum class json_syntax
{
	lenient,
	classic,
	strict,
};

// Reads a JSON text that came from outside (a server's reply, a page's message). Never throws:
// jsoncpp throws for nesting deeper than its reader's stack limit, which would end a coroutine in
// std::terminate; any throw counts as "not parsed", and out is then null. Comments are dropped.
bool parse_json_text(std::string_view text, Json::Value& out, json_syntax syntax = json_syntax::lenient);

// String keys to string values. The keys own their bytes and mark empty and deleted slots by
// pointer, so any key from an outside document (empty, with NUL or non-UTF-8 bytes) is stored.
using key_value_map = llvm::DenseMap<llvm::CachedHashString, std::string>;

// Reads a JSON object and keeps its string members. A text that does not parse strictly,
// or whose root is not an object, is logged under "JSON" and gives an empty map.
key_value_map parse_key_value_map_json(const std::string& text);
// The string members of an object; members of other kinds are skipped. A null value gives
// an empty map; any other non-object makes jsoncpp throw Json::LogicError.
key_value_map to_key_value_map(Json::Value& value);
