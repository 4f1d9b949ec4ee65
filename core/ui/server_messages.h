#pragma once
// The two small text files the servers deliver: a message to show while loading (a banner or
// a one-time popup) and a list of features with values. Both are split into blocks by program
// version; the block whose range holds the running build applies.
#include <string>
#include <utility>
#include <vector>

class ymap_class;

enum advertising_message_kind : int
{
	advertising_none = 0,
	advertising_popup = 1,
	advertising_banner = 2,
};

class advertising_message
{
public:
	advertising_message() = default;
	advertising_message(std::vector<std::string> lines, int kind) : m_lines(std::move(lines)), m_kind(kind) {}
	~advertising_message() = default;

	std::vector<std::string> m_lines;
	int m_kind = advertising_none;
};

typedef std::vector<std::pair<std::string, float>> feature_list;

constexpr int k_messages_file_version = 1050;
constexpr int k_features_file_version = 1110;

// The message block for `version`; an empty message of kind 0 without a valid header or block.
advertising_message read_advertising_message(ymap_class&& file, int version);
// The same for the running build.
advertising_message read_advertising_message(ymap_class&& file);
advertising_message read_advertising_message_from_file(const std::string& path);

// The features of the block for `version` that apply to this platform ("LIN" or none).
feature_list parse_features_file(ymap_class&& file, int version);
feature_list parse_features_file(ymap_class&& file);
feature_list parse_features_file(const std::string& path);

// From the cursor: the integer after the next line starting with the keyword (followed by a
// space, a tab or ':'), the cursor on the next line; 2147483647 at the end of the file.
int read_until_server_version(ymap_class& file, const char* keyword);
// Moves past the first block with VERSION_LOW <= version < VERSION_HIGH; false when none is left.
bool read_to_matching_server_version(ymap_class& file, int version);
