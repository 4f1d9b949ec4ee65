#pragma once
// The start-up loading screen: a full-window background with the version, one status line and a
// progress bar. The rich layout adds an advertisement column and an about or tips column.
#include <string>
#include <vector>

#include "core/GUI/gui_widget_controller.h"

class advertising_message;

class ui_screen_loading : public gui_layout_widget_controller
{
public:
	enum
	{
		id_tips_area = 0,
		id_advert_area = 1,
		id_right_switcher = 5,
		id_about = 6,
		id_top_switcher = 7,
		id_normal = 8,
		id_black_panel = 9,
		id_first_tip = 10,	  // 10..13
		id_first_advert = 15, // 15..18
		id_version = 20,
	};

	// rich: the advertisement and tips columns; the installer's start-up uses the plain layout.
	explicit ui_screen_loading(bool rich);

	void update(const std::string& text, float progress);
	void set_tip_message(const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4);
	void set_advertising_message(const advertising_message& message);
	void set_advertising_lines(const std::vector<std::string>& lines);

	float get_control_value(int id) override;
	void get_text(int id, std::string& out) override;

	// 5 v + 224, v by the main window's logical width: 1124 below 1600 logical pixels, else 1524.
	static int get_fixed_content_width();
	static int fixed_content_width_for(int window_pixels, float pixel_multiplier);

	const std::string& text() const { return m_text; }
	float progress() const { return m_progress; }
	const std::string& tip(int n) const { return m_tip[n]; }
	const std::vector<std::string>& banner() const { return m_banner; }
	// How often the banner was handed over.
	int banner_updates() const { return m_banner_updates; }

private:
	void build_advert_section(class v11_ui_builder& b);
	void build_about_section(class v11_ui_builder& b);
	void build_tips_section(class v11_ui_builder& b);

	std::string m_text;
	float m_progress = 0.0f;
	std::string m_tip[4];
	std::vector<std::string> m_banner;
	int m_banner_updates = 0;
};

// The loading screen's background image.
class ui_background_img_helpers
{
public:
	static std::string get_background_image_path();
	// One ".png" of the folder chosen at random, prefixed with the folder; "" when none.
	static std::string get_random_image_from_path(const std::string& folder);
};
