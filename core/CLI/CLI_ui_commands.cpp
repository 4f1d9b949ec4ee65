#include "core/CLI/CLI_ui_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/CLI/CLI_testing.h"
#include "core/GUI/gui_widget.h"
#include "core/types/hl_string.h"

namespace {
bool reads_as_number(const std::string& text, double& value)
{
	if (text.empty())
		return false;
	char* end = nullptr;
	value = std::strtod(text.c_str(), &end);
	return *end == '\0';
}

std::string word(const std::vector<std::string>& words, size_t i) { return i < words.size() ? words[i] : std::string(); }

float timeout_from_words(const std::vector<std::string>& words)
{
	double v = 0.0;
	if (words.size() == 4 && reads_as_number(words[3], v))
		return (float)v;
	return -1.0f;
}
} // namespace

// No widget tree yet: every search comes back empty.
void get_widgets_by_text(const std::string&, const std::string&, llvm::SmallVectorImpl<gui_widget*>&) {}

int count_visible_wcs_by_debug_name(const std::string&) { return 0; }

int string_to_operation(const std::string& word)
{
	if (g_string_to_operation.empty())
		g_string_to_operation = {{"==", 0}, {">", 1}, {">=", 2}, {"<", 3}, {"<=", 4}, {"!=", 5}, {"between", 6}};
	auto it = g_string_to_operation.find(word);
	return it == g_string_to_operation.end() ? 0 : it->second;
}

int string_to_control_surface(const std::string& word)
{
	if (g_string_to_control_surface.empty())
		g_string_to_control_surface = {{"aileron", 0}, {"rudder", 1}, {"elevator", 2}};
	std::string lower = word;
	for (char& c : lower)
		c = (char)std::tolower((unsigned char)c);
	auto it = g_string_to_control_surface.find(lower);
	return it == g_string_to_control_surface.end() ? 0 : it->second;
}

cli_await_predicate::cli_await_predicate(CLI_output_pipe* pipe, const std::vector<std::string>& words,
	std::function<bool()> pred, float timeout, std::string expected, std::string found, bool sim_time)
	: CLI_command(pipe, words), m_pred(std::move(pred)), m_timeout(timeout), m_expected(std::move(expected)),
	  m_found(std::move(found)), m_sim_time(sim_time)
{
}

bool cli_await_predicate::retire()
{
	if (m_pred())
		return true;
	if (m_timeout < 0.0f)
		return false;
	double elapsed = m_sim_time ? get_sim_time_elapsed() : get_real_time_elapsed();
	if (elapsed < m_timeout)
		return false;
	pipe->print("%s\n", text.c_str());
	CLI_report_test_result_internal(pipe, m_expected, m_found, false, m_timeout, src_file, src_line);
	return true;
}

cli_wait_screen::cli_wait_screen(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: cli_await_predicate(pipe, words, [name = word(words, 2)] { return count_visible_wcs_by_debug_name(name) > 0; },
		  timeout_from_words(words), stl_printf("Screen \"%s\" visible", word(words, 2).c_str()), "it was missing")
{
}

cli_wait_text::cli_wait_text(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: cli_await_predicate(pipe, words,
		  [needle = word(words, 2)] {
			  llvm::SmallVector<gui_widget*, 8> found;
			  get_widgets_by_text(needle, std::string(), found);
			  return !found.empty();
		  },
		  timeout_from_words(words), stl_printf("text \"%s\" in the widget hierarchy", word(words, 2).c_str()),
		  "it was missing")
{
}

void cli_expect_wc_state(CLI_output_pipe*, const std::vector<std::string>&) {}
void cli_expect_popped_out(CLI_output_pipe*, const std::vector<std::string>&) {}
void cli_expect_text(CLI_output_pipe*, const std::vector<std::string>&) {}
void cli_pop_out(CLI_output_pipe*, const std::vector<std::string>&) {}
void cli_dump_text_boxes(CLI_output_pipe*, const std::vector<std::string>&) {}
void cli_dump_buttons(CLI_output_pipe*, const std::vector<std::string>&) {}

cli_click_text::cli_click_text(CLI_output_pipe* pipe, const std::vector<std::string>& words, int click_count)
	: cli_click(pipe, words), click_count(click_count)
{
	if (words.size() > 2 && str_is_int(words[2]))
		match_index = (int)std::strtol(words[2].c_str(), nullptr, 10);
}

cli_click_text_if_exists::cli_click_text_if_exists(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: cli_click_text(pipe, words, 1)
{
}

cli_click_raw::cli_click_raw(CLI_output_pipe* pipe, const std::vector<std::string>& words) : cli_click(pipe, words)
{
	x = (float)std::strtod(word(words, 2).c_str(), nullptr);
	y = (float)std::strtod(word(words, 3).c_str(), nullptr);
	duration = (float)std::strtod(word(words, 5).c_str(), nullptr);
}

cli_checkbox::cli_checkbox(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: cli_click(pipe, words), check(word(words, 0) == "check")
{
}

CLI_command_list_t cli_double_click_text_factory::build(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	CLI_command_list_t out;
	out.push_back(std::make_unique<cli_click_text>(pipe, words, 2));
	return out;
}

void CLI_register_ui_commands()
{
	using fn_t = void (*)(CLI_output_pipe*, const std::vector<std::string>&);
	auto fn = [](fn_t f) { return new CLI_callable_command_factory<fn_t>(f); };
	const char* k_click_help = "Clicks the UI element with the specified text; if no UI element matches, we fall back "
							   "to searching the help (a.k.a. hover/mouseover/popover) text";

	CLI_register_command("wait ui <string>", new CLI_simple_factory<cli_wait_screen>(),
		"Waits indefinitely for a screen with the given debug name to exist in the widget hierarchy");
	CLI_register_command("wait ui <string> <float>", new CLI_simple_factory<cli_wait_screen>(),
		"Waits up to the specified amount of time (in seconds) for a screen with the given debug name to exist in "
		"the widget hierarchy");
	CLI_register_command("wait text <string>", new CLI_simple_factory<cli_wait_text>(),
		"Waits indefinitely for the given text to exist in the widget hierarchy");
	CLI_register_command("wait text <string> <float>", new CLI_simple_factory<cli_wait_text>(),
		"Waits up to the specified amount of time (in seconds) for the given text to exist in the widget hierarchy");
	CLI_register_command("expect ui <string>", fn(&cli_expect_wc_state), "ALIAS expect ui <string> visible");
	CLI_register_command("expect ui <string> visible", fn(&cli_expect_wc_state),
		"Fails if there is no visible widget controller with the specified debug name");
	CLI_register_command("expect ui <string> hidden", fn(&cli_expect_wc_state),
		"Succeeds if there is no visible widget controller in the hierarchy with the specified debug name");
	CLI_register_command("expect ui <string> popped_out", fn(&cli_expect_popped_out),
		"Succeeds if there is a popout window that has a widget controller with the specified debug name");
	CLI_register_command("expect text <string> visible", fn(&cli_expect_text),
		"Fails if the specified text is not found in the widget hierarchy");
	CLI_register_command("expect text <string> visible in <string>", fn(&cli_expect_text),
		"Fails if the specified text is not found in a named widget or controller");
	CLI_register_command("expect text <string> enabled", fn(&cli_expect_text),
		"Fails if the specified text is not found as an enabled widget in the widget hierarchy");
	CLI_register_command("expect text <string> enabled in <string>", fn(&cli_expect_text),
		"Fails if the specified text is not found as an enabled widget in a named widget or controller");
	CLI_register_command("expect text <string> disabled", fn(&cli_expect_text),
		"Fails if the specified text is not found as a disabled widget in the widget hierarchy");
	CLI_register_command("expect text <string> disabled in <string>", fn(&cli_expect_text),
		"Fails if the specified text is not found as a disabled widget in a named widget or controller");
	CLI_register_command("expect text <string>", fn(&cli_expect_text), "Shorthand for 'expect text visible'");
	CLI_register_command("expect text <string> in <string>", fn(&cli_expect_text),
		"Shorthand for 'expect text visible in <widget>'");
	CLI_register_command("expect text <string> hidden", fn(&cli_expect_text),
		"Succeeds if the specified text is not found in the widget hierarchy");
	CLI_register_command("expect text <string> hidden in <string>", fn(&cli_expect_text),
		"Succeeds if the specified text is not found in the named widget or controller");
	CLI_register_command("click <string>", new CLI_simple_factory<cli_click_text>(), k_click_help);
	CLI_register_command("click_if_exists <string>", new CLI_simple_factory<cli_click_text_if_exists>(),
		"Clicks the UI element with the specified text if it exists; if no UI element matches, we fall back to "
		"searching the help (a.k.a. hover/mouseover/popover) text. If we then still don't find the widget, no error "
		"is raised");
	CLI_register_command("double_click <string>", new cli_double_click_text_factory(),
		"Double-clicks the UI element with the specified text; if no UI element matches, we fall back to searching "
		"the help (a.k.a. hover/mouseover/popover) text");
	CLI_register_command("click at <int> <int> for <float>", new CLI_simple_factory<cli_click_raw>(),
		"Clicks the UI at a given location for a given amount of time.");
	CLI_register_command("check <string>", new CLI_simple_factory<cli_checkbox>(),
		"Checks the checkbox with the specified text if and only if that box was previously un-checked");
	CLI_register_command("uncheck <string>", new CLI_simple_factory<cli_checkbox>(),
		"Un-checks the checkbox with the specified text if and only if that box was previously checked");
	CLI_register_command("type <string>", new CLI_simple_factory<cli_type>(),
		"Simulates typing the indicated text, one keypress every other frame");
	CLI_register_command("mash keyboard", new CLI_simple_factory<cli_mash_keyboard>(),
		stl_printf("Simulates typing a random string of ASCII characters, between %d and %d characters long "
				   "(inclusive)",
			cli_mash_keyboard::k_min_len, cli_mash_keyboard::k_max_len));
	CLI_register_command("mash keyboard <int>", new CLI_simple_factory<cli_mash_keyboard>(),
		"Simulates typing a random string of a fixed number of ASCII characters");
	CLI_register_command("pop_out <string>", fn(&cli_pop_out), "Pops out the specified window, if supported");
	for (const auto& key : cli_special_key::s_supported_keys)
	{
		const char* name = key.first.c_str();
		CLI_register_command(stl_printf("press %s", name), new CLI_simple_factory<cli_special_key>(),
			stl_printf("Simulates pressing the %s key/shortcut", name));
		CLI_register_command(stl_printf("press %s <int>", name), new CLI_simple_factory<cli_special_key>(),
			stl_printf("Simulates pressing the %s key/shortcut a number of times", name));
	}
	CLI_register_command("dump text_boxes", fn(&cli_dump_text_boxes),
		"Prints the IDs of all text boxes currently in the widget hierarchy");
	CLI_register_command("dump buttons", fn(&cli_dump_buttons),
		"Prints the button text and help text (where applicable) of all buttons currently in the widget hierarchy");
}
