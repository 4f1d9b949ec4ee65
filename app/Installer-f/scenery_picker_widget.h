#pragma once
// The world map picture: every region is an image layer, tinted when chosen or hovered. A click
// flips the region under the pointer; a drag sets every region the rectangle touches to the
// opposite of the region where the press began. The region under a point is the one with the most
// opaque mask pixels in a small window around it. Edits the world map's selection in place.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/Installer-f/ins_world_regions.h"
#include "core/GUI/gui_widget.h"

class ymap_class;

class scenery_picker_widget : public gui_widget
{
public:
	typedef std::vector<std::vector<unsigned short>> mask_t; // [row from the bottom][column]
	static constexpr int s_width_bx = 540;
	static constexpr int s_height_bx = 210;
	static constexpr int s_tile_size_bx = 15;
	static constexpr int k_no_region = 21;

	scenery_picker_widget(int id, gui_widget* parent, wrl_region_selection* selection);
	~scenery_picker_widget() override;

	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	void hover(float x, float y) override;
	void minimum_width(int& out) override { out = s_width_bx; }
	void minimum_height(int, int& out) override { out = s_height_bx; }

	int get_hovered_region(std::pair<float, float> window_pos) const;
	void handle_mouse_drag();

	// The alpha of every pixel of a PNG, bottom row first; false when it does not decode.
	static bool mask_from_png(const std::string& name, ymap_class& view, mask_t& out);

	// The masks by region; a region whose image did not decode has none.
	std::map<wrl_regions::region_t, mask_t>& masks() { return m_masks; }
	int hovered_region() const { return m_hovered_region; }
	bool dragging() const { return m_dragging; }

private:
	// Lower-left corner of the picture, centred in the bounds.
	std::pair<int, int> map_origin() const;

	std::map<wrl_regions::region_t, mask_t> m_masks;
	wrl_region_selection* m_selection;
	int m_hovered_region = k_no_region;
	std::pair<float, float> m_press_pos{-1.0f, -1.0f};
	bool m_dragging = false;
	std::pair<float, float> m_drag_pos{-1.0f, -1.0f};
	wrl_region_selection m_snapshot;
};
