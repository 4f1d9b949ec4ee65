// The edit-text field on the recording device with a real GUI font and the embedded art: when the
// provider hears of edits, keys and their filters, the clipboard keys, clicks, and what one frame
// queues (text runs, the selection band, the blinking caret, the placeholder, the background).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <cmath>
#include <string>
#include <vector>

#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/gfx/gfx_immediate.h"
#include "core/types/ytim_state.h"
#include "core/ui/mnw.h"
#include "kit/alerts.h"
#include "kit/draw_log.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"

namespace {


// An editable value; set_text may normalise it (upper case) and counts the writes.
class edt_provider : public gui_text_provider
{
public:
	std::string text;
	bool editable = true, upper = false;
	int writes = 0;
	void get_text(int, std::string& out) override { out = text; }
	bool set_text(int, const std::string& t) override
	{
		++writes;
		text = t;
		if (upper)
			for (char& c : text)
				c = (char)std::toupper((unsigned char)c);
		return true;
	}
	bool can_edit(int) override { return editable; }
	void text_subscribe(int, UTL_listener*, long, long) override {}
};

// The field with a clipboard and a shift key of the test's own.
class edt_field : public gui_edit_text
{
public:
	using gui_edit_text::gui_edit_text;
	std::string clipboard;
	bool have_clipboard = false, put_works = true, shift = false;
	int sel_start()
	{
		int s = 0;
		GetSelection(&s, nullptr);
		return s;
	}
	int sel_end()
	{
		int e = 0;
		GetSelection(nullptr, &e);
		return e;
	}

protected:
	bool clipboard_put(const std::string& t) override
	{
		if (!put_works)
			return false;
		clipboard = t;
		have_clipboard = true;
		return true;
	}
	bool clipboard_get(std::string& out) override
	{
		if (have_clipboard)
			out = clipboard;
		return have_clipboard;
	}
	bool shift_is_down() override { return shift; }
};

// A solid quad the field queued: corners and colour.
struct edt_quad
{
	float l, b, r, t, red, green, blue, alpha;
};

constexpr int k_ctrl = 4, k_down = 8, k_up = 16, k_shift = 1;

// The recording device with a draw context, the GUI reset around each test, a settable frame
// clock, a root widget (the command root) and fields on it in font type 9.
class GuiEditText : public skv_test::gui_recorded<>
{
protected:
	skv_test::draw_log log{&cb};
	ytim_state clock;
	gui_widget* root = nullptr;
	edt_provider p;
	int entered = 0;

	void SetUp() override
	{
		gui_recorded::SetUp();
		log.colours = true;
		ytim_set_clock(&clock);
		root = new gui_widget(nullptr, 0);
		root->set_bounds(0, 0, 400, 300);
		gui_commander::set_root(root);
	}
	void TearDown() override
	{
		gui_commander::set_root(nullptr);
		delete root;
		ytim_set_clock(nullptr);
		gui_recorded::TearDown();
	}

	edt_field* make(gui_edit_scroll_mode mode = edit_scroll_single_line, int live = 0, int height = 24)
	{
		auto* f = new edt_field(3, &p, font_from_enum(9), root, live, mode, 40, 4, "fill_box_text.png",
			UTL_postcard([this] { ++entered; }));
		f->set_bounds(10, 10, 210, 10 + height);
		f->set_focus_res("focus_res_tertiary.png");
		f->set_text_highlight_background_color(23);
		f->set_active_text_color(22);
		f->set_inactive_text_color(22);
		f->set_cursor_color(22);
		return f;
	}

	// Through the focus chain, as the window hands keys on: a press (flags | 8).
	static bool press(int ch, int vkey, int flags = 0)
	{
		return gui_commander::dispatch_keyboard_input(ch, vkey, flags | k_down);
	}
	static void type(const std::u32string& s)
	{
		for (char32_t c : s)
			press((int)c, c < 128 && std::isalpha((int)c) ? std::toupper((int)c) : 0);
	}

	// One frame of the field, flushed; the solid quads it drew.
	std::vector<edt_quad> draw(gui_edit_text* f)
	{
		const size_t seen = log.lines_starting("draw").size();
		int b[4];
		f->get_bounds(b);
		f->draw(&dc, b, b);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		const std::vector<std::string> draws = log.lines_starting("draw");
		std::vector<edt_quad> out;
		for (size_t i = seen; i < draws.size(); ++i)
		{
			edt_quad q{};
			const size_t at = draws[i].find('[');
			if (draws[i].find(" rgba ") != std::string::npos && at != std::string::npos &&
				std::sscanf(draws[i].c_str() + at, "[%g %g %g %g] rgba %g %g %g %g", &q.l, &q.b, &q.r, &q.t, &q.red,
					&q.green, &q.blue, &q.alpha) == 8)
				out.push_back(q);
		}
		return out;
	}
	std::vector<std::string> texts() const { return log.lines_starting("text"); }
};

TEST_F(GuiEditText, EditsReachTheProviderOnlyAtCommitPoints)
{
	enum how
	{
		tab,
		single_return,
		focus_loss,
		escape
	};
	const struct
	{
		how action;
		std::string provider, field;
		int entered;
	} cases[] = {
		{tab, "ab12", "ab12", 0},
		{single_return, "ab12", "ab12", 1},
		{focus_loss, "ab12", "ab12", 0},
		{escape, "ab", "ab", 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(int(c.action));
		p.text = "ab";
		p.writes = 0;
		entered = 0;
		edt_field* f = make();
		auto* other = new gui_edit_text(4, &p, font_from_enum(9), root, 0, 0, 10, 4, "fill_box_text.png", {});
		ASSERT_TRUE(f->try_take_focus());
		type(U"12");
		EXPECT_EQ(f->get_text(), "ab12");
		EXPECT_EQ(p.text, "ab");
		EXPECT_EQ(p.writes, 0);
		switch (c.action)
		{
		case tab: EXPECT_FALSE(press(0, 9)); break; // passed on to move the focus
		case single_return: EXPECT_TRUE(press(13, 13)); break;
		case focus_loss: ASSERT_TRUE(other->try_take_focus()); break;
		case escape: EXPECT_TRUE(press(27, 27)); break;
		}
		EXPECT_EQ(p.text, c.provider);
		EXPECT_EQ(f->get_text(), c.field);
		EXPECT_EQ(entered, c.entered);
		if (c.action != tab)
		{
			EXPECT_NE(gui_commander::get_command_focus(), f);
		}
		delete other;
		delete f;
	}
}

TEST_F(GuiEditText, LiveFieldShowsWhatTheProviderMadeOfEachKey)
{
	p.upper = true;
	edt_field* f = make(edit_scroll_single_line, 1);
	ASSERT_TRUE(f->try_take_focus());
	type(U"ab");
	EXPECT_EQ(p.writes, 2);
	EXPECT_EQ(p.text, "AB");
	EXPECT_EQ(f->get_text(), "AB");
	EXPECT_EQ(f->sel_start(), 2);
	// A control code is eaten without a push.
	EXPECT_TRUE(press(7, 0));
	EXPECT_EQ(p.writes, 2);
}

TEST_F(GuiEditText, PasteJoinsLinesOfASingleLineFieldAndPutsTheCaretAfterIt)
{
	const struct
	{
		gui_edit_scroll_mode mode;
		std::string before;
		int sel_from, sel_to;
		std::string clip, after;
		int caret;
	} cases[] = {
		{edit_scroll_single_line, "xy", 1, 1, "a\r\nb", "xa by", 4},
		{edit_scroll_single_line, "xy", 1, 1, "a\rb\nc", "xa b cy", 6},
		{edit_scroll_fit_height, "xy", 1, 1, "a\r\nb", "xa\r\nby", 5},
		// Over a selection: the caret right after the pasted text.
		{edit_scroll_single_line, "hello world", 0, 5, "bye", "bye world", 3},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.after);
		p.text = c.before;
		edt_field* f = make(c.mode, 0, c.mode == edit_scroll_single_line ? 24 : 80);
		ASSERT_TRUE(f->try_take_focus());
		f->SetSelection(c.sel_from, c.sel_to);
		f->clipboard = c.clip;
		f->have_clipboard = true;
		EXPECT_TRUE(press(22, 86, k_ctrl));
		EXPECT_EQ(f->get_text(), c.after);
		EXPECT_EQ(f->sel_start(), c.caret);
		EXPECT_EQ(f->sel_end(), c.caret);
		delete f;
	}
	// Without clipboard text nothing is pasted.
	p.text = "xy";
	edt_field* f = make();
	ASSERT_TRUE(f->try_take_focus());
	EXPECT_TRUE(press(22, 86, k_ctrl));
	EXPECT_EQ(f->get_text(), "xy");
}

TEST_F(GuiEditText, CutAndCopyGoThroughTheClipboard)
{
	p.text = "alpha beta";
	edt_field* f = make();
	ASSERT_TRUE(f->try_take_focus());
	f->SetSelection(0, 5);
	// A refused put keeps the cut text.
	f->put_works = false;
	EXPECT_TRUE(press(24, 88, k_ctrl));
	EXPECT_EQ(f->get_text(), "alpha beta");
	f->put_works = true;
	EXPECT_TRUE(press(3, 67, k_ctrl));
	EXPECT_EQ(f->clipboard, "alpha");
	EXPECT_EQ(f->get_text(), "alpha beta");
	f->SetSelection(5, 10);
	EXPECT_TRUE(press(24, 88, k_ctrl));
	EXPECT_EQ(f->clipboard, " beta");
	EXPECT_EQ(f->get_text(), "alpha");
	// Cut without a selection is a control code: nothing.
	EXPECT_TRUE(press(24, 88, k_ctrl));
	EXPECT_EQ(f->get_text(), "alpha");
	EXPECT_EQ(f->clipboard, " beta");
}

TEST_F(GuiEditText, SelectAllCoversTheWorkingCopy)
{
	p.text = "ab";
	edt_field* f = make();
	ASSERT_TRUE(f->try_take_focus());
	type(U"cdef");
	EXPECT_TRUE(press(1, 65, k_ctrl));
	EXPECT_EQ(f->sel_start(), 0);
	EXPECT_EQ(f->sel_end(), 6);
	type(U"z");
	EXPECT_EQ(f->get_text(), "z");
}

TEST_F(GuiEditText, ReturnInAMultiLineFieldOnlySendsThePostcard)
{
	p.text = "one";
	edt_field* f = make(edit_scroll_fit_height, 0, 80);
	ASSERT_TRUE(f->try_take_focus());
	EXPECT_TRUE(press(13, 13));
	EXPECT_TRUE(press(13, 187));
	EXPECT_EQ(entered, 2);
	EXPECT_EQ(f->get_text(), "one");
	EXPECT_EQ(gui_commander::get_command_focus(), f);
	EXPECT_EQ(p.writes, 0);
	// Return on an unfocused field takes the focus and sends nothing.
	f->give_up_focus();
	f->handle_enter();
	EXPECT_EQ(gui_commander::get_command_focus(), f);
	EXPECT_EQ(entered, 2);
}

TEST_F(GuiEditText, InertKeysChangeNothing)
{
	p.text = "ab\xc3\xbc";
	edt_field* f = make(edit_scroll_fit_height, 0, 80);
	ASSERT_TRUE(f->try_take_focus());
	f->SetSelection(1, 1);
	const struct
	{
		int ch, vkey, flags;
	} keys[] = {
		{'x', 'X', k_up},   // a release
		{0, 38, 0},         // Up
		{0, 40, 0},         // Down
		{0, 33, 0},         // Page Up
		{0x7f, 46, k_up},   // Delete released
		{0xd800, 0, 0},     // no character
	};
	for (const auto& k : keys)
	{
		SCOPED_TRACE(k.vkey);
		EXPECT_TRUE(press(k.ch, k.vkey, k.flags));
		EXPECT_EQ(f->get_text(), "ab\xc3\xbc");
		EXPECT_EQ(f->sel_start(), 1);
		EXPECT_EQ(f->sel_end(), 1);
	}
	// A typed DEL is a character the engine takes for Delete.
	EXPECT_TRUE(press(127, 0));
	EXPECT_EQ(f->get_text(), "a\xc3\xbc");
	// The real keys still work: shift-End over the two-byte character, then Delete.
	EXPECT_TRUE(press(0, 35, k_shift));
	EXPECT_EQ(f->sel_end(), 3);
	EXPECT_TRUE(press(0, 46));
	EXPECT_EQ(f->get_text(), "a");
	// Home, then Right steps over one character; with Shift it extends over the next.
	EXPECT_TRUE(press('b', 'B'));
	EXPECT_TRUE(press(0, 36));
	EXPECT_TRUE(press(0, 39));
	EXPECT_EQ(f->sel_start(), 1);
	EXPECT_EQ(f->sel_end(), 1);
	EXPECT_TRUE(press(0, 39, k_shift));
	EXPECT_EQ(f->sel_start(), 1);
	EXPECT_EQ(f->sel_end(), 2);
}

TEST_F(GuiEditText, EngineCallbacksMeasureFitBreakAndStep)
{
	p.text = "a\xc3\xbc";
	edt_field* f = make();
	const char *b = nullptr, *e = nullptr;
	f->GetText(&b, &e);
	ASSERT_EQ(e - b, 3);
	EXPECT_EQ(f->MBCS_Next(b + 1), b + 3) << "the two-byte character as a whole";
	EXPECT_EQ(f->MBCS_Next(b + 2), b + 3) << "from inside it, to its end";
	EXPECT_EQ(f->MBCS_Next(e), e + 1) << "past the end a byte at a time";
	EXPECT_EQ(f->MeasureString(b, b), 0.0f);
	// A word break skips the white space first, then the word.
	const std::string words = "  ab\tcd";
	const char* w = words.data();
	EXPECT_EQ(f->WordBreak(w, w + words.size()), w + 4);
	EXPECT_EQ(f->WordBreak(w + 4, w + words.size()), w + words.size());
	// Fitting from the end counts the bytes that fit there.
	OGL_font* font = font_from_enum(9);
	const std::string hw = "hello world";
	EXPECT_EQ(f->FitStringRev(hw.data(), hw.data() + hw.size(), font->measure_string("world") + 0.5f), 5);
	EXPECT_EQ(f->FitStringRev(hw.data(), hw.data(), 100.0f), 0);
}

TEST_F(GuiEditText, KeyFiltersKeepCharacterClassesOut)
{
	const struct
	{
		gui_edit_text_key_filter filter;
		int mask;
		std::string typed;
	} cases[] = {
		{edit_filter_none, 8191, "a-1 +\xc3\xbc!"},
		{edit_filter_no_symbols, 7679, "a-1 +"},
		{edit_filter_alphanumeric, 7295, "a1"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.filter);
		p.text.clear();
		edt_field* f = make();
		EXPECT_EQ(f->get_key_filter_mask(), 8191);
		f->set_keyboard_filter(c.filter);
		EXPECT_EQ(f->get_key_filter_mask(), c.mask);
		ASSERT_TRUE(f->try_take_focus());
		type(U"a-1 +\u00fc!");
		EXPECT_EQ(f->get_text(), c.typed);
		// Editing keys pass every filter.
		EXPECT_TRUE(press(0, 8));
		EXPECT_EQ(f->get_text(), c.typed.substr(0, c.typed.size() - 1));
		delete f;
	}
}

TEST_F(GuiEditText, ClicksPlaceSelectAndExtend)
{
	p.text = "hello world";
	edt_field* f = make();
	// A double click selects everything and focuses.
	EXPECT_EQ(f->click_down(50, 20, 0, 2), gui_ate_it);
	EXPECT_EQ(gui_commander::get_command_focus(), f);
	EXPECT_EQ(f->sel_start(), 0);
	EXPECT_EQ(f->sel_end(), 11);
	// A click left of the text puts the caret at 0; a shift-click past its end extends to the end.
	f->click_down(11, 20, 0, 1);
	EXPECT_EQ(f->sel_end(), 0);
	f->shift = true;
	f->click_down(205, 20, 0, 1);
	EXPECT_EQ(f->sel_start(), 0);
	EXPECT_EQ(f->sel_end(), 11);
	f->shift = false;
	// The text cursor only while focused and hovered; elsewhere the request goes on.
	const float mx = mnw.mx, my = mnw.my;
	auto cursor = mc_button;
	mnw.mx = 50, mnw.my = 20;
	EXPECT_EQ(f->cursor_adjust(50, 20, &cursor), gui_ate_it);
	EXPECT_EQ(cursor, mc_text);
	mnw.mx = 500, mnw.my = 500;
	cursor = mc_button;
	EXPECT_EQ(f->cursor_adjust(500, 500, &cursor), gui_pass_it_up);
	EXPECT_EQ(cursor, mc_button);
	mnw.mx = mx, mnw.my = my;
	// A drag moves the active end back to the start.
	EXPECT_EQ(f->click_drag(11, 20, 0), gui_ate_it);
	EXPECT_EQ(f->sel_end(), 0);
	// A provider that refuses editing keeps the focus away.
	f->give_up_focus();
	p.editable = false;
	f->click_down(50, 20, 0, 1);
	EXPECT_NE(gui_commander::get_command_focus(), f);
}

TEST_F(GuiEditText, CaretBlinksOneQuarterSecondInAndSelectionShowsOnlyWhereItShould)
{
	p.text = "Flug";
	edt_field* f = make();
	ASSERT_TRUE(f->try_take_focus());
	const colr_class::rgba c22 = colr.resolve(22, 1.0f), c23 = colr.resolve(23, 1.0f);
	const struct
	{
		double t;
		float alpha;
	} blink[] = {{0.25, 0.0f}, {0.75, 1.0f}, {1.25, 0.0f}, {1.75, 1.0f}};
	for (const auto& b : blink)
	{
		SCOPED_TRACE(b.t);
		clock.real_time = b.t;
		EXPECT_EQ(gui_get_carrot_alpha(), b.alpha);
		const std::vector<edt_quad> q = draw(f);
		ASSERT_EQ(q.size(), 1u);
		EXPECT_FLOAT_EQ(q[0].r - q[0].l, 1.0f);
		EXPECT_FLOAT_EQ(q[0].alpha, b.alpha);
		EXPECT_NEAR(q[0].red, c22.r, 1e-4);
		// At the end of the text, inside the box.
		EXPECT_NEAR(q[0].l, 14.0f + font_from_enum(9)->measure_string("Flug"), 0.01f);
		EXPECT_GT(q[0].b, 10.0f);
		EXPECT_LT(q[0].t, 34.0f);
	}
	// A selection: one band in colour 23 from its start to its end, no caret.
	f->SetSelection(1, 3);
	std::vector<edt_quad> q = draw(f);
	ASSERT_EQ(q.size(), 1u);
	EXPECT_NEAR(q[0].l, 14.0f + font_from_enum(9)->measure_string("F"), 0.01f);
	EXPECT_NEAR(q[0].r, 14.0f + font_from_enum(9)->measure_string("Flu"), 0.01f);
	EXPECT_NEAR(q[0].green, c23.g, 1e-4);
	EXPECT_FLOAT_EQ(q[0].alpha, 1.0f);
	// Unfocused: a single-line field shows neither; a multi-line one keeps its band.
	f->give_up_focus();
	EXPECT_TRUE(draw(f).empty());
	edt_field* m = make(edit_scroll_fit_height, 0, 80);
	m->SetSelection(0, 2);
	EXPECT_EQ(draw(m).size(), 1u);
}

TEST_F(GuiEditText, TextAndPlaceholderRuns)
{
	OGL_font* font = font_from_enum(9);
	p.text = "";
	edt_field* f = make();
	f->set_placeholder_text("Host name");
	f->set_placeholder_text_color(24);
	EXPECT_EQ(f->get_debug_identifier(), "Host name");
	draw(f);
	std::vector<std::string> runs = texts();
	ASSERT_EQ(runs.size(), 1u);
	float logical[4];
	f->GetLogicalBounds(logical);
	char y[32];
	std::snprintf(y, sizeof y, "%g", font->aligned_y_for_box(logical[1], logical[3]) + 1.0f);
	EXPECT_NE(runs[0].find("L1 "), std::string::npos) << runs[0];
	EXPECT_NE(runs[0].find("c24 e24"), std::string::npos) << runs[0];
	EXPECT_NE(runs[0].find(", " + std::string(y) + ")"), std::string::npos) << runs[0] << " y " << y;
	EXPECT_NE(runs[0].find("\"Host name\""), std::string::npos) << runs[0];

	// Focused: no placeholder and, while empty, nothing at all but the caret.
	ASSERT_TRUE(f->try_take_focus());
	draw(f);
	const size_t before = texts().size();
	EXPECT_EQ(before, 1u);

	// Text: layer 0 in the active colour, no second colour, without its line break.
	type(U"Ab");
	f->set_debug_identifier("host");
	EXPECT_EQ(f->debug_name(), "host: Ab");
	draw(f);
	runs = texts();
	ASSERT_GT(runs.size(), before);
	EXPECT_NE(runs.back().find("L0 "), std::string::npos) << runs.back();
	EXPECT_NE(runs.back().find("c22 e-1"), std::string::npos) << runs.back();
	EXPECT_NE(runs.back().find("\"Ab\""), std::string::npos) << runs.back();
	// Unfocused with text: still no placeholder.
	f->give_up_focus();
	draw(f);
	runs = texts();
	EXPECT_EQ(std::count_if(runs.begin(), runs.end(),
				  [](const std::string& r) { return r.find("Host name") != std::string::npos; }),
		1);
}

// Records where the field asks it to scroll.
struct edt_scroll_pane : gui_widget
{
	using gui_widget::gui_widget;
	void scroll_to(float x, float y) override { asked.push_back({x, y}); }
	std::vector<std::pair<float, float>> asked;
};

TEST_F(GuiEditText, TheCaretIsScrolledIntoView)
{
	OGL_font* font = font_from_enum(9);
	// Single line: the text moves left under a caret that would leave the box.
	p.text = "";
	edt_field* f = make();
	f->set_bounds(10, 10, 70, 34);
	ASSERT_TRUE(f->try_take_focus());
	type(U"abcdefghijklmnopqrstuvwxyz");
	EXPECT_GT(f->get_scroll_x(), 0);
	std::vector<edt_quad> q = draw(f);
	ASSERT_EQ(q.size(), 1u);
	// Inside the clip, the right edge of the text area included.
	EXPECT_LE(q[0].r, 66.0f);
	EXPECT_GE(q[0].l, 14.0f);
	// Home brings the start back.
	EXPECT_TRUE(press(0, 36));
	EXPECT_EQ(f->get_scroll_x(), 0);

	// In a parent: the parent is asked to scroll so that the last line shows.
	auto* pane = new edt_scroll_pane(root, 0);
	pane->set_bounds(0, 200, 300, 300);
	p.text = "";
	auto* in_parent = new edt_field(6, &p, font, pane, 0, edit_scroll_in_parent, 40, 4, "fill_box_text.png", {});
	in_parent->set_bounds(0, 0, 300, 300);
	ASSERT_TRUE(in_parent->try_take_focus());
	std::string lines;
	for (int i = 0; i < 20; ++i)
		lines += "line\n";
	in_parent->clipboard = lines;
	in_parent->have_clipboard = true;
	EXPECT_TRUE(press(22, 86, k_ctrl));
	ASSERT_FALSE(pane->asked.empty());
	const float h = font->get_line_height();
	const float caret_y = 296.0f - 21.0f * h; // the empty line after the last break
	const float dy = caret_y - 4.0f;
	EXPECT_FLOAT_EQ(pane->asked.back().first, 0.0f);
	EXPECT_FLOAT_EQ(pane->asked.back().second, (292.0f - 92.0f) - dy);
}

TEST_F(GuiEditText, DisabledProviderDrawsTheDisabledImage)
{
	p.editable = false;
	edt_field* f = make();
	ASSERT_EQ(gui_cached_resource_count(), 0);
	draw(f);
	EXPECT_EQ(gui_cached_resource_count(), 1);
	// The one image the frame loaded is the disabled form.
	ASSERT_NE(fetch_resource("fill_box_text-disabled.png", 1, 2, 2, 0), nullptr);
	EXPECT_EQ(gui_cached_resource_count(), 1);
}

TEST_F(GuiEditText, MinimumSizesOfTheThreeScrollModes)
{
	OGL_font* font = font_from_enum(9);
	const int line = (int)font->get_line_height();
	p.text = "one\ntwo\nthree";
	edt_field* single = make(edit_scroll_single_line);
	int w = 0, h = 0;
	single->minimum_width(w);
	EXPECT_EQ(w, 40 + 8);
	single->set_placeholder_text(std::string(30, 'W'));
	single->minimum_width(w);
	EXPECT_EQ(w, (int)font->measure_string(std::string(30, 'W')) + 8);
	single->minimum_height(100, h);
	EXPECT_EQ(h, std::max(24, line)); // the cell: 48 pixels in two rows

	edt_field* fit = make(edit_scroll_fit_height, 0, 200);
	fit->Repaginate();
	fit->minimum_height(100, h);
	EXPECT_EQ(h, std::max(24, 8 + (int)(3 * font->get_line_height())));

	// In a parent: at least the parent's height.
	auto* pane = new gui_widget(root, 0);
	pane->set_bounds(0, 0, 300, 250);
	auto* in_parent = new edt_field(5, &p, font, pane, 0, edit_scroll_in_parent, 40, 4, "fill_box_text.png", {});
	in_parent->set_bounds(0, 0, 300, 250);
	in_parent->Repaginate();
	in_parent->minimum_height(100, h);
	EXPECT_EQ(h, 250);
	pane->set_bounds(0, 0, 300, 20);
	in_parent->minimum_height(100, h);
	EXPECT_EQ(h, std::max(8 + (int)(3 * font->get_line_height()), line));

	// No background, or one that is missing: the cell counts as nothing, the line height remains.
	skv_test::recorded_alerts alerts;
	for (const char* image : {"", "no_such_field.png"})
	{
		auto* bare = new edt_field(6, &p, font, root, 0, edit_scroll_single_line, 40, 4, image, {});
		bare->minimum_height(100, h);
		EXPECT_EQ(h, line) << image;
	}
	EXPECT_EQ(alerts.seen.size(), 1u) << "the missing image is reported once";
}

TEST_F(GuiEditText, SelectionStaysInsideAReplacedWorkingCopy)
{
	p.text = "a long committed value";
	edt_field* f = make(edit_scroll_fit_height, 0, 80);
	ASSERT_TRUE(f->try_take_focus());
	EXPECT_TRUE(press(1, 65, k_ctrl));
	// Escape reloads a shorter value: the selection shrinks with it.
	p.text = "short";
	EXPECT_TRUE(press(27, 27));
	EXPECT_EQ(f->get_text(), "short");
	EXPECT_LE(f->sel_end(), 5);
	// Unfocused, the frame mirrors the provider; the caret at the old end is pulled in.
	f->SetSelection(5, 5);
	p.text = "ab";
	draw(f);
	EXPECT_EQ(f->get_text(), "ab");
	EXPECT_EQ(f->sel_start(), 2);
	EXPECT_EQ(f->sel_end(), 2);
	// The change notice clamps too.
	f->SetSelection(0, 2);
	p.text = "";
	f->ReceiveMessage(0, 0);
	draw(f);
	EXPECT_EQ(f->sel_end(), 0);
}

} // namespace
