/*
 * Steps the help tip and the mouse pointer: each call of mouse_help_per_wind measures how long the
 * mouse has rested and the keys have been quiet, asks the GUI for a text, and shows or hides two
 * windows, the panel and its anchor. The tip text doubles as state: k_undef_msg means not asked
 * yet, empty means asked without an answer. Placement is plain geometry in help_place_tip, fed
 * with font measurements and the rectangle from help_tip_bounds. Pointers are made from images on
 * first use and belong to one display connection, so a changed connection has them made again.
 */
#include "core/GUI/gui_help_tips.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/OGL/OGL_font.h"
#include "core/TEX/TEX_decoders.h"
#include "core/gfx/gfx_window_system.h"
#include "core/TEX/TEX_image_desc.h"
#include "core/files/ymap.h"
#include "core/ui/keys.h"
#include "core/ui/mnw.h"
#include "core/ui/win_cursor.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_vr.h"
#include "core/ui/ytim.h"

const char* const k_undef_msg = "\n\n\n\n\n\n\n\n\n";

help_class help;

namespace {

constexpr int k_tip_style = 54;
constexpr gui_window_layer k_tip_layer = 5;
constexpr gui_window_style k_tip_window_style = 1;
constexpr gui_window_flags k_tip_window_flags = 128;
constexpr gui_window_effect k_tip_effect = 2;
constexpr float k_tip_fade_seconds = 0.5f;

} // namespace

help_tip_wc::help_tip_wc() : gui_layout_widget_controller("Help tip WC"), style(k_tip_style)
{
	gui_builder b(this, &g_pln_theme, 1.0f);
	b.START_packer("Help tip outer packer");
	b.PROP_packer_set_padding(8, 4);
	b.PROP_add_decorator_rounded_solid_bkgnd(4, colr_enum(51), 1.0f);
	b.pack_fill();
	// The binding captures this and reads the member, so the text can be set after the layout is
	// built.
	b.ADD_text(bind_string([this] { return text; }), k_tip_style);
	b.END_packer();
	b.finish();
}

help_tip_anchor_wc::help_tip_anchor_wc() : gui_layout_widget_controller("Help tip anchor WC")
{
	gui_builder b(this, &g_pln_theme, 1.0f);
	b.START_packer("Help tip outer packer");
	b.pack_fill();
	// Image 0 is the upright anchor and image 1 the inverted one, matching the values
	// get_control_value returns from inverted.
	b.START_switcher(0);
	b.ADD_image_static("help_tip_anchor.png", 0, pos_t(1), pos_t(1), gui_aspect_control_t(0), false);
	b.ADD_image_static("help_tip_anchor_inverted.png", 1, pos_t(1), pos_t(1), gui_aspect_control_t(0), false);
	b.END_switcher();
	b.END_packer();
	b.finish();
}

namespace {

bool holds(const int r[4], float x, float y)
{
	// Left and bottom edges count as inside, right and top do not, so a point on the edge shared
	// by two windows belongs to one of them.
	return x >= float(r[0]) && y >= float(r[1]) && x < float(r[2]) && y < float(r[3]);
}

} // namespace

help_tip_place help_place_tip(const int bounds[4], float mx, float my, int text_width,
	const std::function<int(int)>& lines_at, int line_height)
{
	const int l = bounds[0], b = bounds[1], r = bounds[2], t = bounds[3];
	int W;
	// The extra 16 is the room beside the text. A text 100 wide gets a panel of 116; one of 300 or
	// more wraps at 300 if that takes at most 3 lines (panel 316), else at 400 (panel 416).
	if (text_width < 300)
		W = text_width + 16;
	else
		W = lines_at(300) < 4 ? 316 : 416;
	// Lines are counted again at the chosen width: 3 lines of 14 give 3 * 14 + 8 = 50.
	const int H = lines_at(W - 16) * line_height + 8;
	help_tip_place p;
	float x = mx - float(W) / 2.0f;
	float y;
	// The tip goes above the mouse when it fits with 10 to spare. With the top at 600 and a height
	// of 50, that holds up to my = 540; higher up, the tip hangs below with its top edge 20 under
	// the mouse.
	if (my <= float(t - H - 10))
		y = my + 8;
	else
	{
		y = my - float(H) - 20;
		p.inverted = true;
	}
	// The lower limits win when the bounds are too small for the tip.
	x = std::max(std::min(x, float(r - W - 10)), float(l + 10));
	y = std::max(std::min(y, float(t - H - 10)), float(b + 10));
	const int tx = int(x), ty = int(y);
	p.tip[0] = tx;
	p.tip[1] = ty;
	p.tip[2] = tx + W;
	p.tip[3] = ty + H;
	// The anchor is 10 wide and centred on the mouse, but stays 4 inside the tip's sides; the 14
	// is its width plus that 4. It touches the tip's edge that faces the mouse.
	int ax = int(mx - 5);
	ax = std::max(ax, p.tip[0] + 4);
	ax = std::min(ax, p.tip[2] - 14);
	const int ay = p.inverted ? p.tip[3] : p.tip[1] - 4;
	p.anchor[0] = ax;
	p.anchor[1] = ay;
	p.anchor[2] = ax + 10;
	p.anchor[3] = ay + 4;
	return p;
}

// out is also the scratch rectangle of both searches, so a hit returns with the right bounds
// already in it.
void help_tip_bounds(float mx, float my, int out[4])
{
	const int n = wmgr_count_windows();
	for (int i = 0; i < n; ++i)
	{
		wmgr_window_get_global_bounds(wmgr_get_nth_window(i), out);
		if (holds(out, mx, my))
			return;
	}
	for (int i = 0; i < wmgr_count_vr_surfaces(); ++i)
	{
		wmgr_vr_surface_get_global_bounds(wmgr_get_nth_vr_surface(i), out);
		if (holds(out, mx, my))
			return;
	}
	// Without any window the result is an empty rectangle at the origin.
	out[0] = out[1] = out[2] = out[3] = 0;
	for (int i = 0; i < n; ++i)
	{
		skyvane_window* w = wmgr_get_nth_window(i);
		void* hint = nullptr;
		int floating = 0;
		wmgr_window_get_hint_and_floating(w, &hint, &floating);
		// Window 0 counts even when it floats, because it starts the union.
		if (i > 0 && floating != 0)
			continue;
		int r[4];
		wmgr_window_get_global_bounds(w, r);
		if (i == 0)
			std::copy(r, r + 4, out);
		else
		{
			out[0] = std::min(out[0], r[0]);
			out[1] = std::min(out[1], r[1]);
			out[2] = std::max(out[2], r[2]);
			out[3] = std::max(out[3], r[3]);
		}
	}
}

help_class::~help_class()
{
	destroy_cursors();
}

void help_class::destroy_cursors()
{
	// Pointers made on a connection since closed went with it.
	if (m_cursor_display == g_gfx_display)
		for (auto& [type, cursor] : m_cursors)
			if (cursor)
				WIN_destroy_custom_cursor(cursor);
	// Emptied whether or not the pointers were destroyed; an empty map is what makes the next step
	// load them again.
	m_cursors.clear();
	m_cursor_display = nullptr;
}

unsigned long help_class::load_cursor(mouse_cursor_type type)
{
	const std::string path = std::string("RESOURCE:") + mouse_cursor_to_string(type) + ".png";
	ymap_class view(path, 0, 0);
	if (!view.exists())
		return 0;
	unsigned char* pixels = nullptr;
	TEX_image_desc desc;
	if (!TEX_load_png(path, &view, pixels, gfx_render_surface_format::rgba8, 0, 0, png_alpha_as_requested, desc,
			nullptr, true) ||
		!pixels)
	{
		// free accepts null, so this serves both a failed decode and one that gave no pixels.
		std::free(pixels);
		return 0;
	}
	int hx = 0, hy = 0;
	get_mc_offset_xy(type, &hx, &hy);
	const unsigned long cursor =
		WIN_create_custom_cursor(desc.width, desc.height, desc.row_padding, pixels, hx, hy);
	std::free(pixels);
	return cursor;
}

void help_class::preload_all_cursors()
{
	// Failed loads get an entry too, so the map is not empty afterwards and the images are not
	// tried again at each step.
	for (int t = 0; t < mc_count; ++t)
		if (t != mc_default && t != mc_plugin && t != mc_hidden && t != mc_avionics)
			m_cursors[mouse_cursor_type(t)] = load_cursor(mouse_cursor_type(t));
	m_cursor_display = g_gfx_display;
}

void help_class::reset_for_tests()
{
	if (m_cursor_type == mc_hidden && !WIN_cursor_is_visible())
		WIN_show_cursor();
	destroy_cursors();
	// The tip's windows go with every other window (the manager frees their frames); the
	// controllers stay alive until deleted here.
	if (m_tip && g_window_mgr->has_window(m_tip))
		g_window_mgr->reset_for_tests();
	delete m_tip;
	delete m_anchor;
	m_tip = nullptr;
	m_anchor = nullptr;
	m_tip_text = k_undef_msg;
	m_cursor_type = 0;
	m_last_key_time = -9e9f;
	m_rest_start = 0;
	m_last_mx = m_last_my = 999.0f;
}

void help_class::mouse_help_per_wind(int)
{
	// Pointers from another connection cannot be used on this one. Setting the type to 0 makes the
	// comparison further down see a change for any nonzero type, so its shape is set again.
	if (!m_cursors.empty() && m_cursor_display != g_gfx_display)
	{
		destroy_cursors();
		m_cursor_type = 0;
	}
	if (m_cursors.empty())
		preload_all_cursors();
	if (!m_tip)
	{
		m_tip = new help_tip_wc;
		m_anchor = new help_tip_anchor_wc;
	}
	const float now = float(ytim.real_time);
	if (keys.key_pressed)
		m_last_key_time = now;
	const float x = mnw.mx, y = mnw.my;
	// The comparison is with the previous step, not with where the rest began, so a drift of less
	// than half a unit per step still counts as resting.
	if (std::fabs(x - m_last_mx) > 0.5f || std::fabs(y - m_last_my) > 0.5f)
		m_rest_start = now;
	m_last_mx = x;
	m_last_my = y;

	// The mouse must have rested for half a second and no key been pressed for two seconds.
	if (now - m_rest_start > 0.5f && now - m_last_key_time > 2.0f)
	{
		// The GUI is asked once per rest. Without an answer the text becomes empty, which stops
		// further questions until a move or a key press puts k_undef_msg back.
		if (m_tip_text == k_undef_msg)
			gui_event_dispatcher::event_help_tip(x, y, &m_tip_text);
		if (m_tip_text == k_undef_msg)
			m_tip_text.clear();
		// Set before set_help_tip_positioning, which measures this text.
		m_tip->text = m_tip_text;
		if (!m_tip_text.empty())
		{
			// Both windows are made together at the first text there is to show, so the test on
			// m_tip speaks for the anchor as well.
			if (!g_window_mgr->has_window(m_tip))
				for (gui_widget_controller* c : {static_cast<gui_widget_controller*>(m_tip),
						 static_cast<gui_widget_controller*>(m_anchor)})
				{
					g_window_mgr->create_window(c, k_tip_layer, k_tip_window_style, false);
					g_window_mgr->set_window_flags(c, k_tip_window_flags);
				}
			set_help_tip_positioning();
			g_window_mgr->set_window_visible(m_tip, 1, k_tip_effect, k_tip_fade_seconds);
			g_window_mgr->set_window_visible(m_anchor, 1, k_tip_effect, k_tip_fade_seconds);
		}
	}
	else
	{
		m_tip_text = k_undef_msg;
		if (g_window_mgr->has_window(m_tip))
		{
			g_window_mgr->set_window_visible(m_tip, 0, k_tip_effect, k_tip_fade_seconds);
			g_window_mgr->set_window_visible(m_anchor, 0, k_tip_effect, k_tip_fade_seconds);
		}
	}

	// The default stands unless a widget changes it.
	mouse_cursor_type type = mc_default;
	gui_event_dispatcher::event_cursor_adjust(x, y, &type);
	if (type == mc_hidden)
	{
		if (WIN_cursor_is_visible())
			WIN_hide_cursor();
	}
	else if (!WIN_cursor_is_visible())
		WIN_show_cursor();
	// The shape is set on a change, not at every step. For mc_plugin and mc_hidden it is left as
	// it was.
	if (type != m_cursor_type)
	{
		m_cursor_type = type;
		if (type == mc_default)
			WIN_set_cursor_to_arrow();
		else if (type != mc_plugin && type != mc_hidden)
		{
			// find rather than [], so a type without an entry gives 0 and does not grow the map.
			auto it = m_cursors.find(type);
			WIN_set_cursor_custom(it == m_cursors.end() ? 0 : it->second);
		}
	}
}

void help_class::set_help_tip_positioning()
{
	if (!m_tip || !m_anchor)
		return;
	// Without a font there is nothing to measure with, and both windows stay where they were.
	OGL_font* font = m_tip->style.get_main_font();
	if (!font)
		return;
	const float mx = mnw.mx, my = mnw.my;
	int bounds[4];
	help_tip_bounds(mx, my, bounds);
	const std::string& text = m_tip->text;
	const auto* begin = reinterpret_cast<const char8_t*>(text.data());
	// Rounded up, so that a fraction of a unit does not make the last word wrap.
	const int width = int(std::ceil(font->measure_string(text)));
	const help_tip_place p = help_place_tip(bounds, mx, my, width,
		[&](int wrap) { return font->count_wrapped_lines(begin, begin + text.size(), float(wrap)); },
		int(font->get_line_height()));
	g_window_mgr->set_window_position(m_tip, p.tip);
	g_window_mgr->set_window_position(m_anchor, p.anchor);
	m_anchor->inverted = p.inverted ? 1 : 0;
}
