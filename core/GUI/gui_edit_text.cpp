/*
 * Runs a text field on top of a text-editing engine: the widget owns the working copy m_text,
 * feeds keys and clicks to the engine, and answers its requests to measure, edit, scroll and draw.
 * Text is read from the provider while the field is unfocused and written back on Tab or focus
 * loss, or after handled keys when live edit is on. Selection offsets count bytes of m_text, so
 * they are clamped again whenever the text may have changed under them.
 */
#include "core/GUI/gui_edit_text.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_callbacks.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_lines.h"
#include "core/types/hl_string.h"
#include "core/types/ytim_state.h"
#include "core/ui/win_desktop.h"
#include "core/ui/yqlm_vk.h"

namespace {

enum : int
{
	k_vk_back = 8,
	k_vk_tab = 9,
	k_vk_return = 13,
	k_vk_escape = 27,
	k_vk_end = 35,
	k_vk_home = 36,
	k_vk_left = 37,
	k_vk_right = 39,
	k_vk_delete = 46,
	k_vk_a = 65,
	k_vk_c = 67,
	k_vk_v = 86,
	k_vk_x = 88,
	k_vk_enter = 187,
};

constexpr int k_flag_shift = 1, k_flag_control = 4, k_flag_up = 16;
constexpr int k_cursor_default = 0, k_cursor_text = 25;

bool edit_is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char8_t* as_u8(const char* p) { return reinterpret_cast<const char8_t*>(p); }

void replace_all(std::string& s, const std::string& from, const std::string& to)
{
	// The search resumes after the inserted text, so a replacement is not scanned again. The
	// pattern must not be empty, since it would match at every position and the loop would not
	// end.
	for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
		s.replace(at, from.size(), to);
}

} // namespace

float gui_get_carrot_alpha()
{
	// The low bit of the doubled clock flips every half unit of real_time: 3.2 gives 6 and a
	// hidden caret, 3.6 gives 7 and a visible one.
	return ((long long)(2.0 * ytim_clock().real_time) & 1) ? 1.0f : 0.0f;
}

gui_edit_text::gui_edit_text(int id, gui_text_provider* provider, OGL_font* font, gui_widget* parent, int live_edit,
	gui_edit_scroll_mode mode, int min_width, int padding, const std::string& background_image,
	const UTL_postcard& on_enter)
	: gui_widget(id, parent, 0), m_provider(provider), m_background_image(background_image), m_on_enter(on_enter),
	  m_scroll_mode(mode), m_font(font), m_min_width(min_width), m_live_edit(live_edit), m_padding(padding)
{
	std::string initial;
	if (m_provider)
		m_provider->get_text(id, initial);
	if (!initial.empty())
		DoReplaceText(0, 0, initial.data(), initial.data() + initial.size());
	if (m_provider)
		m_provider->text_subscribe(id, this, 0, 0);
	set_key_filter_mask(8191);
}

gui_edit_text::~gui_edit_text()
{
	// Leaving the chain tells the focus it is lost; a dying field writes nothing back, its
	// provider may be going away with it.
	m_dying = true;
	cut_out_of_focus_chain();
}

void gui_edit_text::set_keyboard_filter(gui_edit_text_key_filter filter)
{
	// Each filter is the constructor's mask 8191 with bits cleared: 512 for no symbols; 128, 256
	// and 512 for alphanumeric. Any other value restores the full mask.
	set_key_filter_mask(filter == edit_filter_no_symbols ? 7679 : filter == edit_filter_alphanumeric ? 7295 : 8191);
}

std::string gui_edit_text::debug_name()
{
	return m_debug_identifier.empty() ? m_text : m_debug_identifier + ": " + m_text;
}

bool gui_edit_text::is_focused() const { return get_command_focus() == this; }

// ---- provider ----

void gui_edit_text::clamp_selection()
{
	int s = 0, e = 0;
	GetSelection(&s, &e);
	SetSelection(s, e);
}

void gui_edit_text::replace_working_copy(const std::string& text)
{
	// Equal text is not replaced, so the reload after each live-edit key does not rewrite the
	// whole field.
	if (text != m_text)
		DoReplaceText(0, (int)m_text.size(), text.data(), text.data() + text.size());
	clamp_selection();
}

void gui_edit_text::reload_from_provider()
{
	if (!m_provider)
		return;
	std::string value;
	m_provider->get_text(get_id(), value);
	replace_working_copy(value);
}

void gui_edit_text::commit()
{
	// The result of set_text is dropped; live edit finds out what the provider kept by reloading
	// right after.
	if (m_provider)
		m_provider->set_text(get_id(), m_text);
}

void gui_edit_text::ReceiveMessage(long, long)
{
	// The notice does not reload the text, because a focused field may hold typing not yet
	// committed. An unfocused field picks up the new value at its next draw.
	clamp_selection();
	Repaginate();
}

// ---- focus ----

bool gui_edit_text::can_take_focus()
{
	if (!m_provider || !m_provider->can_edit(get_id()))
		return false;
	// Asked also while focused (focus searches): reloading then would throw away typing that is
	// not committed yet.
	if (!is_focused())
		reload_from_provider();
	return true;
}

void gui_edit_text::will_lose_focus()
{
	if (!m_dying && !m_live_edit)
		commit();
}

void gui_edit_text::handle_escape()
{
	// The reload must come first: giving up focus commits the working copy, so the abandoned
	// typing would otherwise be saved. Under live edit the earlier keys are already stored and
	// stay.
	reload_from_provider();
	give_up_focus();
}

void gui_edit_text::handle_enter()
{
	if (!is_focused())
	{
		try_take_focus();
		return;
	}
	// Focus goes before the postcard is sent, so a single-line field has committed by the time the
	// receiver reads the provider. The other modes keep focus, and Enter inserts no line break in
	// them.
	if (m_scroll_mode == edit_scroll_single_line)
		give_up_focus();
	m_on_enter.send();
}

// ---- keys ----

bool gui_edit_text::clipboard_put(const std::string& text) { return WIN_clipboard_put_text(text.c_str()); }
bool gui_edit_text::clipboard_get(std::string& out) { return WIN_clipboard_get_text(out); }
bool gui_edit_text::shift_is_down() { return WIN_has_shiftkey(); }

void gui_edit_text::paste()
{
	std::string pasted;
	if (!clipboard_get(pasted))
		return;
	if (m_scroll_mode == edit_scroll_single_line)
	{
		// The pair is replaced first, so a Windows line break becomes one space instead of two.
		replace_all(pasted, "\r\n", " ");
		replace_all(pasted, "\r", " ");
		replace_all(pasted, "\n", " ");
	}
	int s = 0, e = 0;
	GetSelection(&s, &e);
	ReplaceText(s, e, pasted.data(), pasted.data() + pasted.size());
	// ReplaceText changes only m_text, so the caret and the layout are brought up to date here.
	// Pasting four bytes over the selection 2 to 5 leaves the caret at 6.
	const int caret = s + (int)pasted.size();
	SetSelection(caret, caret);
	Repaginate();
	RevealSelection();
}

bool gui_edit_text::handle_keyboard_input(int char_code, int virtual_key, int flags)
{
	if (flags & k_flag_up)
		return true;
	const int shift = (flags & k_flag_shift) ? 1 : 0;
	const bool control = (flags & k_flag_control) != 0;
	// Cut and copy pass these offsets to substr, which throws when the start lies beyond the text.
	clamp_selection();
	int s = 0, e = 0;
	GetSelection(&s, &e);

	if (virtual_key == k_vk_tab)
	{
		// Tab is reported as unhandled so the caller can act on it, and it skips the live-edit
		// write at the end. A field without live edit therefore saves here.
		if (!m_live_edit)
			commit();
		return false;
	}
	bool typing = false;
	if (control && virtual_key == k_vk_x)
	{
		// The cut text goes only once the clipboard holds it: a clipboard that took nothing
		// would otherwise lose it.
		if (s == e)
			typing = true;
		else if (clipboard_put(m_text.substr(s, e - s)))
			Key(OGLE_key_backspace, 0);
	}
	else if (control && virtual_key == k_vk_c)
	{
		if (s != e)
			clipboard_put(m_text.substr(s, e - s));
	}
	else if (control && virtual_key == k_vk_v)
		paste();
	else if (control && virtual_key == k_vk_a)
		SetSelection(-99999, 99999);
	else
	{
		switch (virtual_key)
		{
		case k_vk_back: Key(OGLE_key_backspace, shift); break;
		case k_vk_delete: Key(OGLE_key_delete, shift); break;
		case k_vk_home: Key(OGLE_key_home, shift); break;
		case k_vk_end: Key(OGLE_key_end, shift); break;
		case k_vk_left: Key(OGLE_key_left, shift); break;
		case k_vk_right: Key(OGLE_key_right, shift); break;
		case k_vk_return:
		case k_vk_enter: handle_enter(); break;
		case k_vk_escape: handle_escape(); break;
		default: typing = true; break;
		}
	}
	if (typing)
	{
		// Control codes and keys without a character are swallowed here, before the live-edit
		// write.
		if (char_code < 32)
			return true;
		char8_t bytes[4];
		// A character goes to the engine as one whole UTF-8 sequence; code 233, for instance, is
		// passed as two bytes in a single call.
		const int n = UTF8_encode((char32_t)char_code, bytes);
		if (n > 0)
			Key_MBCS(n, reinterpret_cast<const char*>(bytes), shift);
	}
	if (m_live_edit && m_provider)
	{
		// Reading the value straight back makes the field show what the provider stored, even if
		// that differs from what was typed.
		commit();
		reload_from_provider();
	}
	return true;
}

// ---- mouse ----

gui_event_result gui_edit_text::click_down(float x, float y, int, int clicks)
{
	// Exactly two clicks select everything, using the same out-of-range ends as Ctrl+A; any other
	// count places the caret, or extends the selection with Shift.
	if (clicks == 2)
		SetSelection(-99999, 99999);
	else
		Click(x, y, shift_is_down() ? 1 : 0);
	try_take_focus();
	return gui_ate_it;
}

gui_event_result gui_edit_text::click_drag(float x, float y, int)
{
	Drag(x, y);
	return gui_ate_it;
}

gui_event_result gui_edit_text::cursor_adjust(float, float, mouse_cursor_type* cursor)
{
	if (!is_hovered())
		return gui_pass_it_up;
	*cursor = (mouse_cursor_type)(is_focused() ? k_cursor_text : k_cursor_default);
	return gui_ate_it;
}

// ---- engine host ----

void gui_edit_text::GetVisibleBounds(float out[4])
{
	int v[4] = {};
	if (!get_visible_bounds(v))
		std::fill(v, v + 4, 0);
	out[0] = (float)(v[0] + m_padding);
	out[1] = (float)(v[1] + m_padding);
	out[2] = (float)(v[2] - m_padding);
	out[3] = (float)(v[3] - m_padding);
}

void gui_edit_text::GetLogicalBounds(float out[4])
{
	int b[4];
	get_bounds(b);
	switch (m_scroll_mode)
	{
	case edit_scroll_single_line:
		// Scrolling moves the text's left edge: a box at 100 with padding 4 and scroll 30 starts
		// its text at 74. The far right edge leaves a long line room to run on without wrapping.
		out[0] = (float)(b[0] + m_padding - m_scroll_x);
		out[1] = (float)(b[1] + m_padding);
		out[2] = (float)(b[0] + 9999);
		out[3] = m_font ? m_font->aligned_y_for_box((float)b[1], (float)b[3]) + m_font->get_line_ascent()
						: (float)(b[3] - m_padding);
		break;
	case edit_scroll_fit_height: GetVisibleBounds(out); break;
	case edit_scroll_in_parent:
		out[0] = (float)(b[0] + m_padding);
		out[1] = (float)(b[1] + m_padding);
		out[2] = (float)(b[2] - m_padding);
		out[3] = (float)(b[3] - m_padding);
		break;
	default: break;
	}
}

void gui_edit_text::SetLogicalHeight(float height)
{
	// Only a new whole-number height asks for a repack: 40.2 after 40.0 changes nothing. Without
	// this test, repeated reports of one height would each trigger a repack.
	if ((int)std::floor(height) == m_logical_height)
		return;
	m_logical_height = (int)height;
	inval_repack(gui_repack_min_height);
}

void gui_edit_text::ScrollTo(const float offsets[2])
{
	if (m_scroll_mode == edit_scroll_single_line)
		m_scroll_x = (int)offsets[0];
	else if (m_scroll_mode == edit_scroll_in_parent && get_parent())
	{
		float logical[4], visible[4];
		GetLogicalBounds(logical);
		GetVisibleBounds(visible);
		// The vertical offset is turned round to count from the other end of the overflow. Text
		// 300 high in a view of 100 has 200 hidden, so an offset of 50 is passed on as 150.
		get_parent()->scroll_to(offsets[0], ((logical[3] - logical[1]) - (visible[3] - visible[1])) - offsets[1]);
	}
}

void gui_edit_text::GetText(const char** begin, const char** end)
{
	*begin = m_text.data();
	*end = m_text.data() + m_text.size();
}

void gui_edit_text::ReplaceText(int from, int to, const char* begin, const char* end)
{
	const int n = (int)m_text.size();
	// Any range is accepted: the start is pulled into the text and the end is never before the
	// start. In a text of 5 bytes, 4 to 2 becomes an insertion at 4.
	from = std::clamp(from, 0, n);
	to = std::clamp(to, from, n);
	if (begin == end)
		m_text.erase((size_t)from, (size_t)(to - from));
	else
		m_text.replace((size_t)from, (size_t)(to - from), begin, (size_t)(end - begin));
}

float gui_edit_text::GetLineHeight() { return m_font ? m_font->get_line_height() : 1.0f; }

float gui_edit_text::MeasureString(const char* begin, const char* end)
{
	if (!m_font || begin == end)
		return 0.0f;
	return m_font->measure_range(as_u8(begin), as_u8(end));
}

int gui_edit_text::FitStringFwd(const char* begin, const char* end, float width)
{
	if (!m_font || begin == end)
		return 0;
	return (int)(m_font->fit_forward(as_u8(begin), as_u8(end), width, false) - as_u8(begin));
}

int gui_edit_text::FitStringRev(const char* begin, const char* end, float width)
{
	if (!m_font || begin == end)
		return 0;
	// The count is in bytes from the end, unlike FitStringFwd: if the fitting tail starts at byte
	// 7 of 10, the result is 3.
	return (int)(as_u8(end) - m_font->fit_reverse(as_u8(begin), as_u8(end), width));
}

void gui_edit_text::DrawString(const char* begin, const char* end, float x, float y)
{
	if (!m_draw_context || !m_font)
		return;
	// The line's break bytes are no glyphs.
	while (end > begin && (end[-1] == '\n' || end[-1] == '\r'))
		--end;
	const float a = m_font->get_line_ascent(), d = m_font->get_line_descent();
	// Spare line height is split evenly above and below the glyphs. Height 20, ascent 12 and
	// descent 4 leave 4 spare, putting the baseline at y + 6.
	const float baseline = y + std::floor(d + 0.5f * (m_font->get_line_height() - a - d));
	m_draw_context->draw_string(0, m_font, m_drawing_focused ? m_active_text_color : m_inactive_text_color, -1, x,
		baseline, as_u8(begin), as_u8(end), 0.0f, 9999.0f, 0, 1.0f);
}

void gui_edit_text::DrawSelection(const float rect[4])
{
	if (!m_draw_context)
		return;
	// An unfocused single-line field shows neither caret nor selection; the other modes still draw
	// them.
	if (m_scroll_mode == edit_scroll_single_line && !m_drawing_focused)
		return;
	// A rectangle without width stands for the caret, which blinks through its alpha and is drawn
	// one unit wide.
	const bool caret = rect[0] == rect[2];
	const colr_class::rgba c =
		caret ? colr.resolve(m_cursor_color, gui_get_carrot_alpha()) : colr.resolve(m_highlight_bg_color, 1.0f);
	m_draw_context->set_color(1.0f, 1.0f, 1.0f, 1.0f);
	OGL_lines<OGL_stream_traits_draw_context> quad(m_draw_context);
	quad.color[0] = c.r;
	quad.color[1] = c.g;
	quad.color[2] = c.b;
	quad.color[3] = c.a;
	float left = rect[0];
	if (caret)
	{
		// A caret revealed at the right edge would lie just outside the clip: keep it inside.
		float visible[4];
		GetVisibleBounds(visible);
		left = std::max(visible[0], std::min(left, visible[2] - 1.0f));
	}
	OGL_rect(quad, left, rect[1], caret ? left + 1.0f : rect[2], rect[3], 1);
}

const char* gui_edit_text::WordBreak(const char* begin, const char* end)
{
	// Leading blanks are skipped before the word, so "  cat dog" breaks at offset 5, just after
	// "cat". Bytes of multi-byte characters count as word bytes.
	const char* p = begin;
	while (p < end && edit_is_space(*p))
		++p;
	while (p < end && !edit_is_space(*p))
		++p;
	return p;
}

const char* gui_edit_text::MBCS_Next(const char* p)
{
	const int n = (int)m_text.size();
	// The pointer must lie in the current m_text, since its offset is taken from there. At the end
	// the result is one past it, as in MBCS_NextPos; MBCS_PrevPos answers -1 at the start.
	const int at = (int)(p - m_text.data());
	if (at >= n)
		return p + 1;
	return m_text.data() + OGLE_utf8_next_pos(m_text.data(), n, at);
}

int gui_edit_text::MBCS_NextPos(int offset)
{
	const int n = (int)m_text.size();
	return offset >= n ? offset + 1 : OGLE_utf8_next_pos(m_text.data(), n, offset);
}

int gui_edit_text::MBCS_PrevPos(int offset)
{
	return offset <= 0 ? -1 : OGLE_utf8_prev_pos(m_text.data(), (int)m_text.size(), offset);
}

// ---- drawing ----

void gui_edit_text::draw_box_background(OGL_draw_context* ctx, const int* bounds, bool)
{
	std::string name = m_background_image;
	if (m_provider && !m_provider->can_edit(get_id()))
	{
		// A field that can't be edited uses a sibling image: "field.png" becomes
		// "field-disabled.png".
		std::string base, ext;
		split_extension(m_background_image, base, ext);
		name = base + "-disabled." + ext;
	}
	gui_plot_resource(ctx, name, bounds[0], bounds[1], bounds[2], bounds[3], 0, 0, 1, 2, 3, 3, 0, 51, 1.0f, 0);
}

void gui_edit_text::draw(OGL_draw_context* ctx, const int* bounds, const int*)
{
	Repaginate();
	const int width = bounds[2] - bounds[0], height = bounds[3] - bounds[1];
	// Wrapping in this mode depends on the width, so a changed width calls for another layout
	// before drawing.
	if (m_scroll_mode == edit_scroll_fit_height && width != m_laid_out_width)
	{
		m_laid_out_width = width;
		Repaginate();
	}
	const bool focused = is_focused();
	// A focused field is not reloaded, which would wipe out uncommitted typing on the next frame.
	if (!focused)
		reload_from_provider();
	draw_box_background(ctx, bounds, focused);

	const float min_text = m_font ? m_font->get_minimum_height_for_aligned_text() : 0.0f;
	const int area_w = width - 2 * m_padding;
	// The clip is kept at least one padding plus the font's minimum high, so a low box does not
	// cut its text. Height 24, padding 4 and minimum 18 give 22, not 16.
	const int area_h = (int)std::ceil(std::max((float)(height - 2 * m_padding), (float)m_padding + min_text));
	if (area_w > 0 && area_h > 0)
	{
		// The text area: the box inset by the padding on every side. Starting it at the bounds'
		// bottom would shift it down by the padding and clip the top of the centred text.
		OGL_nest_scissors_dc clip(ctx, (float)(bounds[0] + m_padding), (float)(bounds[1] + m_padding), (float)area_w,
			(float)area_h);
		// DrawString and DrawSelection take the context from this member and draw nothing when it
		// is null, so it is set only for the duration of Draw.
		m_draw_context = ctx;
		m_drawing_focused = focused;
		Draw(focused ? 1 : 0);
		m_draw_context = nullptr;
	}

	if (!m_placeholder.empty() && m_text.empty() && !focused && m_font)
	{
		float logical[4];
		GetLogicalBounds(logical);
		const std::string shown = gui_truncate_text_to_fit(m_placeholder, m_font, (float)width);
		ctx->draw_string(1, m_font, m_placeholder_color, m_placeholder_color, logical[0],
			m_font->aligned_y_for_box(logical[1], logical[3]) + 1.0f, shown, 0.0f, (float)width, 0, 1.0f);
	}
	draw_decorators(ctx, bounds, focused);
	if (focused && has_focus_res())
		gui_force_draw_focus(ctx, this, get_focus_res());
}

// ---- size ----

int gui_edit_text::cell_height()
{
	if (m_background_image.empty())
		return 0;
	res_info_t* r = fetch_resource(m_background_image, 1, 2, 1, 0);
	if (!r || r->scale <= 0.0f)
		return 0;
	// The result is half the image's unscaled height: 96 pixels at scale 2 give 48, hence 24.
	return (int)((float)r->height / r->scale) / 2;
}

void gui_edit_text::minimum_width(int& out)
{
	int w = m_min_width;
	// A placeholder widens only a single-line field: minimum 80, placeholder 120 and padding 4
	// give 128.
	if (m_scroll_mode == edit_scroll_single_line && m_font && !m_placeholder.empty())
		w = std::max(w, (int)m_font->measure_string(m_placeholder));
	out = w + 2 * m_padding;
}

void gui_edit_text::minimum_height(int, int& out)
{
	switch (m_scroll_mode)
	{
	case edit_scroll_single_line: out = cell_height(); break;
	case edit_scroll_fit_height: out = std::max(cell_height(), 2 * m_padding + m_logical_height); break;
	case edit_scroll_in_parent:
	{
		out = 2 * m_padding + m_logical_height;
		if (gui_widget* parent = get_parent())
		{
			int pb[4];
			parent->get_bounds(pb);
			// The field fills at least its parent's current height, so the empty space below short
			// text still belongs to it.
			out = std::max(out, pb[3] - pb[1]);
		}
		break;
	}
	default: break;
	}
	// One line of text is the lower limit in every mode, even when there is no background image to
	// give a height.
	if (m_font)
		out = std::max(out, (int)m_font->get_line_height());
}
