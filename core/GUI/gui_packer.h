#pragma once
// The packer: each child is packed against one side of the space still free inside it (the
// cavity), in the order the children were added, over an optional background image. Also the
// sizing helpers every property-driven container shares: a child's outer size from its layout
// properties and its final rectangle inside the space it was given.
#include <string>

#include "core/GUI/gui_images.h"
#include "core/GUI/gui_widget.h"

class OGL_draw_context;

class gui_packer : public gui_widget
{
public:
	// An empty image name sets no background; the mode is always stored.
	gui_packer(const std::string& bkgnd_image, bkgnd_mode_t mode, gui_widget* parent, const std::string& name);
	~gui_packer() override = default;

	std::string debug_name() override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void repack() override;
	void lose_popup_focus() override {}
	// Stamps the current pack position on the child.
	void child_added(gui_widget* child) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// For children added from now on.
	void set_cur_pack_position(gui_enum_t position) { m_cur_pack_position = position; }
	gui_enum_t get_cur_pack_position() const { return m_cur_pack_position; }
	// Edge paddings not given one by one, and the gaps between children.
	void set_padding(int horizontal, int vertical);

private:
	std::string m_name;
	gui_enum_t m_cur_pack_position = gui_position_fill;
};

// The outer width (margins included) a child asks for, given the width ratios refer to and the
// spare width its extra ratio shares.
int gui_width_for_widget(gui_widget* widget, int avail, int extra);
// The outer height a child asks for when it is that wide.
int gui_height_for_widget(gui_widget* widget, int avail, int extra, int width);
// Aligns a child of the given outer size inside the space (l, b, r, t) and insets it by its
// margins; the result replaces the space.
void gui_compute_child_bounds_for_space(gui_widget* widget, int width, int height, int* bounds);
// A background image into a box; nothing for an empty name or a mode outside 6 to 10.
void gui_plot_bkgnd(OGL_draw_context* ctx, const std::string& image, bkgnd_mode_t mode, int l, int b, int r, int t,
	float opacity);
// An image's size in interface units; 0 when it is missing.
int gui_resource_x(const std::string& image, int cols, int rows, gui_missing_resource_policy policy);
int gui_resource_y(const std::string& image, int cols, int rows, gui_missing_resource_policy policy);
