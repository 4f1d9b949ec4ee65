#pragma once
// What controls ask for by control id: values and limits, button commands, image names and raw
// mouse input. Widgets hold none of it themselves.
#include <string>
#include <vector>

#include "core/GUI/gui_types.h"

class UTL_listener;
class filtered_dropdown_text_adapter;

class gui_controls_provider
{
public:
	virtual ~gui_controls_provider() = default;
	virtual void get_control_limits(int id, float& min, float& max) = 0;
	virtual float get_control_value(int id) = 0;
	virtual void set_control_value(int id, float value) = 0;
	virtual bool is_control_enabled(int id) = 0;
	virtual void begin_control_edit(int id) = 0;
	virtual void end_control_edit(int id) = 0;
	// 0 when the control moves freely.
	virtual float get_control_detent_spacing(int id) = 0;
	virtual void get_custom_markings(int id, std::vector<float>& out) = 0;
	// The listener receives (msg, param) whenever the value of that id changes.
	virtual void control_subscribe(int id, UTL_listener* listener, long msg, long param) = 0;
};

class gui_command_provider
{
public:
	virtual ~gui_command_provider() = default;
	virtual void btn_command_received(int id) = 0;
	virtual bool is_cmnd_btn_enabled(int id) = 0;
};

class gui_image_provider
{
public:
	virtual ~gui_image_provider() = default;
	virtual void get_image(int id, std::string& out) = 0;
	// Cell (x, y) of a grid of (nx, ny) cells; by default the whole image.
	virtual void get_subimage(int id, int& x, int& y, int& nx, int& ny)
	{
		(void)id;
		x = 0;
		y = 0;
		nx = 1;
		ny = 1;
	}
};

// A group of radio buttons: which one is chosen and which may be.
class gui_radio_button_provider
{
public:
	virtual ~gui_radio_button_provider() = default;
	virtual bool is_rad_btn_enabled(int group, int id) = 0;
	virtual void set_selected_rad_btn(int group, int id) = 0;
	// -1 when none is chosen.
	virtual int get_selected_rad_btn(int group) = 0;
};

// The choices of a dropdown that may filter them by a typed search text.
class gui_filtered_dropdown_provider
{
public:
	struct item_t
	{
		int id = 0;
		std::string text;  // "-" is a separator
		bool operator==(const item_t& o) const { return id == o.id && text == o.text; }
		// Byte by byte as signed chars; a proper prefix first.
		bool lexicographical_compare(const item_t& other) const;
	};
	virtual ~gui_filtered_dropdown_provider() = default;
	// The choices for the current search text, in display order.
	virtual std::vector<item_t> get_filtered_dropdown_matches(int id) = 0;
	virtual item_t get_filtered_dropdown_selection(int id) = 0;
	virtual void set_filtered_dropdown_selection(int id, const item_t& item) = 0;
	virtual std::string get_filtered_dropdown_search_text(int id) = 0;
	virtual void set_filtered_dropdown_search_text(int id, const std::string& text) = 0;
	// False draws the dropdown disabled and keeps it closed.
	virtual bool is_dropdown_enabled(int id) { return true; }
	// A text provider over this provider's search text for id; the caller owns it.
	filtered_dropdown_text_adapter* make_search_text_adapter(int id);
};

// Raw mouse input over a widget that hands it on instead of reacting itself: positions as the
// widget got them, then the button and the click count or wheel clicks.
class gui_mouse_catcher_provider
{
public:
	virtual ~gui_mouse_catcher_provider() = default;
	virtual gui_event_result mc_click_down(float x, float y, int button, int clicks) = 0;
	virtual gui_event_result mc_click_drag(float x, float y, int button) = 0;
	virtual void mc_click_up(float x, float y, int button) = 0;
	virtual void mc_click_cancel(int button) = 0;
	virtual gui_event_result mc_scroll_wheel(float x, float y, int clicks) { return gui_pass_it_up; }
	// Leaves the cursor as it is.
	virtual gui_event_result mc_cursor_adjust(float x, float y, mouse_cursor_type* cursor) { return gui_pass_it_up; }
	virtual bool mc_gesture_can_begin(const gui_gesture_recognizer* recognizer) { return true; }
};

// Swallows everything, the wheel included: a modal popup's catcher must keep input from what
// lies behind it.
class gui_mouse_catcher_provider_perpetual_denier : public gui_mouse_catcher_provider
{
public:
	gui_event_result mc_click_down(float, float, int, int) override { return gui_ate_it; }
	gui_event_result mc_click_drag(float, float, int) override { return gui_ate_it; }
	void mc_click_up(float, float, int) override {}
	void mc_click_cancel(int) override {}
	gui_event_result mc_scroll_wheel(float, float, int) override { return gui_ate_it; }
	gui_event_result mc_cursor_adjust(float, float, mouse_cursor_type*) override { return gui_ate_it; }
	bool mc_gesture_can_begin(const gui_gesture_recognizer*) override { return false; }
};
