#pragma once
// A background image laid by a background mode with an optional one-line text centred on it, in
// the GUI colour slot that palette colour 3 fills.
#include <string>

#include "core/GUI/gui_property_table.h"
#include "core/GUI/gui_widget.h"
#include "core/thread/UTL_message.h"

class OGL_font;
class gui_text_provider;

class gui_placard : public gui_widget, public UTL_listener
{
public:
	// The placard keeps its own control id; the widget's id stays -1. The font is not owned.
	gui_placard(int id, gui_text_provider* provider, const std::string& image, bkgnd_mode_t mode, gui_widget* parent,
		OGL_font* font);

	std::string get_text() override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
	// The text changed.
	void ReceiveMessage(long msg, long param) override;

	int get_control_id() const { return m_control_id; }
	OGL_font* get_font() const { return m_font; }

private:
	// The image's size in interface units when the mode lets it count, else 0.
	int image_extent(bool width);

	int m_control_id;
	gui_text_provider* m_provider;
	std::string m_image;
	bkgnd_mode_t m_mode;
	OGL_font* m_font;
};
