#pragma once
// Console commands that drive and check the GUI from test scripts. The widget work goes through
// the GUI's implementation of cli_ui_widgets (core/CLI/CLI_ui_widgets.h).
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <llvm/ADT/SmallVector.h>

#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_ui_widgets.h"

class gui_widget;

// Candidate widgets whose text matches, best matches first; scope names a widget or
// controller to search in, empty for the whole tree.
void get_widgets_by_text(const std::string& text, const std::string& scope, llvm::SmallVectorImpl<gui_widget*>& out);
// Number of widget controllers with this debug name, visible or not.
int count_wcs_by_debug_name(const std::string& name);

int string_to_operation(const std::string& word);
int string_to_control_surface(const std::string& word);

// Presses a widget in one frame, releases it two frames later and finishes once no screen
// transition runs. Candidates and target are held by references that see the widget's death.
class cli_click : public CLI_command
{
public:
	enum error_policy : int
	{
		report_nothing_to_click = 0,
		silent = 1,
	};
	cli_click(CLI_output_pipe* pipe, const std::vector<std::string>& words, int click_count, error_policy policy);
	void per_frame() override;
	bool retire() override { return state == 7; }

	virtual void get_click_candidates(llvm::SmallVectorImpl<cli_widget_ref>& out) = 0;
	virtual std::pair<double, double> get_click_target(gui_widget* w);
	virtual bool down_click(gui_widget* w);
	virtual void up_click(const cli_widget_ref& w);

	llvm::SmallVector<cli_widget_ref, 2> candidates;
	cli_widget_ref target;
	double click_x = 0.0;
	double click_y = 0.0;
	int state = 0;
	int click_count;
	error_policy policy;

protected:
	// Prints the command, then reports the failure at the command's script position.
	void report_failure(const std::string& expected, const std::string& found);
};

// Finishes when pred holds; with a timeout (seconds, -1 for none) that passes first it
// reports a failed test with the expected and found texts.
class cli_await_predicate : public CLI_command
{
public:
	cli_await_predicate(CLI_output_pipe* pipe, const std::vector<std::string>& words, std::function<bool()> pred,
		double timeout, std::string expected, std::string found, bool sim_time = false);
	bool retire() override;

private:
	std::function<bool()> m_pred;
	double m_timeout;
	std::string m_expected;
	std::string m_found;
	bool m_sim_time;
};

// "wait ui <string>" and "wait ui <string> <float>"
class cli_wait_screen : public cli_await_predicate
{
public:
	cli_wait_screen(CLI_output_pipe* pipe, const std::vector<std::string>& words);
};

// "wait text <string>" and "wait text <string> <float>"
class cli_wait_text : public cli_await_predicate
{
public:
	cli_wait_text(CLI_output_pipe* pipe, const std::vector<std::string>& words);
};

void cli_expect_wc_state(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_expect_popped_out(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_expect_text(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_pop_out(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_dump_text_boxes(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_dump_buttons(CLI_output_pipe* pipe, const std::vector<std::string>& words);

// "click <string>" (one click) and "double_click <string>" (two).
class cli_click_text : public cli_click
{
public:
	cli_click_text(CLI_output_pipe* pipe, const std::vector<std::string>& words, int click_count = 1);
	void get_click_candidates(llvm::SmallVectorImpl<cli_widget_ref>& out) override;
	std::pair<double, double> get_click_target(gui_widget* w) override;

	std::string text;
	// Which of several matches to click; below 0 for none.
	int match_index = -1;

protected:
	cli_click_text(CLI_output_pipe* pipe, const std::vector<std::string>& words, int click_count, error_policy policy);
};

// "click_if_exists <string>": no failure when nothing matches.
class cli_click_text_if_exists : public cli_click_text
{
public:
	cli_click_text_if_exists(CLI_output_pipe* pipe, const std::vector<std::string>& words);
};

// "click at <int> <int> for <float>": a press through the dispatcher, held for the duration.
class cli_click_raw : public CLI_command
{
public:
	cli_click_raw(CLI_output_pipe* pipe, const std::vector<std::string>& words);
	void per_frame() override;
	bool retire() override;

	double x = 0.0;
	double y = 0.0;
	double duration = 0.0;
	double release_time = -1.0;
};

// "check <string>" and "uncheck <string>"
class cli_checkbox : public cli_click
{
public:
	cli_checkbox(CLI_output_pipe* pipe, const std::vector<std::string>& words);
	void get_click_candidates(llvm::SmallVectorImpl<cli_widget_ref>& out) override;

	std::string text;
	bool check;
};

// Sends a fixed key sequence, one frame per step: down, pause, up, pause, advance.
class cli_keyboard : public CLI_command
{
public:
	struct keypress
	{
		int character;
		int virtual_key; // 0 when the character has none
		int modifiers;	 // 1 shift, 2 option/alt, 4 control
	};
	using key_sequence = llvm::SmallVector<keypress, 8>;

	cli_keyboard(CLI_output_pipe* pipe, const key_sequence& keys, const std::vector<std::string>& words);
	void per_frame() override;
	bool retire() override { return state == 5; }
	virtual void send_keypress(const keypress& key, bool up);

	key_sequence keys;
	size_t cursor = 0;
	int state = 0;
};

// "type <string>"
class cli_type : public cli_keyboard
{
public:
	cli_type(CLI_output_pipe* pipe, const std::vector<std::string>& words);
	// Bytes without a key are left out, with an error on the pipe.
	static key_sequence string_to_keypress_sequence(const std::string& text, CLI_output_pipe* pipe);
};

// "mash keyboard" and "mash keyboard <int>"
class cli_mash_keyboard : public cli_keyboard
{
public:
	static constexpr int k_min_len = 4;
	static constexpr int k_max_len = 50;
	cli_mash_keyboard(CLI_output_pipe* pipe, const std::vector<std::string>& words);
	// count below 1: a random length from k_min_len to k_max_len.
	static key_sequence generate_random_keypresses(CLI_output_pipe* pipe, int count);
};

// "press <key>" and "press <key> <int>"
class cli_special_key : public cli_keyboard
{
public:
	cli_special_key(CLI_output_pipe* pipe, const std::vector<std::string>& words);
	static key_sequence string_to_keypress(const std::string& name, int count);

	// Key name, then (character code, modifier flags); sorted by name.
	static std::vector<std::pair<std::string, std::pair<int, int>>> s_supported_keys;
};

// "screenshot" and "screenshot <string:file_path>": one picture of the main window, or one of
// every normal-visuals window; finishes once they are written.
class cli_take_screenshot : public CLI_command
{
public:
	cli_take_screenshot(CLI_output_pipe* pipe, const std::vector<std::string>& words);
	cli_take_screenshot(CLI_output_pipe* pipe, const std::string& file_path);
	void per_frame() override;
	bool retire() override;
	// Creates the folders of path's parent, one level at a time.
	static void ensure_dir_exists(const std::string& path);

	std::string file_path;
	bool captures_requested = false;
};

// "label <string>" and "label <string> <float>"
class cli_label : public CLI_command
{
public:
	cli_label(CLI_output_pipe* pipe, const std::vector<std::string>& words);
	void per_frame() override;
	bool retire() override { return true; }
	// Shows the banner and arranges its removal after the display time.
	void show();

	std::string label;
	float show_seconds = 0.0f;

	// Removes the banner now on screen; empty when none was shown since the last label.
	static std::function<void()> m_banner_killer;
};

class cli_double_click_text_factory : public CLI_command_factory
{
public:
	CLI_command_list_t build(CLI_output_pipe* pipe, const std::vector<std::string>& words) override;
};
