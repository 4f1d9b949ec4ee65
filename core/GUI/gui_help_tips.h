#pragma once
// The help tip under the resting mouse and the pointer shape the widget under it asks for,
// stepped at the end of every GUI frame.
#include <functional>
#include <map>
#include <string>

#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_widget_controller.h"

// The tip's panel: the text on a rounded white background.
class help_tip_wc : public gui_layout_widget_controller
{
public:
	help_tip_wc();
	gui_font_style_info style;
	std::string text;
};

// The pointer from the tip to the mouse, pointing up when the tip is below the mouse.
class help_tip_anchor_wc : public gui_layout_widget_controller
{
public:
	help_tip_anchor_wc();
	float get_control_value(int) override { return float(inverted); }
	int inverted = 0;
};

// Nine line feeds: the GUI has not been asked since the mouse last moved.
extern const char* const k_undef_msg;

// Where the tip and its anchor go (window rectangles, y up: left, bottom, right, top).
struct help_tip_place
{
	int tip[4] = {};
	int anchor[4] = {};
	bool inverted = false;
};

// The tip for a text text_width wide (rounded up) in bounds, the mouse at (mx, my); lines_at
// counts the text's lines at a wrapping width.
help_tip_place help_place_tip(const int bounds[4], float mx, float my, int text_width,
	const std::function<int(int wrap_width)>& lines_at, int line_height);

// The rectangle the tip lives in: the first OS window holding the mouse, else the first VR surface
// holding it, else the first window with every non-floating one.
void help_tip_bounds(float mx, float my, int out[4]);

class help_class
{
public:
	~help_class();
	help_class() = default;
	help_class(const help_class&) = delete;
	help_class& operator=(const help_class&) = delete;

	void mouse_help_per_wind(int state);
	// The pointer for a type from its image, or 0 when the image is missing or does not decode.
	static unsigned long load_cursor(mouse_cursor_type type);
	// Every type with an image (3..26), failures kept as 0.
	void preload_all_cursors();
	void set_help_tip_positioning();

	const std::string& get_tip_text() const { return m_tip_text; }
	int get_cursor_type() const { return m_cursor_type; }
	size_t count_cursors() const { return m_cursors.size(); }
	help_tip_wc* get_tip_wc() const { return m_tip; }
	help_tip_anchor_wc* get_anchor_wc() const { return m_anchor; }
	// Destroys the pointers and the tip controllers and starts afresh.
	void reset_for_tests();

private:
	void destroy_cursors();

	std::string m_tip_text = k_undef_msg;
	help_tip_wc* m_tip = nullptr;
	help_tip_anchor_wc* m_anchor = nullptr;
	std::map<mouse_cursor_type, unsigned long> m_cursors;
	void* m_cursor_display = nullptr;
	int m_cursor_type = 0;
	float m_last_key_time = -9e9f;
	float m_rest_start = 0;
	float m_last_mx = 999.0f, m_last_my = 999.0f;
};

extern help_class help;
