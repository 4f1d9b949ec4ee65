#pragma once
// For tests of the window manager's frames over windows without the drawing layer (no 2D shaders
// were made): while it lives, a GUI frame runs the controllers' per-frame steps but draws nothing.
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/gui_hooks.h"

namespace skv_test {

class gui_frames_without_drawing
{
public:
	gui_frames_without_drawing()
	{
		MACIBM_gui_hooks hooks = MACIBM_gui();
		hooks.draw_frame = [](const int* bounds) {
			gui_widget_controller::begin_widgets_per_frame(bounds);
			gui_widget_controller::end_widgets_per_frame();
		};
		m_saved = MACIBM_set_gui_hooks(hooks);
	}
	~gui_frames_without_drawing() { MACIBM_set_gui_hooks(m_saved); }
	gui_frames_without_drawing(const gui_frames_without_drawing&) = delete;
	gui_frames_without_drawing& operator=(const gui_frames_without_drawing&) = delete;

private:
	MACIBM_gui_hooks m_saved;
};

} // namespace skv_test
