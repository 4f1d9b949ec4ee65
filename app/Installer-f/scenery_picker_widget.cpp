#include "app/Installer-f/scenery_picker_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/Installer-f/ins_scenery.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/TEX/TEX_decoders.h"
#include "core/TEX/tman.h"
#include "core/files/ymap.h"

namespace {

// The map's colours, as entries of the colour table.
constexpr colr_enum k_spw_backdrop_color = 32;		  // the picture's rectangle, under the regions
constexpr colr_enum k_spw_chosen_color = 23;		  // a chosen region
constexpr colr_enum k_spw_hovered_color = 24;		  // the region under the pointer, not chosen
constexpr colr_enum k_spw_hovered_chosen_color = 26;  // the region under the pointer, chosen
constexpr colr_enum k_spw_borders_color = 51;		  // the political borders over the regions
constexpr colr_enum k_spw_drag_box_color = 54;		  // the rectangle of a drag

void spw_fill(OGL_draw_context* ctx, colr_enum c, float l, float b, float r, float t)
{
	ctx->set_color(c, 1.0f);
	ctx->set_texture(tman.get_builtin(tman_white));
	float volatile* v = nullptr;
	ctx->get_chunk(gfx_prim_triangle_strip, 4, &v);
	const float xy[8] = {l, b, l, t, r, b, r, t};
	for (int i = 0; i < 4; ++i)
	{
		*v++ = xy[2 * i];
		*v++ = xy[2 * i + 1];
		*v++ = 0.0f;
		*v++ = 0.0f;
	}
	ctx->end_chunk(0);
}

} // namespace

scenery_picker_widget::scenery_picker_widget(int id, gui_widget* parent, wrl_region_selection* selection)
	: gui_widget(id, parent, 0), m_selection(selection)
{
	for (int r = 0; r < 21; ++r)
	{
		const std::string name = std::string("RESOURCE:") + s_map_region_assets[r];
		ymap_class view(name, 0, 0);
		mask_t mask;
		if (mask_from_png(name, view, mask))
			m_masks[wrl_regions::region_t(r)] = std::move(mask);
	}
}

scenery_picker_widget::~scenery_picker_widget() = default;

bool scenery_picker_widget::mask_from_png(const std::string& name, ymap_class& view, mask_t& out)
{
	out.clear();
	if (!view.begin || view.end - view.begin <= 8)
		return false;
	unsigned char* pixels = nullptr;
	TEX_image_desc desc;
	if (!TEX_load_png(name, &view, pixels, gfx_render_surface_format::rgba8, 0, 0, png_alpha_as_requested, desc,
			nullptr, true) ||
		!pixels)
	{
		std::free(pixels);
		return false;
	}
	if (desc.format != gfx_render_surface_format::rgba8 || desc.width <= 0 || desc.height <= 0)
	{
		std::free(pixels);
		return false;
	}
	out.assign(size_t(desc.height), std::vector<unsigned short>(size_t(desc.width)));
	for (int y = 0; y < desc.height; ++y)
		for (int x = 0; x < desc.width; ++x)
			out[size_t(y)][size_t(x)] = pixels[(size_t(y) * size_t(desc.width) + size_t(x)) * 4 + 3];
	std::free(pixels);
	return true;
}

std::pair<int, int> scenery_picker_widget::map_origin() const
{
	int b[4];
	const_cast<scenery_picker_widget*>(this)->get_bounds(b);
	return {int(float(b[2] - b[0] - s_width_bx) * 0.5f + float(b[0])),
		int(float(b[3] - b[1] - s_height_bx) * 0.5f + float(b[1]))};
}

void scenery_picker_widget::draw(OGL_draw_context* ctx, const int* bounds, const int*)
{
	ctx->set_depth_testing(0);
	const std::pair<int, int> o = map_origin();
	spw_fill(ctx, k_spw_backdrop_color, float(o.first), float(o.second), float(o.first + s_width_bx),
		float(o.second + s_height_bx));
	const bool over = is_hovered();
	for (int r = 0; r < 21; ++r)
	{
		const bool chosen = (*m_selection)[wrl_regions::region_t(r)];
		colr_enum tint;
		if (r == m_hovered_region && over)
			tint = chosen ? k_spw_hovered_chosen_color : k_spw_hovered_color;
		else if (chosen)
			tint = k_spw_chosen_color;
		else
			continue;
		gui_plot_resource(ctx, s_map_region_assets[r], bounds[0], bounds[1], bounds[2], bounds[3], 0, 0, 1, 1, 1, 1,
			1, tint, 1.0f, 0);
	}
	gui_plot_resource(ctx, k_map_political_bounds, bounds[0], bounds[1], bounds[2], bounds[3], 0, 0, 1, 1, 1, 1, 0,
		k_spw_borders_color, 1.0f, 0);
	if (m_dragging)
		spw_fill(ctx, k_spw_drag_box_color, std::min(m_press_pos.first, m_drag_pos.first),
			std::min(m_press_pos.second, m_drag_pos.second), std::max(m_press_pos.first, m_drag_pos.first),
			std::max(m_press_pos.second, m_drag_pos.second));
}

int scenery_picker_widget::get_hovered_region(std::pair<float, float> pos) const
{
	const std::pair<int, int> o = map_origin();
	const long px = std::lround(pos.first) - o.first, py = std::lround(pos.second) - o.second;
	if (px < 0 || px >= s_width_bx || py < 0 || py >= s_height_bx)
		return k_no_region;
	for (int h : {4, 8, 12})
	{
		const long x0 = std::max(0L, px - h), x1 = std::min(long(s_width_bx), px + h);
		const long y0 = std::max(0L, py - h), y1 = std::min(long(s_height_bx), py + h);
		int best = k_no_region, best_count = 0;
		for (const auto& [region, mask] : m_masks)
		{
			int count = 0;
			for (long y = y0; y < y1 && y < long(mask.size()); ++y)
				for (long x = x0; x < x1 && x < long(mask[size_t(y)].size()); ++x)
					count += mask[size_t(y)][size_t(x)] != 0;
			// Ascending regions: a tie keeps the lower one.
			if (count > best_count)
			{
				best = region;
				best_count = count;
			}
		}
		if (best_count > 0)
			return best;
	}
	return k_no_region;
}

void scenery_picker_widget::hover(float x, float y) { m_hovered_region = get_hovered_region({x, y}); }

gui_event_result scenery_picker_widget::click_down(float x, float y, int, int)
{
	m_press_pos = {x, y};
	m_snapshot = *m_selection;
	return gui_ate_it;
}

gui_event_result scenery_picker_widget::click_drag(float x, float y, int)
{
	m_dragging = true;
	m_drag_pos = {x, y};
	handle_mouse_drag();
	return gui_ate_it;
}

void scenery_picker_widget::click_up(float x, float y, int)
{
	m_drag_pos = {x, y};
	const int r = get_hovered_region({x, y});
	if (m_dragging)
	{
		m_dragging = false;
		m_drag_pos = {-1.0f, -1.0f};
		if (r >= 0 && r < k_no_region)
		{
			const wrl_regions::region_t region = wrl_regions::region_t(r);
			(*m_selection)[region] = !m_snapshot[region];
			recalc_disk_sizes();
		}
	}
	else
		handle_mouse_drag();
	m_press_pos = {-1.0f, -1.0f};
}

void scenery_picker_widget::click_cancel(int)
{
	*m_selection = m_snapshot;
	m_press_pos = {-1.0f, -1.0f};
	m_drag_pos = {-1.0f, -1.0f};
	m_dragging = false;
}

void scenery_picker_widget::handle_mouse_drag()
{
	*m_selection = m_snapshot;
	const int a = get_hovered_region(m_press_pos);
	int mode = -1; // undecided
	if (a >= 0 && a < k_no_region)
	{
		const wrl_regions::region_t region = wrl_regions::region_t(a);
		mode = m_snapshot[region] ? 1 : 0;
		(*m_selection)[region] = !mode;
	}
	const int px = int(m_press_pos.first), py = int(m_press_pos.second);
	const int dx = int(m_drag_pos.first), dy = int(m_drag_pos.second);
	for (int x = std::min(px, dx); x <= std::max(px, dx); x += s_tile_size_bx)
		for (int y = std::min(py, dy); y <= std::max(py, dy); y += s_tile_size_bx)
		{
			const int w = get_hovered_region({float(x), float(y)});
			if (w < 0 || w >= k_no_region)
				continue;
			const wrl_regions::region_t region = wrl_regions::region_t(w);
			if (mode < 0)
				mode = m_snapshot[region] ? 1 : 0;
			(*m_selection)[region] = !mode;
		}
}
