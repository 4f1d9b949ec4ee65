#pragma once
// A one-shot transparent overlay: shown over the whole desktop, it takes the next click anywhere,
// hands the release position to a callback and removes its own window.
#include <functional>

#include "core/GUI/gui_widget_controller.h"

class click_fwd_widget : public gui_widget
{
public:
	explicit click_fwd_widget(std::function<void(int, int)>&& on_click);
	gui_event_result click_down(float, float, int, int) override { return gui_ate_it; }
	gui_event_result click_drag(float, float, int) override { return gui_ate_it; }
	void click_up(float x, float y, int button) override;

private:
	std::function<void(int, int)> m_on_click;
};

class click_fwd_widget_controller : public gui_widget_controller
{
public:
	explicit click_fwd_widget_controller(std::function<void(int, int)>&& on_click);
};
