/*
 * Pins down the JSON helpers: predicates that ask whether an object has a member of some kind, and
 * the conversion of an object to a map of its string members. The predicates sit in one table,
 * which KindTable searches by name and NonObjectsFailEveryTest runs through whole. The map tests
 * flatten results into a std::map to compare contents in one step. JSON text and a ready
 * Json::Value are tested as separate routes, because they treat a wrong root kind differently.
 */
#include "core/algo/json_utils.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <map>
#include <string>

#include "kit/frame_loop.h"

namespace {

Json::Value parse(const std::string& text)
{
	Json::Value root;
	Json::Reader reader;
	EXPECT_TRUE(reader.parse(text, root, false)) << text;
	return root;
}

// The map's entries, each key with its value, in key order.
std::map<std::string, std::string> map_entries(const key_value_map& map)
{
	// emplace keeps the first value of a repeated key, which is why the byte round trip also
	// checks size().
	std::map<std::string, std::string> out;
	for (const auto& [key, value] : map)
		out.emplace(key.val().str(), value);
	return out;
}

typedef bool (*member_test)(const Json::Value&, const char*);

struct named_test
{
	const char* name;
	member_test test;
};

// A predicate added here is covered by the non-object test at once. Case rows may name only
// entries listed here, because the looked-up pointer is called directly.
const named_test k_tests[] = {
	{"has_member", has_member},
	{"has_members", has_members},
	{"has_array_member", has_array_member},
	{"has_array_members", has_array_members},
	{"has_object_member", has_object_member},
	{"has_object_members", has_object_members},
	{"has_string_member", has_string_member},
	{"has_bool_member", has_bool_member},
	{"has_int_member", has_int_member},
	{"has_float_member", has_float_member},
	{"has_double_member", has_double_member},
	{"has_string_array_member", has_string_array_member},
};

member_test by_name(const std::string& name)
{
	for (const named_test& t : k_tests)
		if (name == t.name)
			return t.test;
	ADD_FAILURE() << name;
	return nullptr;
}

}  // namespace

TEST(JsonMemberTests, KindTable)
{
	const Json::Value doc = parse(R"({
		"null": null, "str": "s", "yes": true,
		"five": 5, "seven": 7.0, "seven_half": 7.5, "huge": 1e20, "very_negative": -9.3e18,
		"too_big": 1e39, "fmax": 3.4028234663852886e38, "fmin": -3.4028234663852886e38,
		"empty": [], "strs": ["a", "b"], "mixed": ["a", 1], "obj": {}
	})");

	struct Case
	{
		const char* test;
		const char* member;
		bool want;
	};
	// Kind follows the value, not the spelling: 7.0 is an int, 7.5 is not. -9.3e18 lies below
	// -2^63 (about -9.22e18) and 1e20 above 2^64 (about 1.84e19), so neither is an int. 1e39
	// passes the largest float, about 3.4e38, yet fits a double; the float limits themselves still
	// count. A null member is present but is no string.
	const Case cases[] = {
		{"has_member", "null", true},
		{"has_members", "null", true},
		{"has_member", "absent", false},
		{"has_string_member", "null", false},
		{"has_string_member", "str", true},
		{"has_string_member", "five", false},
		{"has_bool_member", "yes", true},
		{"has_bool_member", "five", false},
		{"has_float_member", "too_big", false},
		{"has_float_member", "fmax", true},
		{"has_float_member", "fmin", true},
		{"has_float_member", "five", true},
		{"has_float_member", "str", false},
		{"has_double_member", "too_big", true},
		{"has_double_member", "five", true},
		{"has_double_member", "yes", false},
		{"has_int_member", "seven", true},
		{"has_int_member", "five", true},
		{"has_int_member", "seven_half", false},
		{"has_int_member", "huge", false},
		{"has_int_member", "very_negative", false},
		{"has_array_member", "empty", true},
		{"has_array_members", "strs", true},
		{"has_array_member", "obj", false},
		{"has_object_member", "obj", true},
		{"has_object_members", "obj", true},
		{"has_object_member", "empty", false},
		{"has_string_array_member", "strs", true},
		{"has_string_array_member", "empty", true},
		{"has_string_array_member", "mixed", false},
		{"has_string_array_member", "str", false},
	};
	for (const Case& c : cases)
		EXPECT_EQ(by_name(c.test)(doc, c.member), c.want) << c.test << " " << c.member;
}

TEST(JsonMemberTests, NonObjectsFailEveryTest)
{
	// Each of these holds what a test would look for, but not as an object member.
	const Json::Value values[] = {Json::Value(), parse(R"([{"a": []}])"), Json::Value("a"), Json::Value(1)};
	// The name "0" would catch an array index being taken for a member. JsonCpp's own lookup by
	// name throws on arrays, strings and numbers, so the kind has to be tested first.
	for (const Json::Value& v : values)
		for (const named_test& t : k_tests)
		{
			EXPECT_FALSE(t.test(v, "a")) << t.name;
			EXPECT_FALSE(t.test(v, "0")) << t.name;
		}
	// A null name never matches.
	EXPECT_FALSE(has_member(parse(R"({"": 1})"), nullptr));
	// The empty string is an ordinary member name, unlike a null pointer.
	EXPECT_TRUE(has_member(parse(R"({"": 1})"), ""));
}

TEST(JsonMemberTests, ValueTests)
{
	EXPECT_TRUE(is_string_array(parse("[]")));
	EXPECT_TRUE(is_string_array(parse(R"(["x", ""])")));
	EXPECT_FALSE(is_string_array(parse(R"(["x", null])")));
	EXPECT_FALSE(is_string_array(parse("{}")));
	EXPECT_FALSE(is_string_array(Json::Value("x")));
	EXPECT_TRUE(is_array(parse("[]")));
	EXPECT_FALSE(is_array(parse("{}")));
	EXPECT_TRUE(is_object(parse("{}")));
	EXPECT_FALSE(is_object(Json::Value()));
}

TEST(KeyValueMap, KeepsOnlyStringMembers)
{
	const key_value_map map = parse_key_value_map_json(R"({"a":"x","b":1,"c":{}})");
	EXPECT_EQ(map_entries(map), (std::map<std::string, std::string>{{"a", "x"}}));
}

TEST(KeyValueMap, UnreadableTextsAreLoggedAndGiveNothing)
{
	skv_test::log_capture log;
	// Nested past the reader's depth limit, which it reports by throwing.
	std::string deep_object;
	for (int i = 0; i < 1100; ++i)
		deep_object += "{\"a\":";
	deep_object += "\"x\"" + std::string(1100, '}');
	const std::string texts[] = {R"(["x"])", "", R"({"a": "x",})", "/* note */ {\"a\": \"x\"}", "7",
		std::string(1100, '[') + std::string(1100, ']'), deep_object};
	for (const std::string& text : texts)
	{
		EXPECT_TRUE(parse_key_value_map_json(text).empty()) << text.substr(0, 40);
		EXPECT_NE(log.text().find("W/JSON: Failed to parse JSON:\n" + text), std::string::npos) << text.substr(0, 40);
	}
	EXPECT_EQ(log.count("Failed to parse JSON:"), 7);

	// An empty object also gives an empty map, so only the unchanged warning count tells success
	// from failure.
	EXPECT_TRUE(parse_key_value_map_json("{}").empty());
	EXPECT_EQ(log.count("Failed to parse JSON:"), 7);
}

TEST(KeyValueMap, AnyKeyBytesRoundTrip)
{
	// Keys that a hash map keyed on markers could mistake for empty or deleted slots,
	// an embedded NUL and bytes that are not UTF-8.
	const std::string nul_key("k\0ey", 4);
	const std::string odd_key("\xff\xfe\x01", 3);
	Json::Value doc(Json::objectValue);
	// The key was built with an explicit length of 4. Cut at the NUL it would become "k", which is
	// a member of its own here, so the two entries would collapse into one.
	doc[nul_key] = "with nul";
	doc[odd_key] = std::string("v\0\xff", 3);
	doc[""] = "empty";
	doc["k"] = "plain";
	doc["skip"] = Json::Value(Json::arrayValue);

	const key_value_map map = to_key_value_map(doc);
	// Five members went in; the array under "skip" is left out.
	EXPECT_EQ(map.size(), 4u);
	EXPECT_EQ(map_entries(map), (std::map<std::string, std::string>{
								{nul_key, "with nul"}, {odd_key, std::string("v\0\xff", 3)}, {"", "empty"}, {"k", "plain"}}));

	// The same through the text form.
	const key_value_map parsed = parse_key_value_map_json("{\"k\\u0000ey\": \"with nul\", \"\xff\xfe\x01\": \"odd\"}");
	EXPECT_EQ(parsed.size(), 2u);
	EXPECT_EQ(map_entries(parsed), (std::map<std::string, std::string>{{nul_key, "with nul"}, {odd_key, "odd"}}));
}

TEST(KeyValueMap, NullGivesEmptyAndOtherKindsThrow)
{
	Json::Value null_value;
	EXPECT_TRUE(to_key_value_map(null_value).empty());
	Json::Value array(Json::arrayValue);
	// Text with an array root is logged and gives an empty map, whereas a ready value of the wrong
	// kind throws.
	EXPECT_THROW(to_key_value_map(array), Json::LogicError);
}
