#pragma once
// Drawing attached to a widget, before the widget itself and after its children: backgrounds,
// overlays, clips through the depth buffer, the focus ring, a zoom. The widget owns its
// decorators and runs those that want to be drawn, in the order they were added.
#include <string>

#include "core/GUI/gui_images.h"
#include "core/GUI/gui_types.h"
#include "core/OGL/colr.h"

class OGL_draw_context;
class gui_widget;
class predicate_binding_provider;

class gui_decorator
{
public:
	// Neither is owned. Without a predicate the decorator always draws; with one, while its
	// value is not 0.
	explicit gui_decorator(gui_widget* owner = nullptr, predicate_binding_provider* predicate = nullptr)
		: m_predicate(predicate), m_owner(owner)
	{
	}
	gui_decorator(const gui_decorator&) = delete;
	gui_decorator& operator=(const gui_decorator&) = delete;

	// opacity: the widget's accumulated opacity; bounds: the widget's; clip: its visible part.
	virtual void draw_before(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) = 0;
	virtual void draw_after(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) = 0;
	virtual bool wants_drawn();
	virtual ~gui_decorator() = default;

	gui_widget* get_owner() const { return m_owner; }
	predicate_binding_provider* get_predicate() const { return m_predicate; }

protected:
	// The owner's bounds, or bounds when there is no owner.
	void owner_bounds(const int* bounds, int* out) const;

	predicate_binding_provider* m_predicate;
	gui_widget* m_owner;
};

// A colour that changes while the decorator lives.
class gui_color_provider
{
public:
	virtual ~gui_color_provider() = default;
	virtual colr_enum get_color() = 0;
	virtual float get_alpha() = 0;
};

// A filled rectangle under the widget; nothing while alpha x opacity is below 0.
class gui_decorator_solid_bkgnd : public gui_decorator
{
public:
	gui_decorator_solid_bkgnd(gui_widget* owner, colr_enum color, float alpha);
	gui_decorator_solid_bkgnd(gui_widget* owner, gui_color_provider* colors);
	void draw_before(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;
	void draw_after(OGL_draw_context*, float, const int*, const int*) override {}

private:
	float m_alpha = 1.0f;
	gui_color_provider* m_colors = nullptr;
	colr_enum m_color = 0;
};

// An image laid into the widget under its content.
class gui_decorator_tex_bkgnd : public gui_decorator
{
public:
	gui_decorator_tex_bkgnd(gui_widget* owner, const std::string& image, float alpha, pos_t h_pos, pos_t v_pos);
	void draw_before(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;
	void draw_after(OGL_draw_context*, float, const int*, const int*) override {}

protected:
	void plot(OGL_draw_context* ctx, float opacity, const int* bounds);

	std::string m_image;
	float m_alpha;
	pos_t m_h_pos, m_v_pos;
};

// The same image over the content.
class gui_decorator_tex_overlay : public gui_decorator_tex_bkgnd
{
public:
	using gui_decorator_tex_bkgnd::gui_decorator_tex_bkgnd;
	void draw_before(OGL_draw_context*, float, const int*, const int*) override {}
	void draw_after(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;
};

// A rounded filled box under the widget; the radius is kept within half the smaller side.
class gui_decorator_rounded_solid_bkgnd : public gui_decorator
{
public:
	gui_decorator_rounded_solid_bkgnd(gui_widget* owner, int radius, colr_enum color, float alpha,
		predicate_binding_provider* predicate);
	gui_decorator_rounded_solid_bkgnd(gui_widget* owner, int radius, gui_color_provider* colors,
		predicate_binding_provider* predicate);
	void draw_before(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;
	void draw_after(OGL_draw_context*, float, const int*, const int*) override {}

private:
	int m_radius;
	colr_enum m_color = 0;
	float m_alpha = 1.0f;
	gui_color_provider* m_colors = nullptr;
};

// A frame image written into the depth buffer (colour without alpha) so that the content draws
// only where it lets the depth test pass; the overlay image goes on top.
class gui_decorator_depth_frame : public gui_decorator
{
public:
	gui_decorator_depth_frame(gui_widget* owner, const std::string& depth_image, const std::string& overlay_image);
	void draw_before(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;
	void draw_after(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;

private:
	std::string m_depth_image, m_overlay_image;
};

// Keeps the content out of the four corners outside a rounded rectangle of the radius, by
// filling those corners in the depth buffer.
class gui_decorator_clipped_roundrect : public gui_decorator
{
public:
	gui_decorator_clipped_roundrect(gui_widget* owner, float radius);
	void draw_before(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;
	void draw_after(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;

private:
	float m_radius;
};

// The corner fans the clip writes: four fans of 11 points (x, y, z) at depth 1, in the order
// bottom-left, top-left, top-right, bottom-right; each starts at the corner.
void gui_clipped_corner_fans(const int* bounds, float radius, float* xyz /* 4 x 11 x 3 */);

// The focus image around the widget (grown by 2, kept on the desktop), at full alpha whatever the
// widget's opacity. Drawn with the always flag, else while the predicate is not 0, else while
// the owner holds the keyboard focus.
class gui_decorator_focus_ring : public gui_decorator
{
public:
	gui_decorator_focus_ring(gui_widget* owner, const std::string& image, bool always);
	gui_decorator_focus_ring(gui_widget* owner, const std::string& image, predicate_binding_provider* predicate);
	void draw_before(OGL_draw_context*, float, const int*, const int*) override {}
	void draw_after(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;
	bool wants_drawn() override;
	// The cell of the image drawn: column, row, columns, rows.
	void set_tex_bounds(int column, int row, int columns, int rows);
	const int* get_tex_bounds() const { return m_cell; }

private:
	std::string m_image;
	bool m_always;
	int m_cell[4] = {0, 0, 1, 1};
};

// A drop shadow and a rounded panel behind a floating window's content.
class gui_decorator_solid_floating_window : public gui_decorator
{
public:
	explicit gui_decorator_solid_floating_window(gui_widget* owner) : gui_decorator(owner) {}
	void draw_before(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;
	void draw_after(OGL_draw_context*, float, const int*, const int*) override {}
};

// Scales the content about the widget's centre.
class gui_decorator_zoom : public gui_decorator
{
public:
	explicit gui_decorator_zoom(gui_widget* owner) : gui_decorator(owner) {}
	void draw_before(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;
	void draw_after(OGL_draw_context* ctx, float opacity, const int* bounds, const int* clip) override;
	// A factor not above 0 (or NaN) is stored as 0, which collapses the content to the centre.
	void set_zoom(float zoom);
	float get_zoom() const { return m_zoom; }

private:
	float m_zoom = 1.0f;
	double m_saved[16] = {};
};
