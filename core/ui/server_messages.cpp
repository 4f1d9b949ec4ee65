/*
 * Scans the servers' text files with a single forward cursor that the helpers share and advance.
 * Both parsers check the header, move to the block for the wanted version and then read lines
 * until that block ends; a failure in either of the first two steps gives an empty result. The
 * other overloads only open the file or fill in the running build's number.
 */
#include "core/ui/server_messages.h"

#include <cstdlib>
#include <cstring>

#include "core/types/program_info.h"
#include "core/files/ymap.h"

namespace {

// The line at the cursor starts with the word and a blank (or a ':' when colon_ends).
bool starts_with_word(const ymap_class& f, const char* word, bool colon_ends)
{
	const size_t n = std::strlen(word);
	// At least one character must follow the word, so reading it below stays inside the file. That
	// character is what keeps "VERSION_LOWER" from matching "VERSION_LOW".
	if ((size_t)(f.end - f.cursor) <= n || std::memcmp(f.cursor, word, n) != 0)
		return false;
	const unsigned char next = f.cursor[n];
	return ymap_class::is_blank(next) || (colon_ends && next == ':');
}

// The next token: up to white space, or up to a ':', which is consumed.
std::string read_token(ymap_class& f)
{
	f.skip_blanks();
	std::string token;
	while (f.cursor < f.end && !ymap_class::is_white(*f.cursor) && *f.cursor != ':')
		token += (char)*f.cursor++;
	if (f.cursor < f.end && *f.cursor == ':')
		++f.cursor;
	return token;
}

std::string rest_of_line(ymap_class& f)
{
	// Leaves the cursor at the end of the line, so the caller still has to call next_line.
	f.skip_blanks();
	const unsigned char* start = f.cursor;
	f.skip_to_line_end();
	return std::string((const char*)start, (size_t)(f.cursor - start));
}

void next_line(ymap_class& f)
{
	f.skip_to_line_end();
	f.skip_white();
}

}  // namespace

int read_until_server_version(ymap_class& file, const char* keyword)
{
	while (file.in_file())
	{
		file.skip_white();
		if (!file.in_file())
			break;
		if (starts_with_word(file, keyword, true))
		{
			// The extra one is the blank or ':' that the match required after the keyword.
			file.cursor += std::strlen(keyword) + 1;
			file.skip_blanks();
			const int value = file.TXT_int_scan();
			next_line(file);
			return value;
		}
		next_line(file);
	}
	return 2147483647;
}

bool read_to_matching_server_version(ymap_class& file, int version)
{
	while (file.in_file())
	{
		const int low = read_until_server_version(file, "VERSION_LOW");
		const int high = read_until_server_version(file, "VERSION_HIGH");
		// The upper bound is excluded: version 200 passes over a block of 100 to 200 and takes one
		// of 200 to 300.
		if (low <= version && version < high)
			break;
	}
	// A block with nothing after its VERSION_HIGH line leaves the cursor at the end and so counts
	// as no match.
	return file.in_file();
}

advertising_message read_advertising_message(ymap_class&& file, int version)
{
	if (!file.check_txt_file(k_messages_file_version, "MESSAGES", nullptr))
		return advertising_message();
	if (!read_to_matching_server_version(file, version))
		return advertising_message();
	read_token(file);  // the key
	const std::string kind_word = read_token(file);
	// Only the exact word "POPUP" makes a popup; any other word, or none, makes a banner.
	const int kind = kind_word == "POPUP" ? advertising_popup : advertising_banner;
	next_line(file);
	std::vector<std::string> lines;
	while (file.in_file())
	{
		// Reading the token moves the cursor, so the start is kept to put it back at the first
		// line that is no message. Message lines must therefore follow one another without a
		// break.
		const unsigned char* line_start = file.cursor;
		if (read_token(file) != "MESSAGE")
		{
			file.cursor = line_start;
			break;
		}
		lines.push_back(rest_of_line(file));
		next_line(file);
	}
	return advertising_message(std::move(lines), kind);
}

advertising_message read_advertising_message(ymap_class&& file)
{
	return read_advertising_message(std::move(file), UTL_program_info::build_number);
}

advertising_message read_advertising_message_from_file(const std::string& path)
{
	return read_advertising_message(ymap_class(path, 0, 0));
}

feature_list parse_features_file(ymap_class&& file, int version)
{
	// Repeated names are not merged: two lines with one name give two entries, in file order.
	feature_list features;
	if (!file.check_txt_file(k_features_file_version, "FEATURES", nullptr))
		return features;
	if (!read_to_matching_server_version(file, version))
		return features;
	while (file.in_file())
	{
		file.skip_white();
		// Only "VERSION_LOW:" ends the block.
		if (starts_with_word(file, "VERSION_LOW:", false))
			break;
		if (starts_with_word(file, "FEATURE:", false))
		{
			// The length of "FEATURE:". The blank after it was part of the match, so "FEATURE:fog"
			// is passed over.
			file.cursor += 8;
			file.skip_blanks();
			std::string name;
			while (file.in_file() && !ymap_class::is_white(*file.cursor))
				name += (char)*file.cursor++;
			const float value = (float)file.TXT_dob_scan();
			file.skip_blanks();
			// A line without a platform word applies everywhere. "FEATURE: fog 0.5 LIN" is kept,
			// while the same line ending in "WIN" or "LINUX" is dropped.
			bool keep = true;
			if (file.in_file() && !ymap_class::is_line_end(*file.cursor))
			{
				// A platform word: only ours, followed by white space or the end.
				const size_t left = (size_t)(file.end - file.cursor);
				keep = left >= 3 && std::memcmp(file.cursor, "LIN", 3) == 0 &&
				       (left == 3 || ymap_class::is_white(file.cursor[3]));
			}
			if (keep)
				features.emplace_back(name, value);
		}
		next_line(file);
	}
	return features;
}

feature_list parse_features_file(ymap_class&& file)
{
	return parse_features_file(std::move(file), UTL_program_info::build_number);
}

feature_list parse_features_file(const std::string& path) { return parse_features_file(ymap_class(path, 0, 0)); }
