// The keyboard, screenshot and label commands. They reach the key handler, the windows and
// the banner only through the services of CLI_ui_input.h.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_ui_commands.h"
#include "core/CLI/CLI_ui_input.h"
#include "core/files/FILE_ops.h"
#include "core/types/hl_string.h"
#include "core/types/sysinfo.h"

namespace {
// Neither service is owned: nothing here deletes one, so whoever installed it must uninstall it
// with null before destroying it.
CLI_ui_input* s_ui_input = nullptr;
CLI_banner_display* s_banner_display = nullptr;

bool key_for_character(int character, int* vkey, int* flags)
{
	*vkey = 0;
	*flags = 0;
	if (s_ui_input)
		return s_ui_input->ascii_to_vkey(character, vkey, flags);
	return character >= 0 && character < 128;
}

// A count word as the press and mash commands read it: a word that is no whole integer
// gives the smallest int, so it counts as none.
int count_word(const std::vector<std::string>& words, int fallback)
{
	// The count is the third word, after the command and its argument. "3000000000" fits a 64-bit
	// long but not an int, so the result is INT_MIN, which both callers see as below 1: mashing
	// picks a random length, a special key is pressed no times.
	if (words.size() < 3 || !str_is_int(words[2]))
		return fallback;
	char* end = nullptr;
	// strtol sets errno only on failure, so an ERANGE left by an earlier call would reject a good
	// number.
	errno = 0;
	const long v = std::strtol(words[2].c_str(), &end, 10);
	if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
		return INT_MIN;
	return (int)v;
}
} // namespace

void CLI_set_ui_input(CLI_ui_input* input) { s_ui_input = input; }
CLI_ui_input* CLI_get_ui_input() { return s_ui_input; }
void CLI_set_banner_display(CLI_banner_display* display) { s_banner_display = display; }
CLI_banner_display* CLI_get_banner_display() { return s_banner_display; }

std::vector<std::pair<std::string, std::pair<int, int>>> cli_special_key::s_supported_keys = [] {
	std::vector<std::pair<std::string, std::pair<int, int>>> keys = {
		{"backspace", {8, 0}},
		{"copy", {'C', 4}},
		{"cut", {'X', 4}},
		{"down", {31, 0}},
		{"enter", {13, 0}},
		{"escape", {27, 0}},
		{"left", {28, 0}},
		{"paste", {'V', 4}},
		{"return", {13, 0}},
		{"right", {29, 0}},
		{"select_all", {'A', 4}},
		{"tab", {9, 0}},
		{"up", {30, 0}},
	};
	std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
	return keys;
}();

cli_keyboard::cli_keyboard(CLI_output_pipe* pipe, const key_sequence& keys, const std::vector<std::string>& words)
	: CLI_command(pipe, words), keys(keys)
{
	// Starts in the final state: per_frame would otherwise read keys[0] of an empty sequence.
	if (keys.empty())
		state = 5;
}

// Each call makes one step and a key takes five: press, wait, release, wait, advance. With two
// keys the presses fall on calls 1 and 6, the releases on calls 3 and 8, and call 10 ends in state
// 5, where nothing more is sent.
void cli_keyboard::per_frame()
{
	switch (state)
	{
	case 0:
		send_keypress(keys[cursor], false);
		state = 1;
		break;
	case 1:
	case 3:
		++state;
		break;
	case 2:
		send_keypress(keys[cursor], true);
		state = 3;
		break;
	case 4:
		++cursor;
		state = cursor >= keys.size() ? 5 : 0;
		break;
	default:
		break;
	}
}

void cli_keyboard::send_keypress(const keypress& key, bool up)
{
	if (s_ui_input)
		s_ui_input->handle_key(key.character, key.virtual_key, key.modifiers | (up ? 16 : 8));
}

cli_type::cli_type(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: cli_keyboard(pipe, string_to_keypress_sequence(words.size() > 1 ? words[1] : std::string(), pipe), words)
{
}

cli_keyboard::key_sequence cli_type::string_to_keypress_sequence(const std::string& text, CLI_output_pipe* pipe)
{
	key_sequence out;
	bool skipped = false;
	for (char c : text)
	{
		// Goes through unsigned char because a plain char may be signed: the byte 0xC3 must reach
		// the lookup as 195, not as -61.
		const int ch = (unsigned char)c;
		int vkey = 0, flags = 0;
		if (key_for_character(ch, &vkey, &flags))
			out.push_back(keypress{ch, vkey, flags});
		else
			skipped = true;
	}
	if (skipped && pipe)
	{
		pipe->print("ERROR: Found one or more non-ASCII characters to type; these will be skipped!\n");
		pipe->print("The problematic string was:\n\t%s\n", text.c_str());
	}
	return out;
}

cli_mash_keyboard::cli_mash_keyboard(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: cli_keyboard(pipe, generate_random_keypresses(pipe, count_word(words, 0)), words)
{
}

cli_keyboard::key_sequence cli_mash_keyboard::generate_random_keypresses(CLI_output_pipe* pipe, int count)
{
	std::mt19937& gen = rand_gen();
	// The drawn length replaces count, so the loop and the printed message below both use the
	// final number.
	if (count < 1)
		count = std::uniform_int_distribution<int>(k_min_len, k_max_len)(gen);
	std::uniform_int_distribution<int> printable(32, 126);
	key_sequence out;
	for (int i = 0; i < count; ++i)
	{
		const int ch = printable(gen);
		int vkey = 0, flags = 0;
		// A character without a key still goes to the focus chain as a character.
		if (!key_for_character(ch, &vkey, &flags))
			vkey = flags = 0;
		out.push_back(keypress{ch, vkey, flags});
	}
	if (pipe)
	{
		pipe->print("Randomly generated string of length %d: ", count);
		for (const keypress& k : out)
			pipe->print("%c", k.character);
		pipe->print("\n");
	}
	return out;
}

cli_special_key::cli_special_key(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: cli_keyboard(pipe, string_to_keypress(words.size() > 1 ? words[1] : std::string(), count_word(words, 1)), words)
{
}

// An unknown name, a count below 1 or a character without a key gives an empty sequence, so the
// command sends nothing.
cli_keyboard::key_sequence cli_special_key::string_to_keypress(const std::string& name, int count)
{
	key_sequence out;
	if (count < 1)
		return out;
	for (const auto& [key_name, key] : s_supported_keys)
	{
		if (!iequals(key_name, name))
			continue;
		// The lookup's flags are dropped in favour of the table's modifiers: "copy" goes out as
		// 'C' with 4, whatever flags the lookup gives.
		int vkey = 0, flags = 0;
		if (key_for_character(key.first, &vkey, &flags))
			out.append((size_t)count, keypress{key.first, vkey, key.second});
		break;
	}
	return out;
}

cli_take_screenshot::cli_take_screenshot(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: CLI_command(pipe, words), file_path(words.size() > 1 ? words[1] : std::string("cli_screenshot"))
{
	ensure_dir_exists(file_path);
}

cli_take_screenshot::cli_take_screenshot(CLI_output_pipe* pipe, const std::string& file_path)
	: CLI_command(pipe, "screenshot " + file_path), file_path(file_path)
{
	ensure_dir_exists(file_path);
}

// Makes the folders above the file, outermost first because the inner ones lie in them:
// "shots/ui/main" makes "shots/", then "shots/ui/". The last part is the file name and gets no
// folder.
void cli_take_screenshot::ensure_dir_exists(const std::string& path)
{
	auto parts = split(path, "/");
	if (parts.empty())
		return;
	parts.pop_back();
	// A leading "/" is no part of its own: every prefix is made relative to the program's folder.
	std::string prefix;
	for (std::string_view part : parts)
	{
		prefix.append(part);
		prefix += '/';
		make_folder(prefix);
	}
}

void cli_take_screenshot::per_frame()
{
	if (captures_requested)
		return;
	if (!s_ui_input)
	{
		captures_requested = true;
		return;
	}
	// An earlier request is still being written, so this one tries again on the next frame.
	if (s_ui_input->screenshot_is_primed())
		return;
	const int count = s_ui_input->count_windows();
	bool other_visuals = false;
	// Numbered names are used only when a window besides the main one has normal visuals. With
	// such visuals on windows 0 and 2 of three, the names are "cli_screenshot (0)" and
	// "cli_screenshot (2)"; otherwise window 0 alone is saved under the plain name, whatever its
	// visuals.
	for (int i = 1; i < count && !other_visuals; ++i)
		other_visuals = s_ui_input->window_has_normal_visuals(i);
	if (count < 2 || !other_visuals)
		s_ui_input->prime_screenshot(0, file_path);
	else
		for (int i = 0; i < count; ++i)
			if (s_ui_input->window_has_normal_visuals(i))
				s_ui_input->prime_screenshot(i, file_path + " (" + std::to_string(i) + ")");
	captures_requested = true;
}

bool cli_take_screenshot::retire()
{
	return captures_requested && !(s_ui_input && s_ui_input->screenshot_is_primed());
}

// Shared by all labels, so a new label can remove the banner an earlier one left up.
std::function<void()> cli_label::m_banner_killer;

cli_label::cli_label(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: CLI_command(pipe, words), label(words.size() > 1 ? words[1] : std::string())
{
	if (words.size() == 3)
		show_seconds = (float)std::strtod(words[2].c_str(), nullptr);
}

void cli_label::per_frame()
{
	s_current_label = label;
	std::printf("LABEL: %s\n", label.c_str());
	std::fflush(stdout);
	if (m_banner_killer)
	{
		// A moved-from std::function has unspecified content, so the member is emptied explicitly.
		// Without a banner display show() leaves it empty, and the next label then has nothing to
		// remove.
		auto killer = std::move(m_banner_killer);
		m_banner_killer = nullptr;
		killer();
	}
	show();
}

void cli_label::show()
{
	if (s_banner_display)
		m_banner_killer = s_banner_display->show_banner(label, show_seconds);
}
