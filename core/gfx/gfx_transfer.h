#pragma once
// Transfers: staging buffers, encoders that describe copies, fills and blits, and the device's
// coordinator that records them on its transfer pipes or on a named command buffer and gets them
// to the GPU before the command buffers that use the results.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"

class gfx_bindable_image;
class gfx_command_buffer;
class gfx_event;
class gfx_texture;

enum gfx_transfer_buffer_mode : uint32_t
{
	gfx_transfer_upload = 0,	// the CPU writes, the GPU reads
	gfx_transfer_readback = 1,	// the GPU writes, the CPU reads
};

// 0 the root queue's transfer pipe, 1 the transfer queue's (the root queue's without one);
// other values record nothing.
typedef uint32_t gfx_transfer_execution;
enum : gfx_transfer_execution
{
	gfx_transfer_execution_root = 0,
	gfx_transfer_execution_transfer_queue = 1,
};

enum gfx_filter_type : uint32_t
{
	gfx_filter_nearest = 0,
	gfx_filter_linear = 1,
};

struct gfx_buffer_image_copy
{
	uint64_t buffer_offset = 0;
	uint32_t mip_level = 0;
	uint32_t array_layer = 0;
	int32_t x = 0, y = 0, z = 0;
	uint32_t width = 0, height = 0, depth = 0;
};

struct gfx_image_copy
{
	int32_t src_x = 0, src_y = 0, src_z = 0;
	int32_t src_mip = 0, src_layer = 0;
	int32_t dst_x = 0, dst_y = 0, dst_z = 0;
	int32_t dst_mip = 0, dst_layer = 0;
	int32_t layer_count = 0;
	int32_t width = 0, height = 0, depth = 0;
};

struct gfx_image_blit
{
	int32_t src_x = 0, src_y = 0, src_z = 0;
	int32_t src_width = 0, src_height = 0, src_depth = 0;
	int32_t src_mip = 0, src_layer = 0;
	int32_t dst_x = 0, dst_y = 0, dst_z = 0;
	int32_t dst_mip = 0, dst_layer = 0;
	int32_t layer_count = 0;
	int32_t flip = 0;
};

// Host-visible staging memory.
class gfx_transfer_buffer : public gfx_buffer, public gfx_memory_resource
{
public:
	gfx_transfer_buffer(gfx_logical_device* device, std::string_view name, gfx_buffer_usage usage,
		gfx_transfer_buffer_mode mode, uint64_t size);

	gfx_memory_ref fetch_ref() override { return m_ref; }
	void* get_data_internal(uint64_t offset) { return static_cast<uint8_t*>(m_host_data) + offset; }

	gfx_transfer_buffer_mode m_mode;
	void* m_host_data = nullptr;
	gfx_memory_ref m_ref;
};

// Receives the transfer commands. The base continuable is signalled when the work is done with,
// the visibility continuable when later GPU work may use the results.
class gfx_transfer_encoder : public UTL_continuable
{
public:
	gfx_transfer_encoder();
	// Releases the dependencies newest first.
	~gfx_transfer_encoder() override;

	virtual void fill_buffer(const gfx_memory_ref& ref, uint8_t value) = 0;
	virtual void copy_buffer(const gfx_memory_ref& source, const gfx_memory_ref& destination, uint64_t size) = 0;
	virtual void copy_buffer_to_texture(const gfx_memory_ref& source, gfx_texture* texture,
		const std::vector<gfx_buffer_image_copy>& regions) = 0;
	virtual void copy_image_to_buffer(gfx_bindable_image* image, const gfx_memory_ref& destination,
		const std::vector<gfx_buffer_image_copy>& regions) = 0;
	virtual void copy_image_to_texture(gfx_bindable_image* image, gfx_texture* texture,
		const std::vector<gfx_image_copy>& regions) = 0;
	virtual void blit_image_to_texture(gfx_bindable_image* image, gfx_texture* texture,
		const std::vector<gfx_image_blit>& regions, gfx_filter_type filter) = 0;
	virtual void set_event(gfx_event* event) = 0;

	void add_visibility_continuation(UTL_continuation&& c) { m_visibility->add_continuation(std::move(c)); }
	// Keeps the object alive (one reference) until the encoder is destroyed.
	void add_dependency(gfx_object* object);

	std::unique_ptr<UTL_continuable> m_visibility;
	std::vector<gfx_object*> m_dependencies;
};

class gfx_transfer_coordinator
{
public:
	explicit gfx_transfer_coordinator(gfx_logical_device* device) : m_device(device) {}
	virtual ~gfx_transfer_coordinator() = default;
	gfx_transfer_coordinator(const gfx_transfer_coordinator&) = delete;
	gfx_transfer_coordinator& operator=(const gfx_transfer_coordinator&) = delete;

	virtual gfx_object_handle<gfx_transfer_buffer> create_transfer_buffer(gfx_buffer_usage usage,
		gfx_transfer_buffer_mode mode, uint64_t size, std::string_view name) = 0;
	// Calls fn with an encoder of the chosen pipe; the work goes to the GPU at the next flush.
	virtual void encode_transfers(gfx_transfer_execution execution, std::function<void(gfx_transfer_encoder*)>&& fn) = 0;
	// Calls fn with an encoder recording into cb; its results are visible to cb's later commands.
	virtual void encode_transfers(gfx_command_buffer* cb, std::function<void(gfx_transfer_encoder*)>&& fn) = 0;
	virtual void flush() = 0;
	virtual void flush_sync_pipe() = 0;
	virtual bool has_work() = 0;

	gfx_logical_device* m_device;
};
