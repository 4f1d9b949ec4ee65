#pragma once
// Reading rectangles of GPU images back into CPU memory without stalling the render thread. A
// capture owns a fixed pool of buffers (intermediate texture, host-readable transfer buffer, GPU
// event, CPU copy); each capture takes a free buffer, records the copies, and signals the
// buffer's continuable once the CPU copy holds the bytes. The caller reads them in a
// continuation and hands the buffer back with return_buffer.
#include <cstdint>
#include <list>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/thread/UTL_continuation.h"

class gfx_bindable_image;
class gfx_command_buffer;
class gfx_event;
class gfx_storage_provider;
class gfx_texture;
class gfx_transfer_buffer;
struct UTL_semaphore;

struct gfx_image_capture_desc
{
	gfx_render_surface_format source_format = gfx_render_surface_format::none;
	uint32_t width = 0;
	uint32_t height = 0;
	gfx_render_surface_format target_format = gfx_render_surface_format::none;	// none: the source format
	bool flip_vertically = false;
	// Copy on the transfer coordinator's own execution instead of in the caller's command buffer.
	bool asynchronous = false;
};

class gfx_image_capture_buffer : public gfx_resource, public UTL_continuable
{
public:
	gfx_image_capture_buffer(gfx_logical_device* device, std::string_view name, const gfx_texture_desc& desc,
		uint64_t byte_size, gfx_storage_provider* provider);
	~gfx_image_capture_buffer() override;

	// Copies the transfer buffer to the CPU copy and signals, once.
	void complete_capture();
	// Completes the buffer when its event is set; true when it is complete.
	bool check_completion();
	bool wait_for_completion(unsigned milliseconds);
	void wait_for_completion();
	void reset();

	bool is_completed() const { return m_completed; }
	const uint8_t* get_data() const { return m_data; }
	uint64_t get_byte_size() const { return m_byte_size; }
	gfx_texture* get_texture() const { return m_texture.get(); }
	gfx_transfer_buffer* get_transfer_buffer() const { return m_transfer_buffer.get(); }
	gfx_event* get_event() const { return m_event.get(); }

private:
	gfx_object_handle<gfx_event> m_event;
	gfx_object_handle<gfx_texture> m_texture;
	gfx_object_handle<gfx_transfer_buffer> m_transfer_buffer;
	uint64_t m_byte_size;
	bool m_completed = false;
	uint8_t* m_data = nullptr;
};

class gfx_generic_image_capture_buffer : public gfx_image_capture_buffer
{
public:
	using gfx_image_capture_buffer::gfx_image_capture_buffer;
};

class gfx_image_capture : public gfx_resource
{
public:
	// Without a provider the capture takes one from the device and commits it itself; a given
	// provider is committed by its owner.
	gfx_image_capture(gfx_logical_device* device, std::string_view name, const gfx_image_capture_desc& desc,
		unsigned buffer_count, gfx_storage_provider* provider);
	~gfx_image_capture() override;

	// Waits (flushing the device's asynchronous work) until a buffer is free.
	gfx_object_handle<gfx_image_capture_buffer> capture(gfx_command_buffer* cb, gfx_bindable_image* image);
	gfx_object_handle<gfx_image_capture_buffer> capture(gfx_command_buffer* cb, gfx_bindable_image* image,
		const gfx_rect& rect);
	// An empty handle when no buffer is free.
	gfx_object_handle<gfx_image_capture_buffer> try_capture(gfx_command_buffer* cb, gfx_bindable_image* image);
	gfx_object_handle<gfx_image_capture_buffer> try_capture(gfx_command_buffer* cb, gfx_bindable_image* image,
		const gfx_rect& rect);
	// The caller must not touch the buffer's bytes afterwards.
	void return_buffer(gfx_image_capture_buffer* buffer);

	const gfx_image_capture_desc& get_desc() const { return m_desc; }
	uint64_t get_byte_size() const { return m_byte_size; }

private:
	struct pool
	{
		std::mutex mutex;
		UTL_semaphore* count = nullptr;
		std::list<gfx_image_capture_buffer*> free;
		size_t free_count = 0;
	};

	gfx_image_capture_buffer* take_buffer();
	void record(gfx_command_buffer* cb, gfx_bindable_image* image, const gfx_rect& rect,
		gfx_image_capture_buffer* buffer);

	gfx_image_capture_desc m_desc;
	uint64_t m_byte_size = 0;
	pool* m_pool = nullptr;
	std::vector<gfx_object_handle<gfx_image_capture_buffer>> m_buffers;
};

class gfx_generic_image_capture : public gfx_image_capture
{
public:
	using gfx_image_capture::gfx_image_capture;
};

// The device's maker of image captures.
class gfx_image_capture_factory
{
public:
	virtual ~gfx_image_capture_factory() = default;
	// A capture of buffer_count buffers; without a provider it takes and commits one of its own.
	virtual gfx_object_handle<gfx_image_capture> create_image_capture(const gfx_image_capture_desc& desc,
		unsigned buffer_count, std::string_view name, gfx_storage_provider* provider) = 0;
};
