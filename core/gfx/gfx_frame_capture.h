#pragma once
// A single-shot capture of one frame's passes. The device arms it at the start of a frame and
// hands it back (signalling it once nothing is pending) at the frame's end.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"

class gfx_frame_capture : public gfx_resource, public UTL_continuable
{
public:
	gfx_frame_capture(gfx_logical_device* device, std::string_view name) : gfx_resource(device, name) {}

	bool m_in_use = false;
	std::atomic<int32_t> m_pending{0};
};
