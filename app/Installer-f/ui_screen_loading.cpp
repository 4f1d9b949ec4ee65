#include "app/Installer-f/ui_screen_loading.h"

#include "core/ui/server_messages.h"

void ui_screen_loading::update(const std::string& text, float progress)
{
	m_text = text;
	m_progress = progress;
}

void ui_screen_loading::set_tip_message(const std::string& t1, const std::string& t2, const std::string& t3,
	const std::string& t4)
{
	m_tip[0] = t1;
	m_tip[1] = t2;
	m_tip[2] = t3;
	m_tip[3] = t4;
}

void ui_screen_loading::set_advertising_message(const advertising_message& message)
{
	m_banner = message.m_lines;
	++m_banner_updates;
}
