#pragma once
// A single-shot capture of one frame's passes. The device arms it at the start of a frame and
// hands it back (signalling it once nothing is pending) at the frame's end.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"

class gfx_bindable_image;

// One captured operation: a render pass (kind 0) or a compute pass (1) and the images it read
// and wrote.
struct gfx_frame_capture_operation_desc
{
	struct entry
	{
		gfx_bindable_image* image = nullptr;
		uint8_t read = 0;
		uint8_t written = 0;
		uint32_t index = 0;
	};
	uint32_t kind = 0;
	std::string name;
	std::vector<entry> entries;
};

class gfx_command_buffer;

class gfx_frame_capture : public gfx_resource, public UTL_continuable
{
public:
	gfx_frame_capture(gfx_logical_device* device, std::string_view name) : gfx_resource(device, name) {}

	// Records the operation's images on the command buffer; what is kept is the capture's own.
	virtual void capture_data(gfx_command_buffer*, gfx_frame_capture_operation_desc&& desc)
	{
		m_operations.push_back(std::move(desc));
	}

	std::vector<gfx_frame_capture_operation_desc> m_operations;

	bool m_in_use = false;
	std::atomic<int32_t> m_pending{0};
};
