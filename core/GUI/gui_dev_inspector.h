#pragma once
// The GUI editor's see-through overlay: a controller whose one widget lies over the whole desktop
// and draws the frame overlay of the edited tree (the selected widget highlighted and, in pick
// mode, the widget under the pointer). In pick mode a click selects the widget under the pointer
// in the editor's hierarchy and opens the rows down to it; otherwise clicks go through.
#include "core/GUI/gui_widget_controller.h"

class gui_hierarchy_controller;

class gui_widget_hierarchy_inspector : public gui_widget_controller
{
public:
	class inspector : public gui_widget
	{
	public:
		explicit inspector(gui_widget_hierarchy_inspector* owner) : gui_widget(nullptr, 0), m_owner(owner) {}
		~inspector() override = default;
		void draw(OGL_draw_context* dc, const int* bounds, const int* clip) override;
		// Picks by the global mouse position; the click's own coordinates play no part.
		gui_event_result click_down(float x, float y, int button, int clicks) override;

	private:
		gui_widget_hierarchy_inspector* m_owner;
	};

	explicit gui_widget_hierarchy_inspector(gui_widget* root);
	~gui_widget_hierarchy_inspector() override = default;

	// The widget under the global mouse position (the window layer's, wherever the pointer is)
	// in pick mode; null otherwise or outside the root.
	gui_widget* hovered_widget() const;

	bool show_selection = true;
	bool show_frames = false;
	bool select_in_view = false;
	// Null once the edited tree is gone: nothing is drawn or picked.
	gui_widget* root;
	gui_widget* selected = nullptr;
	gui_hierarchy_controller* hierarchy = nullptr;
	inspector* widget = nullptr;
};
