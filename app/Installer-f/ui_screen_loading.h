#pragma once
// The loading screen: a status line with a progress bar, a tip section and a banner for the
// server's message. The GUI cannot draw text yet, so it keeps what it would show.
#include <string>
#include <vector>

#include "core/GUI/gui_widget_controller.h"

class advertising_message;

class ui_screen_loading : public gui_layout_widget_controller
{
public:
	// The flag is not used on this platform.
	explicit ui_screen_loading(bool) : gui_layout_widget_controller("Loading screen") {}

	void update(const std::string& text, float progress);
	void set_tip_message(const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4);
	void set_advertising_message(const advertising_message& message);

	const std::string& text() const { return m_text; }
	float progress() const { return m_progress; }
	const std::string& tip(int n) const { return m_tip[n]; }
	const std::vector<std::string>& banner() const { return m_banner; }
	// How often the banner was handed over.
	int banner_updates() const { return m_banner_updates; }

private:
	std::string m_text;
	float m_progress = 0.0f;
	std::string m_tip[4];
	std::vector<std::string> m_banner;
	int m_banner_updates = 0;
};
