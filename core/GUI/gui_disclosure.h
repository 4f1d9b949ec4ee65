#pragma once
// A collapsible section: a header bar with a triangle and a title, and below it the children,
// shown while the section is open. The open state is a control value, so a click on the header
// writes it and everything bound to it follows.
#include <string>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_property_table.h"
#include "core/GUI/gui_widget.h"
#include "core/thread/UTL_message.h"

class gui_controls_provider;
class gui_text_provider;
class bool_2_way_binding_provider;

class gui_disclosure : public gui_widget, public UTL_listener
{
public:
	gui_disclosure(const std::string& title, const std::string& bkgnd, bkgnd_mode_t mode, int id, gui_widget* parent,
		const gui_theme* theme, const gui_font_style_info& style, const gui_font_style_info& pressed_style,
		gui_controls_provider* provider, gui_text_provider* text_provider);
	gui_disclosure(const std::string& title, const std::string& bkgnd, bkgnd_mode_t mode,
		bool_2_way_binding_provider* binding, gui_widget* parent, const gui_theme* theme,
		const gui_font_style_info& style, const gui_font_style_info& pressed_style);
	// The title comes from the text provider.
	gui_disclosure(const std::string& bkgnd, bkgnd_mode_t mode, int id, bool_2_way_binding_provider* binding,
		gui_widget* parent, const gui_theme* theme, const gui_font_style_info& style,
		const gui_font_style_info& pressed_style, gui_text_provider* text_provider);

	std::string get_text() override;
	void toggle();
	bool mouse_is_within_header_bounds(float x, float y, const int* bounds);
	int get_disclosure_bar_height();
	int get_pressed() const { return m_pressed; }

	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float, float, int) override { return gui_ate_it; }
	void click_up(float x, float y, int button) override;
	void click_cancel(int) override { m_pressed = 0; }
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	void repack() override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	void ReceiveMessage(long msg, long param) override;

private:
	void finish_construction();
	bool is_open_now();

	gui_controls_provider* m_provider;
	gui_text_provider* m_text_provider;
	gui_font_style_info m_style, m_pressed_style;
	const gui_theme* m_theme;
	std::string m_title, m_bkgnd;
	bkgnd_mode_t m_mode;
	int m_pressed = 0;
	bool m_open = false;
};
