/*
 * Fetches its text from the provider each time it is needed and keeps no copy. A change notice
 * only asks for a repack, in which the new text is measured again. Measuring and drawing share the
 * padding methods, so font effects such as a shifted underlay have room beside the glyphs. Without
 * a main font the height is 0 and nothing is drawn. The free functions at the end draw one string
 * once for each font of the style.
 */
#include "core/GUI/gui_text.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_images.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"

gui_text::gui_text(int id, gui_text_provider* provider, gui_font_type font, colr_enum color, gui_widget* parent,
	bool owns_provider)
	: gui_widget(id, parent, 0), m_style(font, color), m_owns_provider(owns_provider), m_provider(provider)
{
	if (m_provider)
		m_provider->text_subscribe(id, this, 0, 0);
}

gui_text::gui_text(int id, gui_text_provider* provider, gui_font_style style, gui_widget* parent, bool owns_provider)
	: gui_widget(id, parent, 0), m_style(style), m_owns_provider(owns_provider), m_provider(provider)
{
	if (m_provider)
		m_provider->text_subscribe(id, this, 0, 0);
}

gui_text::~gui_text()
{
	if (m_owns_provider)
		delete m_provider;
}

std::string gui_text::get_text()
{
	std::string s;
	if (m_provider)
		m_provider->get_text(get_id(), s);
	return s;
}

void gui_text::ReceiveMessage(long, long) { inval_repack(gui_repack_min_width | gui_repack_min_height); }

int gui_text::calc_hpad() const
{
	float pad = 0.0f;
	if (OGL_font* f = m_style.get_main_font())
		pad = std::ceil(f->get_fx_padding_h());
	// The underlay is shifted, so the size of its offset adds to its own padding, whatever the
	// sign. With 2.3 for the main font, 1.5 for the underlay and an offset of -3, the result is
	// max(3, ceil(4.5)) = 5.
	if (OGL_font* u = m_style.get_underlay_font())
		pad = std::max(pad, std::ceil(u->get_fx_padding_h() + std::fabs(m_style.underlay_offset_x)));
	return (int)pad;
}

int gui_text::calc_vpad() const
{
	float pad = 0.0f;
	if (OGL_font* f = m_style.get_main_font())
		pad = std::ceil(f->get_fx_padding_v());
	if (OGL_font* u = m_style.get_underlay_font())
		pad = std::max(pad, std::ceil(u->get_fx_padding_v() + std::fabs(m_style.underlay_offset_y)));
	return (int)pad;
}

void gui_text::minimum_width(int& out)
{
	OGL_font* font = m_style.get_main_font();
	// Wrapped text keeps this small value unmeasured, since its lines adapt to the width the
	// layout gives.
	int w = 10;
	if (!m_wrapping && font)
	{
		const float m = font->measure_string(get_text());
		// Centred text rounds each half up, which makes the width even: 8.2 gives 2 * 5 = 10,
		// where other text gets 9.
		w = m_just == 1 ? 2 * (int)std::ceil(m * 0.5f) : (int)std::ceil(m);
	}
	else if (!m_wrapping)
		w = 0;  // no font measures as empty
	out = std::max(w, m_width_minimum) + 2 * calc_hpad();
}

void gui_text::minimum_height(int width, int& out)
{
	OGL_font* font = m_style.get_main_font();
	if (!font)
	{
		out = 0;
		return;
	}
	int lines = 1;
	if (m_wrapping)
		lines = std::max(1, font->get_line_count(get_text(), (float)width));
	if (m_vjust == 1)
	{
		out = (int)std::ceil(font->get_minimum_height_for_aligned_text() * (float)lines);
		return;
	}
	// A single line needs only its ascent and descent, while several are spaced by the full line
	// height.
	const float h = lines == 1 ? font->get_line_ascent() + font->get_line_descent()
							   : font->get_line_height() * (float)lines;
	out = (int)std::ceil(h) + 2 * calc_vpad();
}

void gui_text::draw(OGL_draw_context* ctx, const int*, const int*)
{
	OGL_font* font = m_style.get_main_font();
	if (!font)
		return;
	const std::string text = get_text();
	if (text.empty())
		return;
	int b[4];
	get_bounds(b);
	const int hpad = calc_hpad(), vpad = calc_vpad();
	float y;
	if (m_vjust == 1)
		y = font->aligned_y_for_box((float)b[1], (float)b[3]);
	else if (m_vjust == 2)
	{
		const int lines = font->get_line_count(text, (float)(b[2] - b[0]));
		// y grows upwards, and b[3] is the top edge. The first baseline is set so that the last
		// line ends at the bottom: in a box 100 high, two lines of 20 with an ascent of 15 start
		// 100 - 40 + 15 = 75 below the top.
		y = (float)b[3] - std::ceil((float)(b[3] - b[1]) - font->get_line_height() * (float)lines + font->get_line_ascent());
	}
	else
		y = (float)b[3] - std::ceil(font->get_line_ascent() + (float)vpad);
	float x;
	if (m_just == 1)
		x = (float)((b[0] + b[2]) / 2);
	else if (m_just == 2)
		x = (float)(b[2] - hpad);
	else
		x = (float)(b[0] + hpad);
	const float width = (float)(b[2] - b[0] - 2 * hpad);
	if (m_wrapping)
		gui_draw_styled_text(ctx, &m_style, x, y, text, 0.0f, width, m_just, get_opacity());
	else
		gui_draw_styled_text_no_wrap(ctx, &m_style, x, y, text, 0.0f, width, m_just, get_opacity());
}

void gui_draw_styled_text(OGL_draw_context* ctx, const gui_font_style_info* style, float x, float y,
	const char8_t* begin, const char8_t* end, float box, float width, just_t just, float alpha)
{
	if (OGL_font* u = style->get_underlay_font())
		ctx->draw_string(0, u, style->underlay_color1, style->underlay_color2, x + style->underlay_offset_x,
			y + style->underlay_offset_y, begin, end, box, width, just, alpha * style->underlay_alpha);
	if (OGL_font* f = style->get_main_font())
		ctx->draw_string(1, f, style->color1, style->color2, x, y, begin, end, box, width, just, alpha * style->alpha);
}

void gui_draw_styled_text(OGL_draw_context* ctx, const gui_font_style_info* style, float x, float y,
	const std::string& text, float box, float width, just_t just, float alpha)
{
	const auto* begin = reinterpret_cast<const char8_t*>(text.data());
	gui_draw_styled_text(ctx, style, x, y, begin, begin + text.size(), box, width, just, alpha);
}

void gui_draw_styled_text_no_wrap(OGL_draw_context* ctx, const gui_font_style_info* style, float x, float y,
	const std::string& text, float box, float width, just_t just, float alpha)
{
	OGL_font* f = style->get_main_font();
	if (!f)
		return;
	// Copied because the truncation edits the string in place. Both layers then draw the same
	// shortened line, cut by the main font's measure.
	std::string line = text;
	if (width != 0 && width < 9999)
		gui_truncate_text_to_fit(&line, f, width);
	else
		width = 9999;
	gui_draw_styled_text(ctx, style, x, y, line, box, width, just, alpha);
}
