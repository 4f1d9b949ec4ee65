#pragma once
// A fresh drawing state bound to the calling thread for the life of the object; the state the
// thread had before (the main window's, say) is bound again afterwards. And the start and end of
// drawing through a draw context on the recording device.
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_continuation.h"
#include "kit/gfx_fake.h"

namespace skv_test {

class drawing_state
{
public:
	drawing_state() : m_saved(OGL_get_context())
	{
		OGL_bind_ctx_to_thread(nullptr);
		m_ctx = OGL_setup_ctx_for_thread();
	}
	~drawing_state()
	{
		OGL_cleanup_ctx_for_thread();
		OGL_bind_ctx_to_thread(m_saved);
	}
	drawing_state(const drawing_state&) = delete;
	drawing_state& operator=(const drawing_state&) = delete;

	OGL_context* get() const { return m_ctx; }
	OGL_context* operator->() const { return m_ctx; }

private:
	OGL_context* m_saved;
	OGL_context* m_ctx;
};

// The recording device (current, the thread's drawing state fresh) ready to draw through dc: the
// formats the text and images sample, an active command buffer inside a pass, immediate mode
// fresh, the legacy states made and dc made and bound.
inline void start_recorded_drawing(fake_device& device, fake_command_buffer& cb, OGL_draw_context& dc)
{
	using F = gfx_render_surface_format;
	for (F f : {F::r8, F::rg8, F::rgba8})
		device.formats.set_capabilities(f, gfx_texcap_sampling | gfx_texcap_sampling_linear);
	device.m_max_texture_size = 16384;
	device.push_command_buffer(&cb);
	cb.set_pass(true, false);
	OGL_immediate_reset_for_tests();
	GFX_immediate_blast_cache();
	{
		UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
		OGL_legacy_shader_init(group.get());
	}
	dc.init(1048576, 16384);
	dc.start_using_ctx();
}

// After the draw context is unbound: the text cache and the legacy states go, the offscreen
// subscriber is put back, immediate mode is reset and the device stops being current.
inline void stop_recorded_drawing(fake_device& device, OGL_offscreen_subscribe_fn old_subscriber)
{
	OGL_font::reset_text_for_tests();
	if (gfx_shader_module* m = OGL_legacy_2d_module())
		m->release();
	if (gfx_shader_module* m = OGL_legacy_3d_module())
		m->release();
	OGL_legacy_shader_reset_for_tests();
	OGL_set_offscreen_subscriber(old_subscriber);
	OGL_immediate_reset_for_tests();
	while (device.get_active_command_buffer())
		device.pop_command_buffer();
	gfx_logical_device::set_tls_device(nullptr);
}

} // namespace skv_test
