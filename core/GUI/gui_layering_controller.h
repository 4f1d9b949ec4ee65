#pragma once
// A controller that stacks sub-controllers as layers over its own tree.
#include <string>

#include "core/GUI/gui_widget_controller.h"

class gui_layering_widget;

// Its root is a layering widget. The last child of that widget is the bottom layer, the tree the
// controller was given as its root; each added sub-controller's root goes in front of every layer.
class gui_layering_widget_controller : public gui_widget_controller
{
public:
	explicit gui_layering_widget_controller(std::string name);
	~gui_layering_widget_controller() override;

	// Over the bottom layer only.
	void show_by_id(int id) override;
	void hide_by_id(int id) override;
	void set_opacity_by_id(int id, float opacity) override;
	// Replaces (and deletes) the bottom layer; the sub-controllers' layers stay.
	void set_this_as_my_root_widget(gui_widget* w) override;

	// sub joins in front of every layer and is offered the keyboard focus.
	void add_layered_widget_controller(gui_widget_controller* sub);
	// sub's layer leaves (sub is not deleted); the focus goes back to the newest remaining layer,
	// or to the bottom one.
	void remove_layered_widget_controller(gui_widget_controller* sub);

	gui_layering_widget* get_layering_widget() const { return m_layering; }
	// Null before a root was given.
	gui_widget* get_bottom_layer() const { return m_bottom; }

private:
	// Focus to c when it can take it and its command chain reaches the root.
	static void offer_focus(gui_commander* c);

	gui_layering_widget* m_layering;
	gui_widget* m_bottom = nullptr;
};
