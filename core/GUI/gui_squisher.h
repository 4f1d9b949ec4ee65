#pragma once
// Shows its content while its control value is non-zero and collapses it to nothing otherwise;
// a collapsed squisher takes no room and its content gives up the keyboard focus.
#include "core/GUI/gui_widget.h"
#include "core/thread/UTL_message.h"

class gui_controls_provider;

class gui_squisher : public gui_widget, public UTL_listener
{
public:
	gui_squisher(int id, gui_widget* parent, gui_controls_provider* provider);

	bool can_take_focus() override { return false; }
	std::string debug_name() override { return "squishing widget"; }
	void repack() override;
	void child_added(gui_widget*) override {}
	// 0 when collapsed, else the content's.
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	void ReceiveMessage(long msg, long param) override;

private:
	gui_controls_provider* m_provider;
};
