/*
 * Runs the OGLE text engine against a host whose text is a std::string and whose geometry is
 * fixed, so expected offsets and rectangles can be worked out by hand. The engine calls back into
 * the host to read, measure, change and draw the text. The tests then compare the text, the
 * selection and the recorded drawing calls with tables. Offsets are byte positions, and y falls
 * from 0 at the top: line i lies between -10 * i and -10 * (i + 1). The text has to be paginated
 * before keys, clicks or drawing mean anything, which the host's constructor sees to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/GUI/OGLE.h"

namespace {

// The engine on a std::string: every character 10 wide, lines 10 high, words are runs of
// anything but blanks and breaks. Every pointer and offset the engine hands over is checked
// against the text.
class ogle_string_host : public OGLE
{
public:
	// The engine calls the overrides from inside this body. That works because the base class and
	// the member initializers are finished by then, so the text and the bounds can already be
	// read.
	explicit ogle_string_host(std::string t = "", float width = 1000.0f) : text(std::move(t)), width(width)
	{
		visible[0] = 0;
		visible[2] = width;
		if (!text.empty())
			DoReplaceText(0, 0, nullptr, nullptr); // paginates
		// Also covers the empty text, which skips the call above and still has to end up with one
		// line.
		Repaginate();
	}

	std::string text;
	float width;
	// Written by the engine through SetLogicalHeight and read back in GetLogicalBounds and
	// ScrollTo, so it lags behind the text until the next pagination.
	float height = 0;
	// The default view is 1000 high, room for 100 lines, so tests that don't narrow it see their
	// whole text.
	float visible[4] = {0, -1000, 1000, 0}; // left, bottom, right, top
	// Drawing calls in the order they arrive. Tests compare the order too: bands come before text,
	// and the caret comes last.
	std::vector<std::string> log;
	int scrolls = 0;

	int start() const { return m_rec->sel_start; }
	int end() const { return m_rec->sel_end; }
	// 1 when the end of the selection is the one that moves, 0 when the start moves. The other end
	// is the anchor.
	int active() const { return m_rec->active_end; }
	const std::vector<int32_t>& starts() const { return m_rec->line_starts; }
	const OGLE_Callbacks& callbacks_for_test() const { return m_rec->callbacks; }
	std::string sel() const { return std::to_string(start()) + ".." + std::to_string(end()); }

	void keys(std::initializer_list<int> codes, int shift = 0)
	{
		for (int c : codes)
			Key((char)c, shift);
	}

	void GetVisibleBounds(float out[4]) override { std::copy(visible, visible + 4, out); }
	void GetLogicalBounds(float out[4]) override
	{
		// The text hangs down from y = 0, so three lines give a bottom of -30 and a top of 0.
		out[0] = 0;
		out[1] = -height;
		out[2] = width;
		out[3] = 0;
	}
	void SetLogicalHeight(float h) override { height = h; }
	// The vertical offset counts up from the bottom of the text. With a height of 50 and a view 20
	// high, an offset of 30 puts the view's bottom at -20 and its top at 0.
	void ScrollTo(const float o[2]) override
	{
		++scrolls;
		// The size is taken before the edges are overwritten, so scrolling moves the view without
		// resizing it.
		const float w = visible[2] - visible[0], h = visible[3] - visible[1];
		visible[0] = o[0];
		visible[1] = -height + o[1];
		visible[2] = visible[0] + w;
		visible[3] = visible[1] + h;
	}
	void GetText(const char** b, const char** e) override
	{
		*b = text.data();
		*e = text.data() + text.size();
	}
	void ReplaceText(int from, int to, const char* b, const char* e) override
	{
		const int n = (int)text.size();
		EXPECT_TRUE(0 <= from && from <= to && to <= n) << from << " " << to << " of " << n;
		// EXPECT_TRUE records the failure and carries on, so the bad range is turned away here.
		// std::string::replace would throw for a start past the end.
		if (!(0 <= from && from <= to && to <= n))
			return;
		// A null b means plain deletion. Any pointer obtained earlier from GetText may dangle
		// after this line.
		text.replace(from, to - from, b ? std::string(b, e) : std::string());
	}
	float GetLineHeight() override { return 10; }
	float MeasureString(const char* b, const char* e) override
	{
		check(b, e);
		float w = 0;
		// Steps by whole characters, so é counts as 10 and not 20. The loop ends on malformed text
		// too, because a bad byte has length 1.
		for (const char* p = b; p < e; p += OGLE_utf8_char_len(p, e))
			w += 10;
		return w;
	}
	int FitStringFwd(const char* b, const char* e, float w) override
	{
		check(b, e);
		const char* p = b;
		// x is the width including the next character. For 35 it passes at 10, 20 and 30 and stops
		// at 40, so three characters fit. For 5 none fits and the result is 0. The result is in
		// bytes, so one é returns 2.
		for (float x = 10; p < e && x <= w; x += 10)
			p += OGLE_utf8_char_len(p, e);
		return (int)(p - b);
	}
	int FitStringRev(const char*, const char*, float) override { return 0; }
	void DrawString(const char* b, const char* e, float x, float y) override
	{
		check(b, e);
		log.push_back("text '" + std::string(b, e) + "' " + num(x) + " " + num(y));
	}
	void DrawSelection(const float r[4]) override
	{
		// A rectangle with equal left and right edges is logged as a caret, anything wider as a
		// band. The numbers follow as left, bottom, right, top.
		log.push_back((r[0] == r[2] ? "caret " : "band ") + num(r[0]) + " " + num(r[1]) + " " + num(r[2]) + " " +
			num(r[3]));
	}
	// Returns b itself when the text there starts with a blank or a break. For "aaa bbb" the
	// result points at offset 3.
	const char* WordBreak(const char* b, const char* e) override
	{
		check(b, e);
		const char* p = b;
		while (p < e && *p != ' ' && *p != '\r' && *p != '\n')
			p += OGLE_utf8_char_len(p, e);
		return p;
	}
	const char* MBCS_Next(const char* p) override
	{
		// An empty range at p checks that p lies in the text; one past the last byte is allowed.
		check(p, p);
		return text.data() + OGLE_utf8_next_pos(text.data(), (int)text.size(), (int)(p - text.data()));
	}
	int MBCS_NextPos(int pos) override { return OGLE_utf8_next_pos(text.data(), (int)text.size(), pos); }
	// Like a careless host: -1 at the start.
	int MBCS_PrevPos(int pos) override
	{
		// OGLE_utf8_prev_pos gives 0 at the start, while this gives -1, so the engine has to clamp
		// by itself. The cases with Left and Backspace at 0 depend on that.
		return pos <= 0 ? -1 : OGLE_utf8_prev_pos(text.data(), (int)text.size(), pos);
	}

private:
	void check(const char* b, const char* e) const
	{
		// Both ends may equal the end of the text, so the empty last line after a break passes.
		EXPECT_TRUE(text.data() <= b && b <= e && e <= text.data() + text.size()) << "outside the text";
	}
	static std::string num(float v)
	{
		char s[32];
		// %g drops trailing zeros, so 10.0f is logged as "10" and the expected strings stay short.
		std::snprintf(s, sizeof(s), "%g", v);
		return s;
	}
};

const std::string k_e_acute = "\xc3\xa9";

// Each case gives the byte offsets at which lines start. A break belongs to the line it ends, so
// "abc\n" has a second, empty line at 4. In "aaa bbb" at width 50 the first word and its blank
// take 40 and the next word doesn't fit, so line two starts at 4.
TEST(OgleEngine, Pagination)
{
	struct case_t
	{
		const char* name;
		std::string text;
		float width;
		std::vector<int32_t> starts;
	} cases[] = {
		{"empty", "", 100, {0}},
		{"trailing line feed", "abc\n", 100, {0, 4}},
		{"CR and LF are two breaks", "a\r\nb", 100, {0, 2, 3}},
		{"the blank ends line one", "aaa bbb", 50, {0, 4}},
		{"blanks before a word", "aa  bbbb", 50, {0, 4}},
		{"over-long word, whole letters", "abcdefgh", 35, {0, 3, 6}},
		{"over-long word, whole characters", k_e_acute + k_e_acute + k_e_acute, 15, {0, 2, 4}},
		{"narrower than one character", k_e_acute + "x", 5, {0, 2}},
	};
	for (const case_t& c : cases)
	{
		ogle_string_host h(c.text, c.width);
		EXPECT_EQ(h.starts(), c.starts) << c.name;
		// Even the empty text has one line, hence a height of 10.
		EXPECT_EQ(h.height, 10.0f * (float)c.starts.size()) << c.name;
	}

	// A shrunk text leaves no stale starts.
	ogle_string_host h("aaa bbb ccc ddd", 50);
	EXPECT_EQ(h.starts(), (std::vector<int32_t>{0, 4, 8, 12}));
	// Changing the string directly bypasses the engine, so its line starts stay old until
	// Repaginate runs.
	h.text = "aaa";
	h.Repaginate();
	EXPECT_EQ(h.starts(), (std::vector<int32_t>{0}));
}

TEST(OgleEngine, KeysMoveAndEdit)
{
	const std::string two_byte = "a" + k_e_acute + "bcdefg"; // é at 1..3
	struct case_t
	{
		const char* name;
		std::string text;
		int sel_start, sel_end;
		// Codes are int so that bytes such as 0xc3 can be written plainly; they are cast to char
		// when sent.
		std::vector<std::pair<int, int>> keys; // code, shift
		std::string want_text, want_sel;
		// A caret counts as end-active. In the shift-End case, 4..5 shrinks to 4..4 and then grows
		// to 3..4 with the start active; End carries that end past the anchor at 4, giving 4..8
		// with the end active again.
		int want_active;
	} cases[] = {
		{"Left at 0 clamps", "abc", 0, 0, {{OGLE_key_left, 0}}, "abc", "0..0", 1},
		{"Right at the end clamps", "abc", 3, 3, {{OGLE_key_right, 0}}, "abc", "3..3", 1},
		{"Right over a 2-byte character", two_byte, 1, 1, {{OGLE_key_right, 0}}, two_byte, "3..3", 1},
		{"Backspace deletes both bytes", two_byte, 3, 3, {{OGLE_key_backspace, 0}}, "abcdefg", "1..1", 1},
		{"Delete deletes both bytes", two_byte, 1, 1, {{OGLE_key_delete, 0}}, "abcdefg", "1..1", 1},
		{"Backspace at 0, Delete at the end", "ab", 0, 0, {{OGLE_key_backspace, 0}, {OGLE_key_end, 0},
			{OGLE_key_delete, 0}}, "ab", "2..2", 1},
		{"shift-Right x2, shift-Left x3", "abcdefgh", 5, 5, {{29, 1}, {29, 1}, {28, 1}, {28, 1}, {28, 1}}, "abcdefgh",
			"4..5", 0},
		{"shift-End with the start active", "abcdefgh", 4, 5, {{28, 1}, {28, 1}, {OGLE_key_end, 1}}, "abcdefgh",
			"4..8", 1},
		{"shift-Home with the end active", "abcdefgh", 4, 5, {{OGLE_key_home, 1}}, "abcdefgh", "0..4", 0},
		{"Left collapses to the start", "abcdefgh", 2, 6, {{OGLE_key_left, 0}}, "abcdefgh", "2..2", 1},
		{"typing replaces the selection", "abcdefgh", 2, 6, {{'X', 0}}, "abXgh", "3..3", 1},
		{"Backspace deletes the selection", "abcdefgh", 2, 6, {{8, 0}}, "abgh", "2..2", 1},
		{"lone high bytes insert nothing", "ab", 1, 1, {{0xc3, 0}, {0xa9, 0}, {0xff, 0}}, "ab", "1..1", 1},
		{"NUL and control codes outside the key table are typed", "ab", 1, 1, {{0, 0}, {13, 0}, {9, 0}, {27, 0}},
			std::string("a\0\r\t\x1b", 5) + "b", "5..5", 1},
	};
	for (const case_t& c : cases)
	{
		ogle_string_host h(c.text);
		h.SetSelection(c.sel_start, c.sel_end);
		for (auto [code, shift] : c.keys)
			h.Key((char)code, shift);
		EXPECT_EQ(h.text, c.want_text) << c.name;
		EXPECT_EQ(h.sel(), c.want_sel) << c.name;
		EXPECT_EQ(h.active(), c.want_active) << c.name;
	}
}

// Key_MBCS takes the whole byte run or nothing. One malformed character leaves the text and the
// caret as they were.
TEST(OgleEngine, TypedCharactersMustBeCompleteUtf8)
{
	struct case_t
	{
		std::string bytes;
		bool inserted;
	} cases[] = {
		{k_e_acute, true},
		{"\xe2\x82\xac", true},        // euro sign
		{"\xf0\x9f\x98\x80", true},    // four bytes
		{"x", true},                   // one byte goes through Key
		{"\xc3", false},               // a lone lead byte
		{"\xc3(", false},              // a cut sequence
		{"\xc0\xaf", false},           // overlong
		{"\xed\xa0\x80", false},       // a surrogate
		{"\xc2\x85", true},            // a C1 control is still a character
		{std::string("a\0b", 3), true},
		{"a\x1b", true},
	};
	for (const case_t& c : cases)
	{
		// The caret sits between two marker characters, so a wrong position or a damaged neighbour
		// shows up in the comparison.
		ogle_string_host h("<>");
		h.SetSelection(1, 1);
		// The length is passed separately because one case holds a NUL in the middle, where a C
		// string would end.
		h.Key_MBCS((int)c.bytes.size(), c.bytes.data(), 0);
		EXPECT_EQ(h.text, c.inserted ? "<" + c.bytes + ">" : "<>") << testing::PrintToString(c.bytes);
		EXPECT_EQ(h.end(), c.inserted ? 1 + (int)c.bytes.size() : 1);
	}
}

TEST(OgleEngine, VerticalMovesKeepTheColumnUntilAnotherKey)
{
	// Lines start at 0, 7, 10, 17.
	ogle_string_host h("abcdef\nab\nabcdef\nabcdef");
	// ASSERT, because the offsets below mean nothing if the lines start elsewhere.
	ASSERT_EQ(h.starts(), (std::vector<int32_t>{0, 7, 10, 17}));
	h.SetSelection(5, 5);
	h.keys({OGLE_key_down});
	EXPECT_EQ(h.sel(), "9..9"); // the short line's end, before its break
	h.keys({OGLE_key_down});
	EXPECT_EQ(h.sel(), "15..15"); // back at column 5
	h.keys({OGLE_key_up, OGLE_key_left, OGLE_key_down});
	EXPECT_EQ(h.sel(), "11..11"); // Left forgot the column: 1 after moving from 8
	// From 11, which is column 1 of its line: 8, then 1, then no line is left and the caret goes
	// to the start of the text.
	h.keys({OGLE_key_up, OGLE_key_up, OGLE_key_up});
	EXPECT_EQ(h.sel(), "0..0"); // above the first line
	// Offset 20 is column 3 of the last line, so Down goes to the end of the text and not to a
	// column.
	h.SetSelection(20, 20);
	h.keys({OGLE_key_down});
	EXPECT_EQ(h.sel(), "23..23"); // below the last line

	// On a selection Up and Down only collapse it.
	h.SetSelection(2, 12);
	h.keys({OGLE_key_up});
	EXPECT_EQ(h.sel(), "2..2");
	h.SetSelection(2, 12);
	h.keys({OGLE_key_down});
	EXPECT_EQ(h.sel(), "12..12");
}

TEST(OgleEngine, PointsClicksAndDrags)
{
	ogle_string_host h("abc\ndefgh\nij"); // lines 0, 4, 10
	h.Click(25, 5, 0);
	EXPECT_EQ(h.sel(), "0..0"); // above the first line
	h.Click(5, -95, 0);
	EXPECT_EQ(h.sel(), "12..12"); // below the last line
	// y -15 lies in line two, which starts at 4, and x 22 covers two characters, so the caret
	// lands at 4 + 2.
	h.Click(22, -15, 0);
	EXPECT_EQ(h.sel(), "6..6");
	h.Click(500, -5, 0);
	EXPECT_EQ(h.sel(), "3..3"); // right of a line stays before its break
	h.Click(-50, -15, 0);
	EXPECT_EQ(h.sel(), "4..4"); // x is clamped to the left edge

	// Shift-clicks move one end of 2..8. Column 4 of line two is offset 8, so the first click
	// changes nothing.
	h.SetSelection(2, 8);
	h.Click(40, -15, 1);
	EXPECT_EQ(h.sel(), "2..8");
	h.Click(20, -15, 1); // inside: the end moves
	EXPECT_EQ(h.sel(), "2..6");
	EXPECT_EQ(h.active(), 1);
	h.Click(10, -5, 1); // before the start: the start moves
	EXPECT_EQ(h.sel(), "1..6");
	EXPECT_EQ(h.active(), 0);

	// A plain click at offset 2 sets the anchor that the three drags below keep.
	h.Click(20, -5, 0);
	h.Drag(30, -15);
	EXPECT_EQ(h.sel(), "2..7");
	h.Drag(0, -5); // crossing the anchor swaps the ends
	EXPECT_EQ(h.sel(), "0..2");
	EXPECT_EQ(h.active(), 0);
	h.Drag(10, -5); // now the start follows the pointer
	EXPECT_EQ(h.sel(), "1..2");
	EXPECT_EQ(h.active(), 0);
}

TEST(OgleEngine, SetSelectionAndScrolling)
{
	ogle_string_host h("0123456789");
	// The second argument is the active end, so passing 7 then 3 orders the range as 3..7 with the
	// start active.
	h.SetSelection(7, 3);
	EXPECT_EQ(h.sel(), "3..7");
	EXPECT_EQ(h.active(), 0);
	h.SetSelection(-99999, 99999);
	EXPECT_EQ(h.sel(), "0..10");

	// A view 50 wide scrolls only when the caret leaves it.
	h.visible[2] = 50;
	// Counting starts here, so scrolls from the calls above don't matter.
	h.scrolls = 0;
	h.SetSelection(3, 3);
	h.RevealSelection();
	EXPECT_EQ(h.scrolls, 0);
	h.keys({OGLE_key_end});
	EXPECT_EQ(h.scrolls, 1);
	EXPECT_EQ(h.visible[0], 50.0f); // caret x 100 at the right edge
	// Neither call may scroll: the caret stands at 100, on the view's right edge, then at 90, and
	// the view covers 50 to 100.
	h.RevealSelection();
	h.keys({OGLE_key_left});
	EXPECT_EQ(h.scrolls, 1);
	h.keys({OGLE_key_home});
	EXPECT_EQ(h.scrolls, 2);
	EXPECT_EQ(h.visible[0], 0.0f);
}

// Moving the active end line by line through a view two lines high keeps its whole line in view,
// whichever way it moves and whichever end is active.
TEST(OgleEngine, RevealKeepsTheMovingEndsLineInView)
{
	struct case_t
	{
		const char* name;
		int sel_start, sel_end;
		int key, shift;
		// The view is 20 high, so -30 shows the last two lines and 0 the first two.
		float view_top;
	} cases[] = {
		{"caret moving up from the bottom", 9, 9, OGLE_key_up, 0, -30},
		{"caret moving down from the top", 0, 0, OGLE_key_down, 0, 0},
		{"active start moving down from the top", 9, 0, OGLE_key_down, 1, 0},
		{"active end moving up from the bottom", 0, 9, OGLE_key_up, 1, -30},
	};
	for (const case_t& c : cases)
	{
		ogle_string_host h("a\nb\nc\nd\ne", 50); // lines 0, 2, 4, 6, 8
		h.visible[3] = c.view_top;
		h.visible[1] = c.view_top - 20;
		h.SetSelection(c.sel_start, c.sel_end);
		// Four presses take the moving end through all five lines.
		for (int press = 1; press <= 4; ++press)
		{
			h.Key((char)c.key, c.shift);
			const int p = h.active() ? h.end() : h.start();
			const float line_top = -10.0f * (float)(p / 2);
			EXPECT_LE(line_top, h.visible[3]) << c.name << ", press " << press;
			EXPECT_GE(line_top - 10.0f, h.visible[1]) << c.name << ", press " << press;
		}
	}
}

// Offsets behind the change move by the difference in length: inserting two characters at 1 takes
// the caret from 4 to 6. Ends inside deleted text fall back to its start. For the longer
// replacement, the start 5 stays and the end 6 grows by two to 8. The range 99 to -5 is put in
// order and clamped, so the whole text goes.
TEST(OgleEngine, ReplacingTextKeepsTheSelectionInside)
{
	struct case_t
	{
		const char* name;
		int sel_start, sel_end, from, to;
		std::string with, want_text, want_sel;
	} cases[] = {
		{"insert before the caret", 4, 4, 1, 1, "XY", "aXYbcdefgh", "6..6"},
		{"the end of a selection in the cut text", 2, 6, 4, 8, "", "abcd", "2..4"},
		{"the selection inside the cut text", 5, 7, 4, 8, "", "abcd", "4..4"},
		{"replaced by a longer text", 5, 6, 4, 8, "XYZWVU", "abcdXYZWVU", "5..8"},
		{"after the changed range", 7, 8, 1, 3, "", "adefgh", "5..6"},
		{"range out of order and outside", 3, 3, 99, -5, "", "", "0..0"},
	};
	for (const case_t& c : cases)
	{
		ogle_string_host h("abcdefgh");
		h.SetSelection(c.sel_start, c.sel_end);
		h.DoReplaceText(c.from, c.to, c.with.empty() ? nullptr : c.with.data(),
			c.with.empty() ? nullptr : c.with.data() + c.with.size());
		EXPECT_EQ(h.text, c.want_text) << c.name;
		EXPECT_EQ(h.sel(), c.want_sel) << c.name;
		// Drawing and editing once more makes the engine use its offsets on the new text, where
		// the host's checks catch one left outside.
		h.Draw(1);
		h.keys({OGLE_key_delete, OGLE_key_backspace});
	}
}

TEST(OgleEngine, TextThatIsNotUtf8IsWalkedByteByByte)
{
	// Stray continuation bytes, a cut sequence and a valid é: nothing is rewritten, every step
	// stays in the text.
	const std::string odd = "\x80\xbf" "a\xc3" "b" + k_e_acute + "\xe2\x82";
	ogle_string_host h(odd, 35);
	std::vector<int> stops;
	for (int i = 0; i < 12; ++i)
	{
		h.keys({OGLE_key_right});
		stops.push_back(h.end());
	}
	EXPECT_EQ(stops, (std::vector<int>{1, 2, 3, 4, 5, 7, 8, 9, 9, 9, 9, 9}));
	EXPECT_EQ(h.text, odd);
	// Width 35 wraps after three characters, so this checks that no line starts in the middle of
	// é.
	for (int s : h.starts())
		EXPECT_EQ(OGLE_utf8_char_start(odd.data(), (int)odd.size(), s), s);

	// Offset 6 lies inside é, so the selection and its band have to cope with an end within a
	// character.
	h.SetSelection(2, 6);
	h.Draw(1);
	// The first Left collapses to 2, the second moves to 1, and Backspace then removes the one
	// stray byte at 0.
	h.keys({OGLE_key_left, OGLE_key_left, OGLE_key_backspace});
	EXPECT_EQ(h.text, "\xbf" "a\xc3" "b" + k_e_acute + "\xe2\x82");
	// End has to reach the end of the whole text and not of the first wrapped line. The three
	// Backspaces then take the two stray bytes one at a time and é in one step.
	h.keys({OGLE_key_end, OGLE_key_backspace, OGLE_key_backspace, OGLE_key_backspace});
	EXPECT_EQ(h.text, "\xbf" "a\xc3" "b");
	h.Draw(1);
}

TEST(OgleEngine, Drawing)
{
	struct case_t
	{
		const char* name;
		std::string text;
		int sel_start, sel_end;
		std::vector<std::string> log;
	} cases[] = {
		{"empty text: caret at the left", "", 0, 0, {"text '' 0 -10", "caret 0 -10 0 0"}},
		{"caret on the empty last line", "abc\n", 4, 4, {"text 'abc\n' 0 -10", "text '' 0 -20", "caret 0 -20 0 -10"}},
		{"caret at a soft break draws on the next line", "aaa bbb", 4, 4,
			{"text 'aaa ' 0 -10", "text 'bbb' 0 -20", "caret 0 -20 0 -10"}},
		{"a band per line, to the right edge before a break", "abc\nde", 1, 5,
			{"band 10 -10 50 0", "band 0 -20 10 -10", "text 'abc\n' 0 -10", "text 'de' 0 -20"}},
		{"the last line's band stops at the text", "abc", 0, 3, {"band 0 -10 30 0", "text 'abc' 0 -10"}},
		{"a selection ending at a break stops at the break", "abc\nde", 1, 4,
			{"band 10 -10 40 0", "text 'abc\n' 0 -10", "text 'de' 0 -20"}},
		{"lines before the selection get no band", "abc\nde", 5, 6,
			{"band 10 -20 20 -10", "text 'abc\n' 0 -10", "text 'de' 0 -20"}},
	};
	for (const case_t& c : cases)
	{
		ogle_string_host h(c.text, 50);
		h.SetSelection(c.sel_start, c.sel_end);
		// For "abc\nde" with 1..5 selected, line one's band runs from 10 to the right edge at 50,
		// since the selection goes on past the break. Line two's band stops after one character,
		// at 10.
		h.Draw(1);
		EXPECT_EQ(h.log, c.log) << c.name;
	}

	// Only the visible lines are drawn, and no caret without draw_caret.
	ogle_string_host h("a\nb\nc\nd", 50);
	// The view from -10 down to -30 holds just the second and third lines.
	h.visible[3] = -10;
	h.visible[1] = -30;
	h.Draw(0);
	EXPECT_EQ(h.log, (std::vector<std::string>{"text 'b\n' 0 -20", "text 'c\n' 0 -30"}));
	// A caret above the visible lines is not drawn.
	h.log.clear();
	h.Draw(1);
	EXPECT_EQ(h.log, (std::vector<std::string>{"text 'b\n' 0 -20", "text 'c\n' 0 -30"}));
}

TEST(OgleEngine, Utf8Steps)
{
	struct case_t
	{
		std::string bytes;
		// Malformed, cut, overlong and surrogate sequences count as 1, so a walk over bad bytes
		// still moves forward.
		int len;
	} lengths[] = {
		{"a", 1}, {k_e_acute, 2}, {"\xe2\x82\xac", 3}, {"\xf0\x9f\x98\x80", 4}, {"\x80", 1}, {"\xc3", 1},
		{"\xc1\x81", 1}, {"\xe0\x80\x80", 1}, {"\xed\xa0\x80", 1}, {"\xf4\x90\x80\x80", 1}, {"\xe2\x82(", 1},
		{"\xff", 1},
	};
	for (const case_t& c : lengths)
		EXPECT_EQ(OGLE_utf8_char_len(c.bytes.data(), c.bytes.data() + c.bytes.size()), c.len)
			<< testing::PrintToString(c.bytes);

	const std::string t = "a\xe2\x82\xac\x80"; // a, euro (1..4), stray byte
	const int n = (int)t.size();
	EXPECT_EQ(OGLE_utf8_next_pos(t.data(), n, 1), 4);
	EXPECT_EQ(OGLE_utf8_next_pos(t.data(), n, 2), 4); // from inside a character
	EXPECT_EQ(OGLE_utf8_next_pos(t.data(), n, 5), 5);
	// Positions past the end come back as the end, just as negative ones come back as 0 below.
	EXPECT_EQ(OGLE_utf8_next_pos(t.data(), n, 99), 5);
	EXPECT_EQ(OGLE_utf8_prev_pos(t.data(), n, 5), 4);
	EXPECT_EQ(OGLE_utf8_prev_pos(t.data(), n, 4), 1);
	// From inside the euro sign, the step back lands on that sign's own start and not on the
	// character before it.
	EXPECT_EQ(OGLE_utf8_prev_pos(t.data(), n, 3), 1);
	EXPECT_EQ(OGLE_utf8_prev_pos(t.data(), n, 0), 0);
	EXPECT_EQ(OGLE_utf8_prev_pos(t.data(), n, -3), 0);
	EXPECT_EQ(OGLE_utf8_char_start(t.data(), n, 3), 1);
	EXPECT_EQ(OGLE_utf8_char_start(t.data(), n, 4), 4);
}

TEST(OgleEngine, FlatFaceKeepsTheReference)
{
	ogle_string_host h;
	// A second record built from the host's callback table, with the host's address as the
	// reference. It is separate from the record the host already has, so it needs its own
	// OGLE_Destroy.
	OGLE_Rec* rec = OGLE_Create(&h.callbacks_for_test(), &h);
	EXPECT_EQ(OGLE_GetRef(rec), &h);
	// Starts at -1 so that the 0 below proves the function wrote it. The end isn't wanted, and
	// null is accepted for it.
	int start = -1;
	OGLE_GetSelection(rec, &start, nullptr);
	EXPECT_EQ(start, 0);
	OGLE_Destroy(rec);
	OGLE_Destroy(nullptr);
}

} // namespace
