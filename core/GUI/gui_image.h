#pragma once
// Passive pictures: an interface image (or one cell of it) chosen by an image provider, laid into
// the widget by two positions and an aspect control; and a graphics image held only so that its
// size counts in layout.
#include <string>

#include "core/GUI/gui_images.h"
#include "core/GUI/gui_widget.h"
#include "core/gfx/gfx_object.h"

class gui_image_provider;
class gfx_bindable_image;

class gui_image : public gui_widget
{
public:
	// clip gives the widget the clip flag; with owns_provider the image deletes the provider.
	gui_image(gui_image_provider* provider, gui_widget* parent, pos_t h_pos, pos_t v_pos,
		gui_aspect_control_t aspect, bool owns_provider, bool clip);
	gui_image(int id, gui_image_provider* provider, gui_widget* parent, pos_t h_pos, pos_t v_pos,
		gui_aspect_control_t aspect, bool owns_provider, bool clip);
	~gui_image() override;
	gui_image(const gui_image&) = delete;
	gui_image& operator=(const gui_image&) = delete;

	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	std::string debug_name() override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// Multiplies the minimum sizes.
	void set_size_factor(float factor);
	float get_size_factor() const { return m_size_factor; }
	void set_upsizing_mode(gui_upsizing_mode mode) { m_upsizing = mode; }

private:
	struct cell_t
	{
		std::string name;
		int x = 0, y = 0, columns = 1, rows = 1;
	};
	cell_t current_cell();
	// The cell's size in interface units; false when there is no image.
	bool cell_size(float& cw, float& ch);

	pos_t m_h_pos;
	pos_t m_v_pos;
	float m_size_factor = 1.0f;
	gui_aspect_control_t m_aspect;
	bool m_owns_provider;
	gui_image_provider* m_provider;
	gui_upsizing_mode m_upsizing = 0;
};

class gui_texture : public gui_widget
{
public:
	gui_texture(int id, gui_widget* parent, gfx_object_handle<gfx_bindable_image, false> image);

	// Nothing: the image is drawn by whoever made it.
	void draw(OGL_draw_context*, const int*, const int*) override {}
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

private:
	gfx_object_handle<gfx_bindable_image, false> m_image;
};
