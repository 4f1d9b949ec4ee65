#pragma once
// The logical graphics device as the thread model sees it: the device bound to the calling
// thread, and a way to keep its asynchronous work moving while that thread waits.
#include <cstdint>

#include "core/gfx/gfx_texture_format.h"

class gfx_logical_device
{
public:
	gfx_logical_device() = default;
	virtual ~gfx_logical_device() = default;
	gfx_logical_device(const gfx_logical_device&) = delete;
	gfx_logical_device& operator=(const gfx_logical_device&) = delete;

	// The device bound to the calling thread; null when it has none.
	static gfx_logical_device* get_tls_device();
	// Binds a device to the calling thread (null unbinds).
	static void set_tls_device(gfx_logical_device* device);

	// Submits the asynchronous work collected so far (transfers, deferred deletions).
	virtual void flush_async_work() {}
	// True when no asynchronous work is outstanding.
	virtual bool is_idle() const { return true; }

	// Images shared with the OpenGL bridge are plain images to everything else.
	virtual gfx_render_surface_format get_non_bridged_format(gfx_render_surface_format format) const;
};

// a and b as IEEE binary16 in the low and high halves: truncated toward zero, above 65504
// infinity, NaN kept NaN, below 2^-14 subnormal.
uint32_t gfx_pack_half2x16(float a, float b);
