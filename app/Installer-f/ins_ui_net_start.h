#pragma once
// The body of the update flow's first step: whether to look for betas too, a warning, and
// "Learn More" about betas. Main thread only.
#include "core/GUI/gui_widget_controller.h"

class ins_ui_net_start : public gui_layout_widget_controller
{
public:
	// get_beta: 0 or 1, edited in place by the checkbox.
	explicit ins_ui_net_start(int* get_beta);

	// Any button opens the page about betas.
	void btn_command_received(int id) override;

	// The checkbox's binding (for tests).
	abstract_2_way_binding_provider* beta_binding() const { return m_beta; }

private:
	abstract_2_way_binding_provider* m_beta;
};
