/*
 * Gives test scripts their commands for waiting on, checking and clicking the GUI. The checks run
 * once and report through CLI_testing, while waits and clicks are command objects driven over
 * several frames by per_frame and retire. Widget access goes through CLI_ui_widgets, which yields
 * the installed implementation or a fallback that finds nothing. Widgets kept across frames are
 * held by cli_widget_ref, whose linked list lets forget clear them when a widget goes away.
 * CLI_register_ui_commands ties the command patterns to these handlers, which read their arguments
 * by word position.
 */
#include "core/CLI/CLI_ui_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/CLI/CLI_testing.h"
#include "core/files/case_map.h"
#include "core/types/hl_string.h"
#include "core/types/ytim_state.h"

namespace {
// A missing word reads as empty, so handlers shared by short and long command forms need no bounds
// checks.
std::string word(const std::vector<std::string>& words, size_t i) { return i < words.size() ? words[i] : std::string(); }

// Only the four-word form carries a timeout: "wait ui main 2.5" gives 2.5, and "wait ui main"
// gives -1, which cli_await_predicate takes as no limit.
double timeout_from_words(const std::vector<std::string>& words)
{
	if (words.size() == 4 && str_is_flt(words[3]))
		return (float)std::strtod(words[3].c_str(), nullptr);
	return -1.0;
}

// Without an installed GUI: nothing is found and nothing happens.
class cli_no_ui_widgets final : public cli_ui_widgets
{
public:
	void get_widgets_by_text(const std::string&, const std::string&, llvm::SmallVectorImpl<gui_widget*>&) override {}
	void get_toggles(const std::string&, llvm::SmallVectorImpl<gui_widget*>&) override {}
	int count_wcs_by_debug_name(const std::string&) override { return 0; }
	cli_screen_state get_screen_state(const std::string&) override { return {}; }
	bool pop_out(const std::string&) override { return false; }
	std::string get_text(gui_widget*) override { return {}; }
	bool is_window_frame(gui_widget*) override { return false; }
	// -1 means the state is unknown; cli_expect_text accepts that for both "enabled" and
	// "disabled".
	int is_enabled(gui_widget*) override { return -1; }
	// cli_checkbox compares this with 0, so -1 counts as on.
	int is_on(gui_widget*) override { return -1; }
	std::string place_name(gui_widget*) override { return {}; }
	std::pair<double, double> get_click_point(gui_widget*, const std::string*) override { return {0.0, 0.0}; }
	bool click_down(gui_widget*, double, double, int) override { return false; }
	void defer_click_up(const cli_widget_ref&, double, double) override {}
	// Must be false here, or a click would stay in its state 5 forever.
	bool transitions_running() override { return false; }
	void mouse_down(double, double, double) override {}
	void mouse_drag(double, double, double) override {}
	void mouse_up(double, double, double) override {}
	void get_text_box_ids(std::vector<std::string>&) override {}
	void get_button_rows(std::vector<std::pair<std::string, std::string>>&) override {}
};

cli_no_ui_widgets s_no_ui_widgets;
// Null while no GUI is installed; CLI_ui_widgets then hands out the fallback above.
cli_ui_widgets* s_ui_widgets = nullptr;

// Length up to the first NUL byte, as the C string comparisons see it.
size_t c_length(const std::string& s) { return std::strlen(s.c_str()); }
} // namespace

// ---- widget references ----

void cli_widget_ref::link()
{
	// Puts the reference at the head of the list shared by all references. m_prev is not written,
	// so it must already be null, as unlink leaves it.
	m_next = s_head;
	if (s_head)
		s_head->m_prev = this;
	s_head = this;
}

// Call this only for a reference that is in the list: one without a predecessor is taken to be the
// head, and s_head is overwritten with its successor.
void cli_widget_ref::unlink()
{
	if (m_prev)
		m_prev->m_next = m_next;
	else
		s_head = m_next;
	if (m_next)
		m_next->m_prev = m_prev;
	// Clearing both links leaves the reference ready for another link call.
	m_prev = m_next = nullptr;
}

// Nulls every reference to this widget but leaves the references in the list, so their owners can
// still unlink them. Several references may point to the same widget, so the walk does not stop at
// the first hit.
void cli_widget_ref::forget(gui_widget* w)
{
	for (cli_widget_ref* r = s_head; r; r = r->m_next)
		if (r->m_widget == w)
			r->m_widget = nullptr;
}

// The result is never null, so callers use it without a check.
cli_ui_widgets* CLI_ui_widgets() { return s_ui_widgets ? s_ui_widgets : &s_no_ui_widgets; }

// Returns the previous implementation, which is null if none was installed. Passing null brings
// the fallback back, so a caller can restore the earlier state with the returned value.
cli_ui_widgets* CLI_set_ui_widgets(cli_ui_widgets* impl)
{
	cli_ui_widgets* old = s_ui_widgets;
	s_ui_widgets = impl;
	return old;
}

// ---- text matching ----

bool exact_match(const std::string& c, const std::string& n, const std::string&) { return c == n; }

// Equal length plus containment amounts to equality without regard to case: "Save" matches "SAVE"
// (4 and 4), while "Save As" has length 7 and fails before the search.
bool any_case_match(const std::string& c, const std::string& n, const std::string&)
{
	return c_length(c) == n.size() && icontains(c, n);
}

// An empty search text is found at position 0 and so matches everything.
bool starts_with(const std::string& c, const std::string& n, const std::string&) { return c.find(n) == 0; }

// Compares with the third argument, which the caller must already have lower-cased; only the
// candidate is converted here.
bool starts_with_any_case(const std::string& c, const std::string&, const std::string& ln)
{
	return to_lowercase(c).find(ln) == 0;
}

bool contains_text(const std::string& c, const std::string& n, const std::string&)
{
	return c.find(n) != std::string::npos;
}

bool contains_any_case(const std::string& c, const std::string& n, const std::string&) { return icontains(c, n); }

// Ordered from strictest to loosest: whole text, prefix, then anywhere, each first with exact case
// and then in any case. Reordering the entries changes which kind of match an index stands for.
const cli_text_matcher text_matchers[6] = {
	exact_match, any_case_match, starts_with, starts_with_any_case, contains_text, contains_any_case};

bool cli_is_placeholder_item(const std::string& text)
{
	// U+25D5 U+0020 U+25E1 U+0020 U+25D5: the face an empty menu shows.
	return text.empty() || text == "\xE2\x97\x95 \xE2\x97\xA1 \xE2\x97\x95";
}

std::string quote(const std::string& text) { return "\"" + text + "\""; }

bool has_non_whitespace(const std::string& text)
{
	if (text.empty())
		return false;
	for (char blank : {' ', '\t', '\n'})
		if (text.find_first_not_of(blank) == std::string::npos)
			return false;
	return true;
}

// ---- searches ----

void get_widgets_by_text(const std::string& text, const std::string& scope, llvm::SmallVectorImpl<gui_widget*>& out)
{
	// An empty scope searches the whole tree. Callers take the first entry as the preferred match,
	// so the order of the results matters.
	CLI_ui_widgets()->get_widgets_by_text(text, scope, out);
}

int count_wcs_by_debug_name(const std::string& name) { return CLI_ui_widgets()->count_wcs_by_debug_name(name); }

// The table is filled on first use. An unknown word gives 0, the same value as "==", so a caller
// cannot tell the two apart from the result.
int string_to_operation(const std::string& word)
{
	if (g_string_to_operation.empty())
		g_string_to_operation = {{"==", 0}, {">", 1}, {">=", 2}, {"<", 3}, {"<=", 4}, {"!=", 5}, {"between", 6}};
	auto it = g_string_to_operation.find(word);
	return it == g_string_to_operation.end() ? 0 : it->second;
}

// Works like string_to_operation but ignores case: "Rudder" becomes "rudder" and gives 1. An
// unknown word gives 0, the value of "aileron".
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

// ---- waits ----

cli_await_predicate::cli_await_predicate(CLI_output_pipe* pipe, const std::vector<std::string>& words,
	std::function<bool()> pred, double timeout, std::string expected, std::string found, bool sim_time)
	: CLI_command(pipe, words, sim_time ? eCheckPaused : eIgnorePaused), m_pred(std::move(pred)), m_timeout(timeout),
	  m_expected(std::move(expected)), m_found(std::move(found)), m_sim_time(sim_time)
{
}

// Finishes the command either on the condition or on the time-out; both return true, and only the
// report tells them apart.
bool cli_await_predicate::retire()
{
	// The time-out goes first: a condition that comes true in the frame the time runs out fails.
	if (m_timeout != -1.0)
	{
		// The clock follows the sim_time choice made in the constructor, which also decides
		// whether the command heeds the pause state.
		double elapsed = m_sim_time ? get_sim_time_elapsed() : get_real_time_elapsed();
		// The comparison is strict, so with a timeout of 2.5 a frame at exactly 2.5 seconds still
		// gets to test the condition.
		if (elapsed > m_timeout)
		{
			// With either text empty the wait ends on time-out without a failed test.
			if (!m_expected.empty() && !m_found.empty())
			{
				pipe->print("%s\n", text.c_str());
				CLI_report_test_result_internal(pipe, m_expected, m_found, false, m_timeout, src_file, src_line);
			}
			return true;
		}
	}
	return m_pred();
}

// The lambda owns its copy of the name because it is called in later frames, when the caller's
// words may be gone.
cli_wait_screen::cli_wait_screen(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: cli_await_predicate(pipe, words, [name = word(words, 2)] { return count_wcs_by_debug_name(name) > 0; },
		  timeout_from_words(words), stl_printf("Screen \"%s\" visible", word(words, 2).c_str()), "it was missing")
{
}

// The search is repeated on every retire call, so text that appears later is noticed. No widget
// pointer is kept between calls.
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

// ---- expects, pop-out and dumps ----

void cli_expect_wc_state(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	const std::string name = word(words, 2);
	// Three words are the short form and mean visible. In the longer form any fourth word other
	// than "visible" asks for hidden.
	const bool want_visible = words.size() == 3 || word(words, 3) == "visible";
	const cli_screen_state s = CLI_ui_widgets()->get_screen_state(name);
	const std::string expected = quote(name) + " " + (want_visible ? "visible" : "hidden");
	const std::string found =
		quote(name) + " " + (s.in_hierarchy ? (s.visible ? "visible" : "hidden") : "not in WC hierarchy");
	// Only the visible flag decides. A screen outside the hierarchy with that flag false passes a
	// "hidden" check, and the found text still says it was not in the hierarchy.
	CLI_report_test_result(pipe, words, expected, found, s.visible == want_visible, 0.0);
}

// Both flags are needed; the found text tells a screen that is visible in place from one that is
// not visible at all.
void cli_expect_popped_out(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	const std::string name = word(words, 2);
	const cli_screen_state s = CLI_ui_widgets()->get_screen_state(name);
	const bool popped = s.visible && s.popped_out;
	const std::string expected = quote(name) + " popped out";
	const std::string found =
		popped ? expected : quote(name) + " " + (s.visible ? "visible, but not popped out" : "not visible");
	CLI_report_test_result(pipe, words, expected, found, popped, 0.0);
}

void cli_expect_text(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	cli_ui_widgets* ui = CLI_ui_widgets();
	const std::string needle = word(words, 2);
	const std::string state = word(words, 3);
	// Everything except "hidden" wants the text present, including "disabled", which needs a
	// widget whose state can be tested.
	const bool want_present = !(words.size() >= 4 && state == "hidden");
	bool check_enabled = false;
	bool want_enabled = true;
	if (words.size() >= 4)
	{
		if (state == "enabled" || state == "disabled")
		{
			check_enabled = true;
			want_enabled = state == "enabled";
		}
		else if (state != "visible" && state != "hidden" && state != "in")
		{
			// An unknown option is reported as a failed test before any search, so a misspelt word
			// cannot pass as a plain visibility check.
			CLI_report_test_result(pipe, words, "valid option 'visible', 'hidden', 'enabled' or 'disabled'",
				quote(state), false, 0.0);
			return;
		}
	}
	std::string scope;
	// The scope is the last word when "in" stands before it. This covers both "expect text OK in
	// dialog" (5 words) and "expect text OK visible in dialog" (6 words). In the shorter one "in"
	// is also the state word, which is why the option check accepts it.
	if (words.size() >= 5 && words[words.size() - 2] == "in")
		scope = words.back();

	llvm::SmallVector<gui_widget*, 8> found;
	get_widgets_by_text(needle, scope, found);
	std::string place = scope.empty() ? std::string("widget hierarchy") : scope;

	// True when presence is as wanted: no matches with want_present false, or some matches with it
	// true.
	bool ok = found.empty() != want_present;
	if (ok && check_enabled && !found.empty())
	{
		// Only the first match is tested for its enabled state; later matches do not count. A
		// negative answer means unknown and passes.
		const int enabled = ui->is_enabled(found.front());
		ok = enabled < 0 || (enabled != 0) == want_enabled;
	}
	if (ok && !found.empty())
	{
		// On success the found text names where the first match sits. On failure it keeps the
		// scope that was searched.
		place = ui->place_name(found.front());
		if (place.empty())
			place = "unnamed widget";
	}
	if (!ok)
	{
		// The match count and pointers go to the standard output of the process, not to the
		// command's pipe.
		std::printf("Found %d matching widgets\n", (int)found.size());
		for (gui_widget* w : found)
			std::printf("%p\n", (void*)w);
		std::fflush(stdout);
	}
	const std::string expected =
		quote(needle) + " " + (want_present ? "visible" : "hidden") + (check_enabled ? " and enabled" : "");
	const std::string found_text = quote(needle) + (found.empty() ? " not" : "") + " in " + place;
	CLI_report_test_result(pipe, words, expected, found_text, ok, 0.0);
}

// Success is silent; a test result is printed only when the window could not be popped out.
void cli_pop_out(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	const std::string name = word(words, 1);
	if (CLI_ui_widgets()->pop_out(name))
		return;
	CLI_report_test_result(pipe, words, quote(name) + " visible", quote(name) + " missing from the widget hierarchy",
		false, 0.0);
}

void cli_dump_text_boxes(CLI_output_pipe* pipe, const std::vector<std::string>&)
{
	std::vector<std::string> ids;
	CLI_ui_widgets()->get_text_box_ids(ids);
	// Text boxes without an ID are counted rather than printed as blank lines, so the total still
	// accounts for them.
	int skipped = 0;
	for (const std::string& id : ids)
		if (id.empty())
			++skipped;
		else
			pipe->print("%s\n", id.c_str());
	if (skipped > 0)
		pipe->print("Skipped %d text boxes due to missing debug labels\n", skipped);
}

void cli_dump_buttons(CLI_output_pipe* pipe, const std::vector<std::string>&)
{
	std::vector<std::pair<std::string, std::string>> rows;
	CLI_ui_widgets()->get_button_rows(rows);
	for (const auto& [label, tip] : rows)
		if (tip.empty())
			pipe->print("%s\n", label.c_str());
		else
			pipe->print("%s: %s\n", label.c_str(), tip.c_str());
}

// ---- clicks ----

cli_click::cli_click(CLI_output_pipe* pipe, const std::vector<std::string>& words, int click_count, error_policy policy)
	: CLI_command(pipe, words, eIgnorePaused), click_count(click_count), policy(policy)
{
}

// The text printed here is the command line inherited from CLI_command. The text members of
// cli_click_text and cli_checkbox hide that name in their own classes but not here.
void cli_click::report_failure(const std::string& expected, const std::string& found)
{
	pipe->print("%s\n", text.c_str());
	CLI_report_test_result_internal(pipe, expected, found, false, 0.0, src_file, src_line);
}

// Passes null for the text, so the point depends on the widget alone; cli_click_text overrides
// this to pass its search text.
std::pair<double, double> cli_click::get_click_target(gui_widget* w)
{
	return CLI_ui_widgets()->get_click_point(w, nullptr);
}

bool cli_click::down_click(gui_widget* w)
{
	// The point is stored because up_click runs in a later frame and must release where the press
	// happened.
	std::tie(click_x, click_y) = get_click_target(w);
	return CLI_ui_widgets()->click_down(w, click_x, click_y, click_count);
}

void cli_click::up_click(const cli_widget_ref& w) { CLI_ui_widgets()->defer_click_up(w, click_x, click_y); }

// Runs one step per frame: 0 gathers, 1 presses, 3 releases, 5 waits for transitions, and 7 makes
// retire return true. A press in frame N moves to state 2, frame N+1 moves to 3, and frame N+2
// releases.
void cli_click::per_frame()
{
	cli_ui_widgets* ui = CLI_ui_widgets();
	switch (state)
	{
	case 0:
		get_click_candidates(candidates);
		state = 1;
		break;
	case 1:
	{
		// Candidates the GUI destroyed since they were gathered are gone from the list.
		candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [](const cli_widget_ref& r) { return !r; }),
			candidates.end());
		// Reached when nothing was found, when all candidates are gone, or when each one refused
		// the press. The jump to 7 skips the release, since nothing is held down.
		if (candidates.empty())
		{
			if (policy == report_nothing_to_click)
				pipe->print("ERROR: Failed to find anything we could click on\n");
			state = 7;
			break;
		}
		// The candidate leaves the list before the press is tried, so a refused one is not tried
		// again.
		target = candidates.front();
		candidates.erase(candidates.begin());
		if (!down_click(target.get()))
		{
			// A refused press keeps state 1, and the next candidate gets its turn in the next
			// frame.
			target.reset();
			break;
		}
		const std::string target_text = ui->get_text(target.get());
		// The notice tells the script's author that the text was ambiguous. It appears only if the
		// pressed widget has text to name.
		if (!candidates.empty() && has_non_whitespace(target_text))
		{
			pipe->print("NOTICE: Skipping clicking on widgets with text:\n");
			for (const cli_widget_ref& c : candidates)
				if (c)
					pipe->print("NOTICE: \t%.200s\n", ui->get_text(c.get()).c_str());
			pipe->print("NOTICE: In favor of widget with text:\nNOTICE: \t%s\n", target_text.c_str());
		}
		// One press per command: the remaining candidates are dropped once a widget took it.
		candidates.clear();
		state = 2;
		break;
	}
	case 3:
		// A target destroyed since the press gets no release.
		if (target)
			up_click(target);
		target.reset();
		state = 4;
		break;
	case 5:
		// Checked once per frame, so the next command does not start while a screen is still
		// changing.
		if (!ui->transitions_running())
			state = 6;
		break;
	// States 2, 4 and 6 only let a frame pass between the steps.
	default:
		++state;
		break;
	}
}

cli_click_text::cli_click_text(CLI_output_pipe* pipe, const std::vector<std::string>& words, int click_count)
	: cli_click_text(pipe, words, click_count, report_nothing_to_click)
{
}

cli_click_text::cli_click_text(
	CLI_output_pipe* pipe, const std::vector<std::string>& words, int click_count, error_policy policy)
	: cli_click(pipe, words, click_count, policy), text(word(words, 1))
{
	// A third word picks one match, counted from 0, so 1 is the second match. A word that is not a
	// whole number gives the lowest int, which is below 0 and therefore acts like no index.
	if (words.size() == 3)
	{
		char* end = nullptr;
		long v = std::strtol(words[2].c_str(), &end, 10);
		match_index = str_is_int(words[2]) && *end == '\0' ? (int)v : std::numeric_limits<int>::min();
	}
}

// Called once, in state 0 of the click. The order of the search result is kept, so the best match
// is pressed first.
void cli_click_text::get_click_candidates(llvm::SmallVectorImpl<cli_widget_ref>& out)
{
	cli_ui_widgets* ui = CLI_ui_widgets();
	llvm::SmallVector<gui_widget*, 8> found;
	get_widgets_by_text(text, std::string(), found);
	// A window's title names its frame; pressing the frame would only start a drag.
	found.erase(std::remove_if(found.begin(), found.end(), [ui](gui_widget* w) { return ui->is_window_frame(w); }),
		found.end());
	if (match_index >= 0)
	{
		if (match_index < (int)found.size())
		{
			// The pointer is copied out first because assign overwrites the storage it sits in.
			gui_widget* only = found[match_index];
			found.assign(1, only);
		}
		else
		{
			found.clear();
			report_failure(stl_printf("%dth item with text \"%s\" in the widget hierarchy", match_index, text.c_str()),
				"too few matching elements");
		}
	}
	if (found.empty() && policy == report_nothing_to_click)
		report_failure(stl_printf("Text \"%s\" in the widget hierarchy", text.c_str()), "it was missing");
	// The press comes in a later frame, so the raw pointers are wrapped in references that turn
	// null if the widget is destroyed before then.
	for (gui_widget* w : found)
		out.push_back(cli_widget_ref(w));
}

std::pair<double, double> cli_click_text::get_click_target(gui_widget* w)
{
	return CLI_ui_widgets()->get_click_point(w, &text);
}

// The silent policy suppresses both the missing-text failure and the error printed when no
// candidate is left.
cli_click_text_if_exists::cli_click_text_if_exists(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: cli_click_text(pipe, words, 1, silent)
{
}

// In "click at 100 200 for 0.5" the numbers are words 2, 3 and 5. A missing or unreadable one
// becomes 0.
cli_click_raw::cli_click_raw(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: CLI_command(pipe, words, eIgnorePaused)
{
	x = std::strtod(word(words, 2).c_str(), nullptr);
	y = std::strtod(word(words, 3).c_str(), nullptr);
	duration = std::strtod(word(words, 5).c_str(), nullptr);
}

void cli_click_raw::per_frame()
{
	const double now = ytim_clock().real_time;
	// A negative release_time marks that the press has not been sent yet. The first frame sets it
	// and presses; later frames send a drag at the same point while the button is held.
	if (release_time < 0.0)
	{
		release_time = now + duration;
		CLI_ui_widgets()->mouse_down(x, y, now);
	}
	else
		CLI_ui_widgets()->mouse_drag(x, y, now);
}

bool cli_click_raw::retire()
{
	const double now = ytim_clock().real_time;
	if (release_time < 0.0 || now <= release_time)
		return false;
	CLI_ui_widgets()->mouse_up(x, y, now);
	return true;
}

// Only boxes in the wrong state become candidates. If every box is already right, the list stays
// empty and the click ends without a press or an error.
void cli_checkbox::get_click_candidates(llvm::SmallVectorImpl<cli_widget_ref>& out)
{
	cli_ui_widgets* ui = CLI_ui_widgets();
	llvm::SmallVector<gui_widget*, 8> boxes;
	ui->get_toggles(text, boxes);
	if (boxes.empty())
	{
		// A missing box is reported whatever the policy, because report_failure does not look at
		// it.
		report_failure(stl_printf("checkbox with text \"%s\"", text.c_str()), "it was missing");
		return;
	}
	for (gui_widget* w : boxes)
		if ((ui->is_on(w) != 0) != check)
			out.push_back(cli_widget_ref(w));
}

// One class serves both commands, told apart by the first word. The policy is silent because
// having nothing to click is the normal outcome for a box already in the wanted state.
cli_checkbox::cli_checkbox(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: cli_click(pipe, words, 1, silent), text(word(words, 1)), check(word(words, 0) == "check")
{
}

// This factory exists to pass a click count of 2. The result is still one command with one press
// and one release, the count going along with the press.
CLI_command_list_t cli_double_click_text_factory::build(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	CLI_command_list_t out;
	out.push_back(std::make_unique<cli_click_text>(pipe, words, 2));
	return out;
}

// Patterns and handlers must change together, since the handlers find their arguments by position
// and tell the short and long forms apart by word count.
void CLI_register_ui_commands()
{
	using fn_t = void (*)(CLI_output_pipe*, const std::vector<std::string>&);
	// Wraps a plain function in a newly allocated factory, which is handed over to the
	// registration and not deleted here.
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
	// The limits in the help come from the class constants, so the text stays right when they
	// change.
	CLI_register_command("mash keyboard", new CLI_simple_factory<cli_mash_keyboard>(),
		stl_printf("Simulates typing a random string of ASCII characters, between %d and %d characters long "
				   "(inclusive)",
			cli_mash_keyboard::k_min_len, cli_mash_keyboard::k_max_len));
	CLI_register_command("mash keyboard <int>", new CLI_simple_factory<cli_mash_keyboard>(),
		"Simulates typing a random string of a fixed number of ASCII characters");
	CLI_register_command("pop_out <string>", fn(&cli_pop_out), "Pops out the specified window, if supported");
	// Each key gets its own two commands, so s_supported_keys must be filled before this runs; a
	// key added afterwards has no command.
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
