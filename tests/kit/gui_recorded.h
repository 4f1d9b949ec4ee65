#pragma once
// GUI tests that draw on the recording device: the device current with a command buffer inside a
// pass, a fresh drawing state, no offscreen subscriptions and a draw context bound for the test.
// Base is the fixture to extend (gui_test or one derived from it); its TearDown runs while the
// device is still current, so images and fonts are released on it.
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_offscreen.h"
#include "kit/drawing_state.h"
#include "kit/drawn_vertices.h"
#include "kit/gfx_fake.h"
#include "kit/gui_reset.h"

namespace skv_test {

inline void no_offscreen_subscriptions(OGL_offscreen_category, OGL_offscreen_watcher, const char*,
	UTL_continuation_group*)
{
}

// The same set-up for the life of an object, for helpers that need a GUI outside a GUI fixture.
class recorded_gui_scope
{
public:
	recorded_gui_scope()
	{
		gui_reset();
		start_recorded_drawing(device, cb, dc);
	}
	~recorded_gui_scope()
	{
		dc.vbo().reset();
		dc.stop_using_ctx();
		dc.vbo().reset();
		gui_reset();
		stop_recorded_drawing(device, old_subscriber);
	}
	recorded_gui_scope(const recorded_gui_scope&) = delete;
	recorded_gui_scope& operator=(const recorded_gui_scope&) = delete;

	fake_device device;
	fake_command_buffer cb{device.get_root_queue(), &device};
	bool device_current = (gfx_logical_device::set_tls_device(&device), device.streaming_alignment = 4, true);
	drawing_state gl;
	OGL_offscreen_subscribe_fn old_subscriber = OGL_set_offscreen_subscriber(no_offscreen_subscriptions);
	OGL_draw_context dc;
};

template <class Base = gui_test>
class gui_recorded : public Base
{
protected:
	fake_device device;
	fake_command_buffer cb{device.get_root_queue(), &device};
	bool device_current = (gfx_logical_device::set_tls_device(&device), device.streaming_alignment = 4, true);
	drawing_state gl;
	OGL_offscreen_subscribe_fn old_subscriber = OGL_set_offscreen_subscriber(no_offscreen_subscriptions);
	OGL_draw_context dc;

	void SetUp() override
	{
		Base::SetUp();
		start_recorded_drawing(device, cb, dc);
	}
	void TearDown() override
	{
		dc.vbo().reset();
		dc.stop_using_ctx();
		dc.vbo().reset();
		Base::TearDown();
		stop_recorded_drawing(device, old_subscriber);
	}

	// Draws the widget and returns the vertices of that draw.
	std::vector<drawn_vertex> draw_vertices(gui_widget& w)
	{
		const size_t from = cb.records.size();
		w.draw(&dc, nullptr, nullptr);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		return drawn_vertices(cb, from);
	}

	// Vertices queued in the draw context and not yet flushed.
	size_t pending_vertices()
	{
		size_t n = 0;
		for (const OGL_sub_vbo::draw_call_t& c : dc.vbo().pending())
			n += c.vertex_count;
		return n;
	}
};

} // namespace skv_test
