/*
 * Edits, lays out and draws text that the host owns, reaching it through the callback table in
 * OGLE_Rec. Input calls turn a key or a point into a byte offset, change the selection or hand the
 * host a replacement, then bring the active end into view. The line table is the state they share:
 * repaginate fills it, and drawing, hit testing and vertical moves read it, so a text change must
 * be followed by repaginate before any of them. Text pointers are fetched anew in each operation
 * because a replacement ends their validity. The OGLE class routes the same callbacks to virtual
 * methods, and the UTF-8 functions at the end give hosts ready character steps.
 */
#include "core/GUI/OGLE.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

struct text_t
{
	const char* begin;
	const char* end;
	int length;
};

// A null or reversed range from the host becomes an empty text with non-null pointers, so callers
// can do pointer arithmetic without checks. Lengths are cut at INT_MAX because offsets are ints.
text_t get_text(OGLE_Rec* r)
{
	const char* b = nullptr;
	const char* e = nullptr;
	r->callbacks.GetText(r, &b, &e);
	if (!b || !e || e < b)
		return {"", "", 0};
	const long n = e - b;
	return {b, b + std::min<long>(n, INT_MAX), (int)std::min<long>(n, INT_MAX)};
}

int clamp_to(int p, int length) { return std::clamp(p, 0, length); }

void clamp_selection(OGLE_Rec* r, int length)
{
	r->sel_start = clamp_to(r->sel_start, length);
	r->sel_end = clamp_to(r->sel_end, length);
	if (r->sel_end < r->sel_start)
	{
		// When the ends cross, the flag flips with the swap so that the same point goes on moving.
		// With 5..6 and the end active, moving the end to 2 gives 2..5 with the start active.
		std::swap(r->sel_start, r->sel_end);
		r->active_end ^= 1;
	}
}

// The host's steps, kept moving and inside the text whatever it answers.
int next_pos(OGLE_Rec* r, int p, int length)
{
	if (p >= length)
		return length;
	const int n = r->callbacks.MBCS_NextPos(r, p);
	// An answer that does not advance would stall a caller, so it is replaced by a step of one
	// byte.
	return n <= p ? p + 1 : std::min(n, length);
}

int prev_pos(OGLE_Rec* r, int p)
{
	if (p <= 0)
		return 0;
	const int n = r->callbacks.MBCS_PrevPos(r, p);
	return n >= p ? p - 1 : std::max(n, 0);
}

const char* next_char(OGLE_Rec* r, const text_t& t, const char* p)
{
	if (p >= t.end)
		return t.end;
	const char* n = r->callbacks.MBCS_Next(r, p);
	// layout_line loops on this step and ends only because it advances by at least one byte before
	// the text end.
	if (!n || n <= p)
		return p + 1;
	return std::min(n, t.end);
}

// An offset the host measured moved back to the start of its character.
int snap(OGLE_Rec* r, int p, int length)
{
	if (p <= 0 || p >= length)
		return clamp_to(p, length);
	// One step forward and one back lands on the start of the character around p. For a three-byte
	// character at 4..7 and p = 5, a host that steps by whole characters answers 7, then 4. If the
	// way back overshoots p, p itself is kept.
	const int s = prev_pos(r, next_pos(r, p, length));
	return s <= p ? s : p;
}

// An empty table counts as one line, so hit testing and vertical moves work before the first
// repaginate.
int line_count(const OGLE_Rec* r) { return std::max<int>(1, (int)r->line_starts.size()); }

// Entries past the table read as the text length; stale ones never point past the text.
int line_start(const OGLE_Rec* r, int i, int length)
{
	if (i <= 0)
		return 0;
	if (i >= (int)r->line_starts.size())
		return length;
	return clamp_to(r->line_starts[i], length);
}

int line_end(const OGLE_Rec* r, int i, int length)
{
	// The maximum keeps the end from falling before the start when stale entries are out of order.
	return std::max(line_start(r, i + 1, length), line_start(r, i, length));
}

// A caret at a soft break belongs to the following line.
int find_line(const OGLE_Rec* r, int p)
{
	const auto& ls = r->line_starts;
	if (ls.empty())
		return 0;
	const auto it = std::lower_bound(ls.begin(), ls.end(), p);
	if (it == ls.end())
		return (int)ls.size() - 1;
	const int i = (int)(it - ls.begin());
	return *it == p ? i : std::max(0, i - 1);
}

bool is_break(char c) { return c == '\r' || c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Empty ranges measure 0 without asking the host.
float measure(OGLE_Rec* r, const char* b, const char* e) { return e > b ? r->callbacks.MeasureString(r, b, e) : 0.0f; }

// The width from the line's start to p.
float x_in_line(OGLE_Rec* r, const text_t& t, int line, int p)
{
	const int s = line_start(r, line, t.length);
	return measure(r, t.begin + s, t.begin + std::max(s, clamp_to(p, t.length)));
}

// The end of a line's text without its hard break.
int line_end_without_break(const OGLE_Rec* r, const text_t& t, int line)
{
	const int s = line_start(r, line, t.length);
	int e = line_end(r, line, t.length);
	// One byte is enough, since layout_line ends a line right after a single break byte.
	if (e > s && is_break(t.begin[e - 1]))
		--e;
	return e;
}

// Bytes of the line that starts at p.
int layout_line(OGLE_Rec* r, const text_t& t, const char* p, float wrap)
{
	// Needs p before the text end; the result is then at least 1, which is what moves repaginate's
	// loop forward. Each round takes a run of blanks, then one word.
	int count = 0;
	float width = 0.0f;
	const char* q = p;
	for (;;)
	{
		const char* blanks = q;
		while (q < t.end && is_blank(*q))
			q = next_char(r, t, q);
		// Blanks are counted into the line before any width test, so they may hang past the wrap
		// width and cannot start a new line themselves. At 10 units a byte and a wrap of 50, "ab
		// cdef" reaches 30 after the blank; "cdef" would make 70, so the line is 3 bytes long.
		const float blank_width = measure(r, blanks, q);
		count += (int)(q - blanks);
		if (q == t.end)
			return count;
		if (is_break(*q))
			return count + 1;
		width += blank_width;

		const char* word_end = r->callbacks.WordBreak(r, q, t.end);
		// A word end outside the remaining text, or one that does not advance, is replaced by a
		// single character.
		if (!word_end || word_end <= q || word_end > t.end)
			word_end = next_char(r, t, q);
		const float word_width = measure(r, q, word_end);
		if (width + word_width > wrap)
		{
			if (count > 0)
				return count; // the blanks before it stay on this line
			// A word wider than the whole line: as many whole characters as fit, at least one,
			// so no line starts inside a character.
			const int fit = r->callbacks.FitStringFwd(r, q, word_end, wrap);
			const char* cut = next_char(r, t, q);
			// The fit is a byte count and may end inside a character. With three-byte characters
			// and a fit of 7, cut goes 3, 6, and stops because 9 is too far.
			while (cut < word_end)
			{
				const char* n = next_char(r, t, cut);
				if (n > word_end || n - q > fit)
					break;
				cut = n;
			}
			return (int)(cut - q);
		}
		count += (int)(word_end - q);
		width += word_width;
		q = word_end;
		if (q == t.end)
			return count;
	}
}

// Rebuilds the line table from the current text and the logical width, then reports the new
// height. It has to run before reveal, which reads both the table and the logical bounds.
void repaginate(OGLE_Rec* r)
{
	float logical[4] = {};
	r->callbacks.GetLogicalBounds(r, logical);
	const float wrap = logical[2] - logical[0];
	const text_t t = get_text(r);
	const float h = r->callbacks.GetLineHeight(r);

	auto& ls = r->line_starts;
	if (ls.empty())
		ls.push_back(0);
	ls[0] = 0;
	size_t lines = 1;
	for (int p = 0; p < t.length;)
	{
		p += layout_line(r, t, t.begin + p, wrap);
		// Reaching the text end adds no entry here; only a final break opens another line, below.
		if (p >= t.length)
			break;
		if (lines < ls.size())
			ls[lines] = p;
		else
			ls.push_back(p);
		++lines;
	}
	ls.resize(lines);
	// A text ending in a break gets an empty last line for the caret. "ab" plus a newline gives
	// the starts 0 and 3 and a height of two lines.
	if (t.length > 0 && is_break(t.end[-1]))
		ls.push_back(t.length);
	r->callbacks.SetLogicalHeight(r, (float)ls.size() * h);
}

void reveal(OGLE_Rec* r)
{
	float visible[4] = {}, logical[4] = {};
	r->callbacks.GetVisibleBounds(r, visible);
	r->callbacks.GetLogicalBounds(r, logical);
	const float h = r->callbacks.GetLineHeight(r);
	const text_t t = get_text(r);
	// The active end is the one to follow, as it is the one that shift-moves and drags change.
	const int point = clamp_to(r->active_end ? r->sel_end : r->sel_start, t.length);
	const int line = find_line(r, point);
	const float x = logical[0] + x_in_line(r, t, line, point);
	// The point's whole line comes into view. Testing only one edge of it (the bottom for the end,
	// the top for the start) would stop the view one line short whenever that end moves the
	// other way, so the caret would vanish from a scrolled box on Up.
	const float line_top = logical[3] - h * (float)line;
	const float line_bottom = line_top - h;

	// Offsets are the visible corner relative to the logical corner, the form ScrollTo takes. They
	// start from the present position, so an axis that already shows the point stays put.
	const float old_dx = visible[0] - logical[0], old_dy = visible[1] - logical[1];
	float dx = old_dx, dy = old_dy;
	if (x < visible[0])
		dx = x - logical[0];
	else if (x > visible[2])
		dx = x - logical[0] - (visible[2] - visible[0]);
	if (line_bottom < visible[1])
		dy = line_bottom - logical[1];
	else if (line_top > visible[3])
		dy = line_top - logical[1] - (visible[3] - visible[1]);
	// The host hears nothing when the point is already in view.
	if (dx != old_dx || dy != old_dy)
	{
		const float offsets[2] = {dx, dy};
		r->callbacks.ScrollTo(r, offsets);
	}
}

void replace_selection(OGLE_Rec* r, const char* b, int n)
{
	// Only the length of this text is used; its pointers may be dead once the host has replaced
	// the selection.
	const text_t t = get_text(r);
	clamp_selection(r, t.length);
	const int s = r->sel_start;
	r->callbacks.ReplaceText(r, s, r->sel_end, n > 0 ? b : nullptr, n > 0 ? b + n : nullptr);
	// The caret goes behind the inserted bytes, and the table must be rebuilt before reveal looks
	// up its line.
	r->sel_start = r->sel_end = s + n;
	r->active_end = 1;
	repaginate(r);
	reveal(r);
}

// The offset on the line above (-1) or below (+1) at the remembered column.
int vertical_target(OGLE_Rec* r, const text_t& t, int p, int direction)
{
	const int line = find_line(r, p);
	// The column is taken once, at the first Up or Down of a run, and kept by OGLE_Key until
	// another key clears it. Passing through a short line therefore does not lose the original
	// column.
	if (r->preferred_x == -1.0f)
		r->preferred_x = x_in_line(r, t, line, p);
	const int target = line + direction;
	// Up from the first line goes to the text start, and Down from the last line to the text end.
	if (target < 0)
		return 0;
	if (target >= line_count(r))
		return t.length;
	const int s = line_start(r, target, t.length);
	// The break is left out because an offset behind it already belongs to the following line.
	const int e = line_end_without_break(r, t, target);
	const int fit = r->callbacks.FitStringFwd(r, t.begin + s, t.begin + e, r->preferred_x);
	return snap(r, s + std::clamp(fit, 0, e - s), t.length);
}

int moved(OGLE_Rec* r, const text_t& t, int p, unsigned char key)
{
	// OGLE_Key sends only the six movement keys here, so the default case is Down.
	switch (key)
	{
	case OGLE_key_home: return 0;
	case OGLE_key_end: return t.length;
	case OGLE_key_left: return prev_pos(r, p);
	case OGLE_key_right: return next_pos(r, p, t.length);
	case OGLE_key_up: return vertical_target(r, t, p, -1);
	default: return vertical_target(r, t, p, +1);
	}
}

void move(OGLE_Rec* r, unsigned char key, int shift)
{
	const text_t t = get_text(r);
	clamp_selection(r, t.length);
	if (shift)
	{
		// Only the active end moves and the other stays as the anchor. They may cross; the clamp
		// at the end of this function puts them back in order.
		if (r->active_end)
			r->sel_end = moved(r, t, r->sel_end, key);
		else
			r->sel_start = moved(r, t, r->sel_start, key);
	}
	else if (r->sel_start < r->sel_end && key != OGLE_key_home && key != OGLE_key_end)
	{
		// Arrows on a selection only collapse it.
		if (key == OGLE_key_left || key == OGLE_key_up)
			r->sel_end = r->sel_start;
		else
			r->sel_start = r->sel_end;
	}
	else
		r->sel_start = r->sel_end = moved(r, t, r->sel_start, key);
	clamp_selection(r, t.length);
	reveal(r);
}

void erase(OGLE_Rec* r, bool forward)
{
	const text_t t = get_text(r);
	clamp_selection(r, t.length);
	int from = r->sel_start, to = r->sel_end;
	if (from == to)
	{
		// With no selection there is nothing before offset 0 or after the text end, so the host's
		// text is left untouched.
		if (forward ? to >= t.length : from <= 0)
		{
			r->active_end = 1;
			return;
		}
		// Without a selection the range grows by one whole character, as the host steps it.
		if (forward)
			to = next_pos(r, to, t.length);
		else
			from = prev_pos(r, from);
	}
	r->callbacks.ReplaceText(r, from, to, nullptr, nullptr);
	r->sel_start = r->sel_end = from;
	repaginate(r);
	reveal(r);
	r->active_end = 1;
}

// A printable character, encoded in a complete, valid sequence.
// Cut, overlong or surrogate sequences would leave the text invalid UTF-8.
bool is_valid_utf8(const char* b, const char* e)
{
	for (const char* p = b; p < e;)
	{
		// The length is 1 both for ASCII and for a byte that starts no valid sequence, so a length
		// of 1 on a byte from 0x80 up marks bad input.
		const int n = OGLE_utf8_char_len(p, e);
		if (n == 1 && (unsigned char)*p >= 0x80)
			return false;
		p += n;
	}
	return true;
}

int point_to_offset(OGLE_Rec* r, float x, float y)
{
	float logical[4] = {};
	r->callbacks.GetLogicalBounds(r, logical);
	const float h = r->callbacks.GetLineHeight(r);
	const text_t t = get_text(r);
	const double row = h > 0.0f ? std::floor((double)(logical[3] - y) / h) : 0.0;
	// Written as a negated test so that NaN is caught together with points above the text.
	if (!(row >= 0.0))
		return 0;
	// Compared before the cast, since converting a double beyond the int range is undefined.
	if (row >= line_count(r))
		return t.length;
	const int line = (int)row;
	// The upper bound is raised to the left edge if needed, as std::clamp requires ordered bounds.
	const float cx = std::clamp(x, logical[0], std::max(logical[0], logical[2]));
	const int s = line_start(r, line, t.length);
	// A point right of a hard break stays on its own line.
	const int e = line_end_without_break(r, t, line);
	const int fit = r->callbacks.FitStringFwd(r, t.begin + s, t.begin + e, cx - logical[0]);
	return snap(r, s + std::clamp(fit, 0, e - s), t.length);
}

int visible_line(double v, int lines)
{
	// std::clamp would pass NaN through, and casting NaN to int is undefined. Clamping while still
	// a double keeps huge rows out of the cast too.
	if (std::isnan(v))
		return 0;
	return (int)std::clamp(v, 0.0, (double)lines);
}

} // namespace

OGLE_Rec* OGLE_Create(const OGLE_Callbacks* callbacks, void* ref)
{
	auto* r = new OGLE_Rec{};
	// The table is copied, so the caller's struct need not outlive the record; ref is only stored
	// and remains the caller's. No callback runs here, and the line table stays empty until the
	// first repaginate.
	r->callbacks = *callbacks;
	r->ref = ref;
	return r;
}

void OGLE_Destroy(OGLE_Rec* rec) { delete rec; }

void* OGLE_GetRef(OGLE_Rec* rec) { return rec->ref; }

void OGLE_Repaginate(OGLE_Rec* rec) { repaginate(rec); }

void OGLE_RevealSelection(OGLE_Rec* rec) { reveal(rec); }

// Selection bands are drawn first, the text over them, and the caret last. An empty line table
// draws nothing.
void OGLE_Draw(OGLE_Rec* r, int draw_caret)
{
	float visible[4] = {}, logical[4] = {};
	r->callbacks.GetVisibleBounds(r, visible);
	r->callbacks.GetLogicalBounds(r, logical);
	const float h = r->callbacks.GetLineHeight(r);
	const text_t t = get_text(r);
	const int lines = (int)r->line_starts.size();
	int first = 0, last = lines;
	if (h > 0.0f)
	{
		first = visible_line(std::floor((double)(logical[3] - visible[3]) / h), lines);
		last = visible_line(std::ceil((double)(logical[3] - visible[1]) / h), lines);
	}
	auto band = [&](int i, float left, float right) {
		const float rect[4] = {left, logical[3] - (float)(i + 1) * h, right, logical[3] - (float)i * h};
		r->callbacks.DrawSelection(r, rect);
	};

	// Ends beyond the text (the host changed it behind our back) are never measured.
	const int s = clamp_to(std::min(r->sel_start, r->sel_end), t.length);
	const int e = clamp_to(std::max(r->sel_start, r->sel_end), t.length);
	if (s < e)
		for (int i = first; i < last; ++i)
		{
			const int ls = line_start(r, i, t.length), le = line_end(r, i, t.length);
			if (le <= s)
				continue;
			if (ls >= e)
				break;
			const float left = s > ls ? logical[0] + measure(r, t.begin + ls, t.begin + s) : logical[0];
			// Only a selection that goes on past the line's end runs to the right edge.
			const bool runs_on = e > le;
			const float right = runs_on ? logical[2] : logical[0] + measure(r, t.begin + ls, t.begin + e);
			band(i, left, right);
		}

	for (int i = first; i < last; ++i)
	{
		const int ls = line_start(r, i, t.length), le = line_end(r, i, t.length);
		r->callbacks.DrawString(r, t.begin + ls, t.begin + le, logical[0], logical[3] - (float)(i + 1) * h);
	}

	if (draw_caret && s == e)
		for (int i = first; i < last; ++i)
		{
			const int ls = line_start(r, i, t.length), le = line_end(r, i, t.length);
			if (ls > s)
				break;
			// The strict test hands a caret at a line's end to the following line. The last line
			// has no follower, so it also accepts the text end, which covers the empty line after
			// a final break.
			if (s < le || (i == lines - 1 && s == t.length))
			{
				const float x = logical[0] + measure(r, t.begin + ls, t.begin + s);
				band(i, x, x);
				break;
			}
		}
}

void OGLE_Key(OGLE_Rec* r, char key, int shift)
{
	// A plain char may be signed, and bytes above 127 would then compare as negative.
	const auto k = (unsigned char)key;
	if (k != OGLE_key_up && k != OGLE_key_down)
		r->preferred_x = -1.0f;
	switch (k)
	{
	case OGLE_key_home:
	case OGLE_key_end:
	case OGLE_key_left:
	case OGLE_key_right:
	case OGLE_key_up:
	case OGLE_key_down: move(r, k, shift); return;
	case OGLE_key_backspace: erase(r, false); return;
	case OGLE_key_delete: erase(r, true); return;
	default:
		// A lone byte above 127 is no character: it would leave the text invalid UTF-8.
		if (k > 127)
			return;
		// The address of the parameter serves as a one-byte text; it is valid for the whole call.
		replace_selection(r, &key, 1);
	}
}

void OGLE_Key_MBCS(OGLE_Rec* r, int length, const char* bytes, int shift)
{
	if (!bytes || length <= 0)
		return;
	// Single bytes go through OGLE_Key so that control codes act: one byte of value 8 erases
	// instead of being inserted. Longer input is text and ignores shift.
	if (length == 1)
	{
		OGLE_Key(r, bytes[0], shift);
		return;
	}
	if (!is_valid_utf8(bytes, bytes + length))
		return;
	r->preferred_x = -1.0f;
	replace_selection(r, bytes, length);
}

void OGLE_Click(OGLE_Rec* r, float x, float y, int extend)
{
	r->preferred_x = -1.0f;
	const int p = point_to_offset(r, x, y);
	// The selection is brought inside the current text before p is compared with it.
	clamp_selection(r, get_text(r).length);
	if (!extend)
	{
		r->sel_start = r->sel_end = p;
		r->active_end = 1;
	}
	else if (p < r->sel_start)
	{
		r->sel_start = p;
		r->active_end = 0;
	}
	else
	{
		r->sel_end = p;
		r->active_end = 1;
	}
	clamp_selection(r, get_text(r).length);
	reveal(r);
}

void OGLE_Drag(OGLE_Rec* r, float x, float y)
{
	r->preferred_x = -1.0f;
	const int p = point_to_offset(r, x, y);
	if (r->active_end)
		r->sel_end = p;
	else
		r->sel_start = p;
	// The swap inside keeps the anchor through a reversal. After a click at 5, dragging to 2 gives
	// 2..5 with the start active, and dragging on to 8 gives 5..8 with the end active.
	clamp_selection(r, get_text(r).length);
	reveal(r);
}

void OGLE_ReplaceText(OGLE_Rec* r, int from, int to, const char* begin, const char* end)
{
	const int old_length = get_text(r).length;
	from = clamp_to(from, old_length);
	to = clamp_to(to, old_length);
	if (to < from)
		std::swap(from, to);
	const int n = begin && end && end > begin ? (int)std::min<long>(end - begin, INT_MAX) : 0;
	// The selection is shifted before the host changes the text, clamped to the new text
	// afterwards, and the lines are rebuilt last. The view is not scrolled.
	const int delta = n - (to - from);
	// The selection starts inside the replaced range. For 4..5 with [2, 6) deleted, delta is -4
	// and the end falls to 1, before the start, so both collapse to 2.
	if (r->sel_start >= from && r->sel_start < to)
	{
		r->sel_end += delta;
		if (r->sel_end < r->sel_start)
			r->sel_start = r->sel_end = std::max(r->sel_start + delta, from);
	}
	else if (r->sel_start >= to)
	{
		r->sel_start += delta;
		r->sel_end += delta;
	}
	r->callbacks.ReplaceText(r, from, to, n > 0 ? begin : nullptr, n > 0 ? begin + n : nullptr);
	// A selection that began before the change may have ended inside text that is gone.
	clamp_selection(r, get_text(r).length);
	repaginate(r);
}

void OGLE_GetSelection(OGLE_Rec* r, int* start, int* end)
{
	if (start)
		*start = r->sel_start;
	if (end)
		*end = r->sel_end;
}

void OGLE_SetSelection(OGLE_Rec* r, int start, int end)
{
	r->sel_start = start;
	r->sel_end = end;
	if (end < start)
	{
		std::swap(r->sel_start, r->sel_end);
		r->active_end ^= 1;
	}
	const int length = get_text(r).length;
	// Both ends meet the same bounds, so clamping cannot undo the order set above.
	r->sel_start = clamp_to(r->sel_start, length);
	r->sel_end = clamp_to(r->sel_end, length);
}

// ---- the class face ----

namespace {

// Valid because the constructor passes its this pointer as an OGLE*, the same type that is cast
// back to here.
OGLE* host(OGLE_Rec* r) { return static_cast<OGLE*>(OGLE_GetRef(r)); }

// The entries are matched to the fields of OGLE_Callbacks by position. Several neighbours share a
// signature, such as the two FitString and the two Bounds calls, so a wrong order would still
// compile.
const OGLE_Callbacks k_forwarding = {
	[](OGLE_Rec* r, float out[4]) { host(r)->GetVisibleBounds(out); },
	[](OGLE_Rec* r, float out[4]) { host(r)->GetLogicalBounds(out); },
	[](OGLE_Rec* r, float height) { host(r)->SetLogicalHeight(height); },
	[](OGLE_Rec* r, const float offsets[2]) { host(r)->ScrollTo(offsets); },
	[](OGLE_Rec* r, const char** b, const char** e) { host(r)->GetText(b, e); },
	[](OGLE_Rec* r, int from, int to, const char* b, const char* e) { host(r)->ReplaceText(from, to, b, e); },
	[](OGLE_Rec* r) { return host(r)->GetLineHeight(); },
	[](OGLE_Rec* r, const char* b, const char* e) { return host(r)->MeasureString(b, e); },
	[](OGLE_Rec* r, const char* b, const char* e, float w) { return host(r)->FitStringFwd(b, e, w); },
	[](OGLE_Rec* r, const char* b, const char* e, float w) { return host(r)->FitStringRev(b, e, w); },
	[](OGLE_Rec* r, const char* b, const char* e, float x, float y) { host(r)->DrawString(b, e, x, y); },
	[](OGLE_Rec* r, const float rect[4]) { host(r)->DrawSelection(rect); },
	[](OGLE_Rec* r, const char* b, const char* e) { return host(r)->WordBreak(b, e); },
	[](OGLE_Rec* r, const char* p) { return host(r)->MBCS_Next(p); },
	[](OGLE_Rec* r, int offset) { return host(r)->MBCS_NextPos(offset); },
	[](OGLE_Rec* r, int offset) { return host(r)->MBCS_PrevPos(offset); },
};

} // namespace

// The derived host is not built yet at this point, which is fine only as long as OGLE_Create
// stores the pointer and calls nothing through it.
OGLE::OGLE() : m_rec(OGLE_Create(&k_forwarding, this)) {}

OGLE::~OGLE() { OGLE_Destroy(m_rec); }

// ---- UTF-8 steps ----

int OGLE_utf8_char_len(const char* p, const char* end)
{
	// 0 is returned only at the end; before it the result is at least 1, so loops that add it make
	// progress.
	if (p >= end)
		return 0;
	const auto c = (unsigned char)p[0];
	int n = 1;
	unsigned lo = 0x80, hi = 0xbf; // allowed range of the second byte
	// 0xc0 and 0xc1 could only begin overlong forms, so they fall through to the single-byte case
	// with stray continuation bytes and everything above 0xf4.
	if (c >= 0xc2 && c <= 0xdf)
		n = 2;
	else if (c >= 0xe0 && c <= 0xef)
	{
		n = 3;
		if (c == 0xe0)
			lo = 0xa0; // overlong
		else if (c == 0xed)
			hi = 0x9f; // surrogates
	}
	else if (c >= 0xf0 && c <= 0xf4)
	{
		n = 4;
		if (c == 0xf0)
			lo = 0x90;
		else if (c == 0xf4)
			hi = 0x8f; // above U+10FFFF
	}
	else
		return 1;
	if (end - p < n)
		return 1;
	const auto second = (unsigned char)p[1];
	if (second < lo || second > hi)
		return 1;
	for (int i = 2; i < n; ++i)
		if (((unsigned char)p[i] & 0xc0) != 0x80)
			return 1;
	return n;
}

int OGLE_utf8_char_start(const char* text, int length, int offset)
{
	if (offset <= 0)
		return 0;
	if (offset >= length)
		return length;
	// Only a valid sequence that reaches over the offset holds it.
	for (int back = 1; back <= 3 && offset - back >= 0; ++back)
	{
		const int s = offset - back;
		// For E2 82 AC at offsets 4 to 6 and offset 6, one step back finds a continuation byte of
		// length 1; two steps back finds a length of 3, which reaches over the offset, so 4 is
		// returned.
		if (OGLE_utf8_char_len(text + s, text + length) > back)
			return s;
		// A byte that is not a continuation cannot lie inside an earlier sequence, so looking
		// further back is pointless.
		if (((unsigned char)text[s] & 0xc0) != 0x80)
			break;
	}
	return offset;
}

int OGLE_utf8_next_pos(const char* text, int length, int offset)
{
	if (offset >= length)
		return std::max(length, 0);
	// From inside a character the step goes to that character's end, not a full character further.
	const int s = OGLE_utf8_char_start(text, length, std::max(offset, 0));
	return std::min(length, s + OGLE_utf8_char_len(text + s, text + length));
}

int OGLE_utf8_prev_pos(const char* text, int length, int offset)
{
	if (offset <= 0)
		return 0;
	offset = std::min(offset, length);
	// From inside a character the step back stops at its own start.
	const int s = OGLE_utf8_char_start(text, length, offset);
	if (s < offset)
		return s;
	// The character that ends at the offset: a valid sequence of exactly that many bytes.
	for (int back = 2; back <= 4 && offset - back >= 0; ++back)
		if (OGLE_utf8_char_len(text + offset - back, text + length) == back)
			return offset - back;
	// ASCII and bytes outside any valid sequence are stepped one at a time.
	return offset - 1;
}
