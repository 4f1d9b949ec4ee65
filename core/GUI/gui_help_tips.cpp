#include "core/GUI/gui_help_tips.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

bool holds(const int r[4], float x, float y)
{
	return x >= float(r[0]) && y >= float(r[1]) && x < float(r[2]) && y < float(r[3]);
}

} // namespace

help_tip_place help_place_tip(const int bounds[4], float mx, float my, int text_width,
	const std::function<int(int)>& lines_at, int line_height)
{
	const int l = bounds[0], b = bounds[1], r = bounds[2], t = bounds[3];
	int W;
	if (text_width < 300)
		W = text_width + 16;
	else
		W = lines_at(300) < 4 ? 316 : 416;
	const int H = lines_at(W - 16) * line_height + 8;
	help_tip_place p;
	float x = mx - float(W) / 2.0f;
	float y;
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
	out[0] = out[1] = out[2] = out[3] = 0;
	for (int i = 0; i < n; ++i)
	{
		skyvane_window* w = wmgr_get_nth_window(i);
		void* hint = nullptr;
		int floating = 0;
		wmgr_window_get_hint_and_floating(w, &hint, &floating);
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
	m_tip_text = k_undef_msg;
	m_cursor_type = 0;
	m_last_key_time = -9e9f;
	m_rest_start = 0;
	m_last_mx = m_last_my = 999.0f;
}

void help_class::mouse_help_per_wind(int)
{
	if (!m_cursors.empty() && m_cursor_display != g_gfx_display)
	{
		destroy_cursors();
		m_cursor_type = 0;
	}
	if (m_cursors.empty())
		preload_all_cursors();
	const float now = float(ytim.real_time);
	if (keys.key_pressed)
		m_last_key_time = now;
	const float x = mnw.mx, y = mnw.my;
	if (std::fabs(x - m_last_mx) > 0.5f || std::fabs(y - m_last_my) > 0.5f)
		m_rest_start = now;
	m_last_mx = x;
	m_last_my = y;

	if (now - m_rest_start > 0.5f && now - m_last_key_time > 2.0f)
	{
		if (m_tip_text == k_undef_msg)
			gui_event_dispatcher::event_help_tip(x, y, &m_tip_text);
		if (m_tip_text == k_undef_msg)
			m_tip_text.clear();
	}
	else
		m_tip_text = k_undef_msg;

	mouse_cursor_type type = mc_default;
	gui_event_dispatcher::event_cursor_adjust(x, y, &type);
	if (type == mc_hidden)
	{
		if (WIN_cursor_is_visible())
			WIN_hide_cursor();
	}
	else if (!WIN_cursor_is_visible())
		WIN_show_cursor();
	if (type != m_cursor_type)
	{
		m_cursor_type = type;
		if (type == mc_default)
			WIN_set_cursor_to_arrow();
		else if (type != mc_plugin && type != mc_hidden)
		{
			auto it = m_cursors.find(type);
			WIN_set_cursor_custom(it == m_cursors.end() ? 0 : it->second);
		}
	}
}
