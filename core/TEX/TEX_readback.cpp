/*
 * Fetches one filtered texel value from the GPU over several calls. readback() queues a copy of a
 * 2 x 2 block and attaches a continuation to it; a later poll() finds the copy done, and the
 * continuation interpolates the bytes, publishes the result for sample() and hands the buffer
 * back. The object and the image each carry an extra reference while a capture is in flight, and
 * m_pending is shared under m_pending_lock.
 */
#include "core/TEX/TEX_readback.h"

#include <algorithm>
#include <cmath>

#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_texture.h"

TEX_readback::TEX_readback(gfx_render_surface_format format, unsigned buffers)
{
	gfx_image_capture_desc desc;
	desc.source_format = format;
	desc.width = 2;
	desc.height = 2;
	desc.target_format = gfx_render_surface_format::r8;
	desc.flip_vertically = true;
	// The device's own factory: a backend may make its captures its own way.
	m_capture = gfx_logical_device::get_tls_device()->create_image_capture(desc, buffers, "TEX_readback", nullptr);
}

void TEX_readback::release()
{
	if (m_refs.fetch_sub(1) == 1)
		delete this;
}

// Offset 0 gives 0.25 and offset 1 or more gives 0.75, the two texel centres across a block two
// texels wide.
float TEX_readback::weight(float d) { return d < 0.0f ? 0.25f : (std::min(d, 1.0f) + 0.5f) * 0.5f; }

float TEX_readback::interpolate(const uint8_t* bytes, float wx, float wy)
{
	// Turns a weight back into a texel position: 0.25 gives bx = 0, all of column 0; 0.75 gives bx
	// = 1, all of column 1; 0.5 mixes both equally.
	const float bx = 2.0f * wx - 0.5f;
	const float by = 2.0f * wy - 0.5f;
	const int column = int(std::floor(bx)) & 1;
	const int row = int(std::floor(by)) & 1;
	const float tx = bx - std::floor(bx);
	const float ty = by - std::floor(by);
	auto at = [bytes](int c, int r) { return float(bytes[r * 2 + c]); };
	const float v = at(column, row) * (1.0f - tx) * (1.0f - ty) + at(column ^ 1, row) * tx * (1.0f - ty) +
					at(column, row ^ 1) * (1.0f - tx) * ty + at(column ^ 1, row ^ 1) * tx * ty;
	return v / 255.0f;
}

std::vector<gfx_image_capture_buffer*> TEX_readback::get_pending() const
{
	std::lock_guard<std::mutex> lock(m_pending_lock);
	return m_pending;
}

// Walks a copy of the list, because the continuation locks m_pending_lock and erases from
// m_pending while this loop runs.
void TEX_readback::poll()
{
	// A completion runs the continuation, which takes its buffer off the list.
	for (gfx_image_capture_buffer* buffer : get_pending())
		buffer->check_completion();
}

void TEX_readback::readback(gfx_bindable_image* image, const float* uv)
{
	poll();
	const gfx_texture_desc& desc = image->get_desc();
	const int width = int(desc.width);
	const int height = int(desc.height);
	const float px = float(width) * uv[0] - 0.5f;
	const float py = float(height) * uv[1] - 0.5f;
	// Keeps the block inside the image: with u = 1 and width 256, px = 255.5 and x0 = 254, so the
	// offset 1.5 ends as weight 0.75, the last texel.
	const int x0 = std::clamp(int(px), 0, std::max(width - 2, 0));
	const int y0 = std::clamp(int(py), 0, std::max(height - 2, 0));
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	gfx_rect rect;
	rect.x = x0;
	rect.y = y0;
	rect.width = 2;
	rect.height = 2;
	gfx_object_handle<gfx_image_capture_buffer> buffer =
		m_capture->try_capture(device->get_active_command_buffer(), image, rect);
	if (!buffer)
		return;
	image->retain();
	retain();
	const float wx = weight(px - float(x0));
	const float wy = weight(py - float(y0));
	gfx_image_capture_buffer* raw = buffer.get();
	{
		std::lock_guard<std::mutex> lock(m_pending_lock);
		// Listed before the continuation is attached, so its erase finds the entry even if it runs
		// at once.
		m_pending.push_back(raw);
	}
	raw->add_continuation(UTL_make_continuation(ctx_inline, [this, raw, image, wx, wy] {
		// The value goes in before the flag: sample() tests m_ready first, so a true flag means a
		// value is there.
		m_value.store(interpolate(raw->get_data(), wx, wy));
		m_ready.store(true);
		{
			std::lock_guard<std::mutex> lock(m_pending_lock);
			std::erase(m_pending, raw);
		}
		m_capture->return_buffer(raw);
		image->release();
		// Comes last because it may delete this object, and m_capture and the lock are used above.
		release();
	}));
}

bool TEX_readback::sample(float& value) const
{
	if (!m_ready.load())
	{
		value = 0.0f;
		return false;
	}
	value = m_value.load();
	return true;
}
