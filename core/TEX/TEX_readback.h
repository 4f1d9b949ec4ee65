#pragma once
// Reads one filtered value back from a GPU image without stalling: each readback captures the
// 2 x 2 texels around a point, and once the copy has executed the bilinear value of the first
// channel becomes the latest sample.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/gfx/gfx_image_capture.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_format.h"

class gfx_bindable_image;

class TEX_readback
{
public:
	// Needs the calling thread's device; buffers bounds the readbacks in flight.
	TEX_readback(gfx_render_surface_format format, unsigned buffers);
	TEX_readback(const TEX_readback&) = delete;
	TEX_readback& operator=(const TEX_readback&) = delete;

	void retain() { m_refs.fetch_add(1); }
	// The last reference deletes the object.
	void release();

	// Starts reading the value at the normalised point (uv[0], uv[1]) on the device's active
	// command buffer; skipped when every capture buffer is busy.
	void readback(gfx_bindable_image* image, const float* uv);
	// False (value 0) until the first value has arrived; then the latest one.
	bool sample(float& value) const;
	// Completes the captures whose copies have executed; readback does it first. Nothing else
	// asks a capture buffer whether it is done.
	void poll();
	// The captures in flight.
	std::vector<gfx_image_capture_buffer*> get_pending() const;

	// The sub-texel weight of an offset d from the block's first texel centre.
	static float weight(float d);
	// Bilinear value of four bytes (two a row) for the weights wx, wy, scaled to 0..1.
	static float interpolate(const uint8_t* bytes, float wx, float wy);

private:
	~TEX_readback() = default;

	std::atomic<int32_t> m_refs{1};
	std::atomic<bool> m_ready{false};
	std::atomic<float> m_value{0.0f};
	gfx_object_handle<gfx_image_capture> m_capture;
	mutable std::mutex m_pending_lock;
	std::vector<gfx_image_capture_buffer*> m_pending;
};
