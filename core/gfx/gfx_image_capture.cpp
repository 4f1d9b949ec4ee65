/*
 * Copies images into CPU memory through a fixed pool of reusable buffers. A capture takes a free
 * buffer, blits the source rectangle into the buffer's texture and copies that texture to a
 * readback buffer; completion then copies the bytes into m_data and signals. In asynchronous mode
 * the continuations complete the buffer, otherwise the user polls or waits on it. The user hands
 * the buffer back with return_buffer, which makes it ready for the next capture.
 */
#include "core/gfx/gfx_image_capture.h"

#include <cstdlib>
#include <cstring>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_sync.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_transfer.h"
#include "core/types/UTL_thread.h"
#include "core/types/reserve.h"

gfx_image_capture_buffer::gfx_image_capture_buffer(gfx_logical_device* device, std::string_view name,
	const gfx_texture_desc& desc, uint64_t byte_size, gfx_storage_provider* provider)
	: gfx_resource(device, name), m_byte_size(byte_size)
{
	m_texture = device->create_texture_with_desc(desc, gfx_null_sampler_desc, name, provider, false);
	m_transfer_buffer = device->get_transfer_coordinator()->create_transfer_buffer(gfx_buffer_usage_none,
		gfx_transfer_readback, byte_size, name);
	m_event = device->create_event(name);
	m_data = static_cast<uint8_t*>(malloc_retry(size_t(byte_size)));
}

gfx_image_capture_buffer::~gfx_image_capture_buffer()
{
	free(m_data);
	m_transfer_buffer.reset();
	m_texture.reset();
	m_event.reset();
}

// Must run only after the GPU has written the readback buffer. Repeated calls do nothing until
// reset, so the polling, waiting and asynchronous paths can all end here.
void gfx_image_capture_buffer::complete_capture()
{
	if (m_completed)
		return;
	m_completed = true;
	// The copy comes before signal, so whatever the signal starts finds the bytes in m_data.
	std::memcpy(m_data, m_transfer_buffer->get_data_internal(0), size_t(m_byte_size));
	signal();
}

bool gfx_image_capture_buffer::check_completion()
{
	if (m_completed)
		return true;
	// Never blocks; the first call that finds the event set does the copy on the caller's thread.
	if (!m_event->is_set())
		return false;
	complete_capture();
	return true;
}

bool gfx_image_capture_buffer::wait_for_completion(unsigned milliseconds)
{
	if (m_completed)
		return true;
	// A timeout changes nothing, so the caller can wait again.
	if (!m_event->wait_until_set(milliseconds))
		return false;
	complete_capture();
	return true;
}

void gfx_image_capture_buffer::wait_for_completion()
{
	// Waits in slices of 100 and looks at m_completed between them, so a completion made elsewhere
	// ends the loop too; complete_capture then returns at once.
	while (!m_completed && !m_event->wait_until_set(100))
	{
	}
	complete_capture();
}

void gfx_image_capture_buffer::reset()
{
	unsignal();
	// A stale event would make the next check_completion succeed at once and hand out the previous
	// capture's bytes.
	m_event->reset();
	m_completed = false;
}

gfx_image_capture::gfx_image_capture(gfx_logical_device* device, std::string_view name,
	const gfx_image_capture_desc& desc, unsigned buffer_count, gfx_storage_provider* provider)
	: gfx_resource(device, name), m_desc(desc)
{
	if (m_desc.target_format == gfx_render_surface_format::none)
		m_desc.target_format = m_desc.source_format;
	const gfx_texture_format_info& info = device->get_texture_format_info(m_desc.target_format);
	GFX_ASSERT_MSG(info.block_width == 1 && info.block_height == 1, "Block size of the target format must be 1");
	// Rows are packed without padding: 1920x1080 at 4 bytes per pixel gives 8,294,400 bytes. The
	// first factor is widened so that the product is computed in 64 bits.
	m_byte_size = uint64_t((m_desc.width + info.block_width - 1) / info.block_width) *
				  ((m_desc.height + info.block_height - 1) / info.block_height) * info.bytes_per_block;

	gfx_texture_desc texture;
	texture.type = gfx_texture_type_2d;
	texture.format = m_desc.target_format;
	texture.width = int32_t(m_desc.width);
	texture.height = int32_t(m_desc.height);
	texture.layers = 1;
	texture.mipmapped = 0;
	texture.samples = 1;
	texture.usage = gfx_texusage_sampler | gfx_texusage_copy_source | gfx_texusage_copy_destination;
	if (!device->m_backend_flag_d)
		texture.usage |= gfx_texusage_render_target;

	gfx_object_handle<gfx_storage_provider> own_provider;
	gfx_object_handle<gfx_storage_provider> kept(provider);
	if (!provider)
	{
		own_provider = device->create_storage_provider();
		provider = own_provider.get();
	}

	// The free list holds plain pointers; m_buffers owns the buffers for the whole life of the
	// capture, whether they are free or in use.
	m_pool = new pool;
	__UTL_semaphore_create(&m_pool->count, 0, "&q->count");
	for (unsigned i = 0; i < buffer_count; ++i)
	{
		auto buffer = gfx_object_handle<gfx_image_capture_buffer>::adopt(
			new gfx_generic_image_capture_buffer(device, name, texture, m_byte_size, provider));
		{
			std::lock_guard<std::mutex> lock(m_pool->mutex);
			m_pool->free.push_back(buffer.get());
			++m_pool->free_count;
		}
		UTL_semaphore_inc(m_pool->count);
		m_buffers.push_back(std::move(buffer));
	}
	// Committed once, after every buffer has added its texture. With a provider passed in, the
	// commit is left to the caller.
	if (own_provider)
		own_provider->commit_now_or_fail();
}

// Cannot run while recorded transfers are outstanding, since record keeps a reference until their
// last continuation.
gfx_image_capture::~gfx_image_capture()
{
	UTL_semaphore_destroy(m_pool->count);
	delete m_pool;
	m_buffers.clear();
}

// Does not block: null means that no buffer is free right now. Buffers are reused in the order
// they came back.
gfx_image_capture_buffer* gfx_image_capture::take_buffer()
{
	// A successful decrement always finds a buffer: the count rises only after the push.
	if (!UTL_semaphore_dec(m_pool->count, 0))
		return nullptr;
	std::lock_guard<std::mutex> lock(m_pool->mutex);
	gfx_image_capture_buffer* buffer = m_pool->free.front();
	m_pool->free.pop_front();
	--m_pool->free_count;
	return buffer;
}

void gfx_image_capture::return_buffer(gfx_image_capture_buffer* buffer)
{
	// Reset comes before the push, because another thread may take the buffer as soon as it is
	// listed. Return a buffer once per capture: listed twice, it would serve two captures at the
	// same time.
	buffer->reset();
	{
		std::lock_guard<std::mutex> lock(m_pool->mutex);
		m_pool->free.push_back(buffer);
		++m_pool->free_count;
	}
	UTL_semaphore_inc(m_pool->count);
}

gfx_object_handle<gfx_image_capture_buffer> gfx_image_capture::capture(gfx_command_buffer* cb,
	gfx_bindable_image* image)
{
	return capture(cb, image, gfx_rect{0, 0, uint32_t(image->get_desc().width), uint32_t(image->get_desc().height)});
}

gfx_object_handle<gfx_image_capture_buffer> gfx_image_capture::try_capture(gfx_command_buffer* cb,
	gfx_bindable_image* image)
{
	return try_capture(cb, image,
		gfx_rect{0, 0, uint32_t(image->get_desc().width), uint32_t(image->get_desc().height)});
}

gfx_object_handle<gfx_image_capture_buffer> gfx_image_capture::capture(gfx_command_buffer* cb,
	gfx_bindable_image* image, const gfx_rect& rect)
{
	gfx_image_capture_buffer* buffer;
	// Flushes asynchronous work until a buffer comes back. A caller that holds all buffers itself,
	// with no pending work to return one, would loop forever.
	while (!(buffer = take_buffer()))
		m_device->flush_async_work();
	record(cb, image, rect, buffer);
	return gfx_object_handle<gfx_image_capture_buffer>(buffer);
}

gfx_object_handle<gfx_image_capture_buffer> gfx_image_capture::try_capture(gfx_command_buffer* cb,
	gfx_bindable_image* image, const gfx_rect& rect)
{
	gfx_image_capture_buffer* buffer = take_buffer();
	// Nothing has been recorded or retained at this point, so the caller can simply try again in a
	// later frame.
	if (!buffer)
		return {};
	record(cb, image, rect, buffer);
	return gfx_object_handle<gfx_image_capture_buffer>(buffer);
}

void gfx_image_capture::record(gfx_command_buffer* cb, gfx_bindable_image* image, const gfx_rect& rect,
	gfx_image_capture_buffer* buffer)
{
	// Held until the GPU work is done with the buffer.
	retain();
	gfx_transfer_coordinator* coordinator = m_device->get_transfer_coordinator();

	gfx_image_blit blit;
	blit.src_x = rect.x;
	blit.src_y = rect.y;
	blit.src_width = int32_t(rect.width);
	blit.src_height = int32_t(rect.height);
	blit.src_depth = 1;
	blit.layer_count = 1;
	blit.flip = m_desc.flip_vertically ? 1 : 0;

	gfx_buffer_image_copy readback;
	// The readback size follows the capture's description, not rect: at 640x360 and 4 bytes per
	// pixel it is 921,600 bytes for any source rectangle.
	readback.width = m_desc.width;
	readback.height = m_desc.height;
	readback.depth = 1;

	if (m_desc.asynchronous)
	{
		coordinator->encode_transfers(cb, [=, this](gfx_transfer_encoder* encoder) {
			encoder->blit_image_to_texture(image, buffer->get_texture(), {blit}, gfx_filter_linear);
			encoder->add_continuation(UTL_make_continuation(ctx_inline, [=, this] {
				// Encoded from the blit's continuation, so the transfer queue reads the texture
				// only after the blit has finished.
				coordinator->encode_transfers(gfx_transfer_execution_transfer_queue,
					[=, this](gfx_transfer_encoder* second) {
						second->copy_image_to_buffer(buffer->get_texture(), buffer->get_transfer_buffer()->fetch_ref(),
							{readback});
						second->add_continuation(UTL_make_continuation(ctx_inline, [=, this] {
							// Set from the CPU here, which wakes threads blocked in
							// wait_for_completion.
							buffer->get_event()->set();
							buffer->complete_capture();
							// Comes last, as it may drop the final reference to the capture and
							// with it the one that m_buffers holds on this buffer.
							release();
						}));
					});
			}));
		});
		return;
	}

	// In band: the bytes are valid only once the GPU has run the copies and set the event, so
	// completion comes from check_completion or wait_for_completion, never from recording.
	coordinator->encode_transfers(cb, [=, this](gfx_transfer_encoder* encoder) {
		encoder->blit_image_to_texture(image, buffer->get_texture(), {blit}, gfx_filter_linear);
		encoder->copy_image_to_buffer(buffer->get_texture(), buffer->get_transfer_buffer()->fetch_ref(), {readback});
		// Encoded after both copies, so a set event means the readback bytes are there.
		encoder->set_event(buffer->get_event());
		// Only drops the reference taken above; the copy into m_data is left to whoever checks or
		// waits.
		encoder->add_continuation(UTL_make_continuation(ctx_inline, [this] { release(); }));
	});
}

gfx_object_handle<gfx_image_capture> gfx_logical_device::create_image_capture(const gfx_image_capture_desc& desc,
	unsigned buffer_count, std::string_view name, gfx_storage_provider* provider)
{
	// Takes over the reference the new object starts with, whereas capture builds a plain handle
	// because m_buffers keeps its own.
	return gfx_object_handle<gfx_image_capture>::adopt(
		new gfx_generic_image_capture(this, name, desc, buffer_count, provider));
}
