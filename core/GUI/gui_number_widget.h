#pragma once
// A fixed-width numeric field shown digit by digit, like an odometer: a sign column when the
// control may go negative, the integer digits, a point and the decimal digits. One digit is the
// edit position; the mouse picks it and the keys step it, type over it or flip the sign. The
// value and its limits are read from the provider every time, never kept.
#include <cstdint>
#include <string>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"

class OGL_font;

class gui_number_widget : public gui_widget
{
public:
	gui_number_widget(int id, gui_controls_provider* provider, gui_font_type font, gui_widget* parent, int digits,
		int decimals);
	~gui_number_widget() override = default;

	bool can_take_focus() override { return true; }
	bool can_be_in_focus_chain() override { return true; }
	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	void will_lose_focus() override {}
	// What the last draw showed: sign, digits and point.
	std::string get_text() override { return m_shown; }
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float, float, int) override {}
	void click_cancel(int) override {}
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// The digit index under a window x.
	int find_digit_for_click_x(int x);
	int get_cursor() const { return m_cursor; }
	int get_digit_width() const { return m_digit_width; }
	int get_point_width() const { return m_point_width; }

	// Tab, Return and Escape pass on to the enclosing commanders.
	static constexpr int k_key_mask = 4084;
	static constexpr int k_inset = 8;
	static constexpr const char* k_background = "fill_box_text_spacious.png";
	static constexpr colr_enum k_text_color = 22;
	static constexpr colr_enum k_highlight_color = 23;

	// The value in units of the last decimal place, rounded half away from zero, as a magnitude
	// that fits the field's arithmetic; NaN gives 0.
	static int64_t scaled_magnitude(float v, int decimals);

private:
	bool has_sign_column();
	int left_x0() const;
	// The place value of digit i in units of the last decimal (0 past what 64 bits hold).
	int64_t place_units(int i) const;
	void get_limits(float& lo, float& hi);
	void write_if_changed(float v, float nv);
	void step(int direction);
	void type_digit(int d);
	void change_sign(bool to_negative);

	OGL_font* m_font;
	gui_controls_provider* m_provider;
	int m_cursor = 0;
	int m_digits;
	int m_decimals;
	int m_digit_width = 0;
	int m_point_width = 0;
	std::string m_shown;
};
