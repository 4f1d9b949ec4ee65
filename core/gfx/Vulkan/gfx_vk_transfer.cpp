/*
 * Records copies, blits, fills and layout changes, submits them, and signals when the results are
 * visible and when the GPU is done. The coordinator picks a pipe under its lock; the pipe hands an
 * encoder to the caller's function and gathers commands in one open command buffer until a flush.
 * On the root queue results count as visible once recorded. On a separate transfer queue the batch
 * has to complete first, then a later command buffer on the root queue acquires its images.
 * Completion callbacks hold raw pointers to encoders and pipes, so pipes must outlive the
 * submitted work.
 */
#include "core/gfx/Vulkan/gfx_vk_transfer.h"

#include <algorithm>
#include <utility>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_event.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/UTL_thread.h"

namespace {

// Set while a caller's transfer function runs under the coordinator's lock on this thread.
thread_local bool t_in_transfer_function = false;

VkBuffer vk_buffer(const gfx_memory_ref& ref) { return reinterpret_cast<VkBuffer>(ref.buffer); }

// Runs fn once the command buffer has completed on the GPU.
template <class F>
void when_complete(gfx_command_buffer* cb, F&& fn)
{
	cb->get_queue()->add_generation_callback(cb->get_generation(),
		UTL_make_continuation(ctx_inline, std::forward<F>(fn)));
}

// Copies address colour data only, except for depth images, whose depth plane is copied.
VkImageAspectFlags copy_aspect(const gfx_vk_image* image)
{
	// Buffer-image copies take a single aspect per region, so depth is tested first: a format that
	// passes both tests gives its depth plane, and one with stencil alone gives stencil.
	return GFX_vk_is_depth_format(image->get_desc().format) ? VK_IMAGE_ASPECT_DEPTH_BIT
		: GFX_vk_is_stencil_format(image->get_desc().format) ? VK_IMAGE_ASPECT_STENCIL_BIT
															 : VK_IMAGE_ASPECT_COLOR_BIT;
}

std::vector<VkBufferImageCopy> buffer_image_regions(const gfx_memory_ref& ref, const gfx_vk_image* image,
	const std::vector<gfx_buffer_image_copy>& copies)
{
	std::vector<VkBufferImageCopy> regions;
	regions.reserve(copies.size());
	for (const gfx_buffer_image_copy& c : copies)
	{
		VkBufferImageCopy r{};
		// The copy's offset is relative to the ref: a ref at 256 with a copy at 1024 starts at
		// byte 1280 of the VkBuffer. Row length and image height stay 0 from the initialiser,
		// which tells Vulkan that the rows are tightly packed.
		r.bufferOffset = ref.offset + c.buffer_offset;
		r.imageSubresource = {copy_aspect(image), c.mip_level, c.array_layer, 1};
		r.imageOffset = {c.x, c.y, c.z};
		r.imageExtent = {c.width, c.height, c.depth};
		regions.push_back(r);
	}
	return regions;
}

VkImageLayout texture_layout_word(gfx_bindable_image* image)
{
	return image ? VkImageLayout(image->m_layout) : VK_IMAGE_LAYOUT_UNDEFINED;
}

// Attachments are exclusive to one family: written on a queue of another family than the root
// queue's, they are handed over to it.
bool changes_family(const gfx_vk_image* image, const gfx_vk_queue* recording, const gfx_vk_queue* root)
{
	// The pointer test settles the sync pipe, whose recording queue is the root queue. Two queues
	// of one family need no ownership transfer either, and for images without render-target usage
	// the acquire is a plain layout transition.
	return recording != root && recording->get_family_index() != root->get_family_index() &&
		(image->get_desc().usage & gfx_texusage_render_target);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Staging buffers

gfx_vk_transfer_buffer::gfx_vk_transfer_buffer(gfx_vk_logical_device* vk_device, std::string_view name,
	gfx_buffer_usage usage, gfx_transfer_buffer_mode mode, uint64_t size)
	: gfx_transfer_buffer(vk_device, name, usage, mode, size)
{
	const bool addresses = vk_device->get_enabled_features12().bufferDeviceAddress;
	VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
	buffer_info.size = size;
	buffer_info.usage = GFX_vk_translate_buffer_usage(usage) | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
	if (mode == gfx_transfer_readback)
		buffer_info.usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
	// vkGetBufferDeviceAddress is valid only for buffers created with this usage, so it depends on
	// the same flag as the address query below, which also needs the memory bound first.
	if (addresses)
		buffer_info.usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
	buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	GFX_VK_CHECK(vkCreateBuffer(vk_device->get_device(), &buffer_info, g_vk_allocation_callbacks, &m_buffer));
	vk_device->set_object_name(m_buffer, VK_OBJECT_TYPE_BUFFER, get_name().c_str());

	gfx_vk_memory_request request;
	request.fill_requirements(vk_device->get_device(), m_buffer);
	request.single_page = true;
	request.for_buffer = false;
	request.pool = 1;
	// Keeps the memory mapped for the allocation's lifetime, which m_host_data relies on.
	request.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
	// Readback prefers cached host memory, which the CPU reads fast. With resizable BAR, a buffer
	// that has some usage of its own prefers host-visible device memory, which the GPU reads
	// without crossing the bus; a plain staging buffer (usage 0) stays in system memory.
	if (mode == gfx_transfer_readback)
		request.usage = VMA_MEMORY_USAGE_GPU_TO_CPU;
	else if (vk_device->m_resizable_bar && usage)
		request.usage = VMA_MEMORY_USAGE_CPU_TO_GPU;
	else
		request.usage = VMA_MEMORY_USAGE_CPU_ONLY;
	request.memory_type_index = gfx_vk_any_memory_type;
	request.track_allocation = true;
	m_allocation = vk_device->get_vk_memory_controller()->allocate_memory(request, false);
	GFX_VK_CHECK(m_allocation->bind_buffer(m_buffer));

	m_host_data = m_allocation->get_mapped_data();
	const uint64_t address = addresses ? vk_device->get_device_address(m_buffer) : 0;
	m_ref = {reinterpret_cast<uint64_t>(m_buffer), size, 0, address};
	set_address(address);
	set_size(size);
}

gfx_vk_transfer_buffer::~gfx_vk_transfer_buffer()
{
	// Handle and allocation are given up together and late, because submitted copies may still use
	// this memory.
	GFX_vk_destroy_buffer_after_idle(static_cast<gfx_vk_logical_device*>(m_device), m_buffer, m_allocation);
}

// ---------------------------------------------------------------------------------------------
// Encoder

gfx_vk_transfer_encoder::gfx_vk_transfer_encoder(gfx_vk_command_buffer* cb)
	: m_command_buffer(cb), m_recording_queue(cb->get_vk_queue())
{
	if (gfx_vk_checkpoint_allocator* checkpoints = cb->get_checkpoint_allocator())
		checkpoints->encode_marker("Transfer encoder");
}

template <class T, class... A>
void gfx_vk_transfer_encoder::checkpoint(A&&... args)
{
	// The allocator is used without a null test, so has_detailed_checkpoints() must imply that
	// there is one.
	if (m_command_buffer->has_detailed_checkpoints())
		m_command_buffer->get_checkpoint_allocator()->encode_checkpoint<T>(std::forward<A>(args)...);
}

gfx_vk_transfer_encoder::~gfx_vk_transfer_encoder() = default;

// Queues a barrier without recording it. Requests merge by OR-ing their masks, so two requests
// before a flush become one barrier that covers both, wider than either but not weaker.
void gfx_vk_transfer_encoder::encode_memory_barrier(VkPipelineStageFlags source_stages,
	VkPipelineStageFlags destination_stages, VkAccessFlags source_access, VkAccessFlags destination_access)
{
	m_memory_barrier_pending = true;
	m_pending_source_stages |= source_stages;
	m_pending_destination_stages |= destination_stages;
	m_pending_source_access |= source_access;
	m_pending_destination_access |= destination_access;
}

void gfx_vk_transfer_encoder::flush_barriers()
{
	// The collected barrier goes to the command buffer ahead of that buffer's own flush, so one
	// call covers it and the image transitions queued there. The masks are reset because stale
	// bits would widen the next barrier.
	if (m_memory_barrier_pending)
	{
		VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
		barrier.srcAccessMask = m_pending_source_access;
		barrier.dstAccessMask = m_pending_destination_access;
		m_command_buffer->encode_pipeline_barrier(m_pending_source_stages, m_pending_destination_stages, barrier);
		m_memory_barrier_pending = false;
		m_pending_source_stages = m_pending_destination_stages = 0;
		m_pending_source_access = m_pending_destination_access = 0;
	}
	m_command_buffer->flush_barriers();
}

void gfx_vk_transfer_encoder::fill_buffer(const gfx_memory_ref& ref, uint8_t value)
{
	checkpoint<gfx_vk_fill_buffer_checkpoint>(ref, value);
	// vkCmdFillBuffer writes 32-bit words, so the byte is repeated four times: 0xAB becomes
	// 0xABABABAB. Vulkan also wants the offset and size to be multiples of 4.
	const uint32_t word = uint32_t(value) * 0x01010101u;
	vkCmdFillBuffer(m_command_buffer->get_command_buffer(), vk_buffer(ref), ref.offset, ref.size, word);
	// Left pending until the next flush_barriers, which the pipes and the coordinator call after
	// the transfer function returns.
	encode_memory_barrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
		VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
}

void gfx_vk_transfer_encoder::copy_buffer(const gfx_memory_ref& source, const gfx_memory_ref& destination,
	uint64_t size)
{
	// No barrier is queued here, unlike in fill_buffer; a caller whose later commands depend on
	// the copied bytes has to request one.
	checkpoint<gfx_vk_copy_buffer_checkpoint>(source, destination, size);
	const VkBufferCopy region{source.offset, destination.offset, size};
	vkCmdCopyBuffer(m_command_buffer->get_command_buffer(), vk_buffer(source), vk_buffer(destination), 1, &region);
}

// Starts from the image's tracked layout and keeps the contents, so mips and layers outside a
// partial copy survive.
void gfx_vk_transfer_encoder::transition(gfx_vk_image* image, VkImageLayout layout)
{
	gfx_vk_layout_subresource_transition t;
	t.old_layout = image->get_layout();
	t.new_layout = layout;
	image->perform_subresource_transition(m_command_buffer, t, gfx_vk_transition_keep);
}

void gfx_vk_transfer_encoder::restore(gfx_vk_image* image, VkImageLayout layout)
{
	// UNDEFINED is not a legal target layout in Vulkan, so an image with nothing to go back to
	// rests in its optimal layout.
	transition(image, layout != VK_IMAGE_LAYOUT_UNDEFINED ? layout : image->get_optimal_image_layout());
}

void gfx_vk_transfer_encoder::copy_buffer_to_image(const gfx_memory_ref& source, gfx_vk_image* image,
	gfx_texture* texture, const std::vector<gfx_buffer_image_copy>& regions)
{
	checkpoint<gfx_vk_copy_buffer_image_checkpoint>(true, source, static_cast<gfx_bindable_image*>(texture));
	// Read before the transition below changes the tracked layout. A named texture goes back to
	// its published layout, which may differ from that of the image being filled; a bare image
	// goes back to where it was.
	const VkImageLayout before = texture ? texture_layout_word(texture) : image->get_layout();
	if (texture)
		add_dependency(texture);
	m_command_buffer->add_pipeline_stages(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	transition(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
	const std::vector<VkBufferImageCopy> vk_regions = buffer_image_regions(source, image, regions);
	// The copy names TRANSFER_DST_OPTIMAL, so the queued transition has to be recorded before it.
	flush_barriers();
	vkCmdCopyBufferToImage(m_command_buffer->get_command_buffer(), vk_buffer(source), image->get_image(),
		VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(vk_regions.size()), vk_regions.data());
	m_command_buffer->add_pipeline_stages(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	restore(image, before);
}

void gfx_vk_transfer_encoder::copy_buffer_to_texture(const gfx_memory_ref& source, gfx_texture* texture,
	const std::vector<gfx_buffer_image_copy>& regions)
{
	gfx_vk_image* image = GFX_vk_crack_open_bindable_image(texture);
	GFX_ASSERT_MSG(image, "Texture without an image");
	copy_buffer_to_image(source, image, texture, regions);
}

void gfx_vk_transfer_encoder::copy_image_to_buffer(gfx_vk_image* image, const gfx_memory_ref& destination,
	const std::vector<gfx_buffer_image_copy>& regions, VkImageLayout restore_layout)
{
	// Has to be settled before the transition, after which get_layout() would answer
	// TRANSFER_SRC_OPTIMAL and the image would stay there.
	if (restore_layout == VK_IMAGE_LAYOUT_UNDEFINED)
		restore_layout = image->get_layout();
	m_command_buffer->add_pipeline_stages(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	transition(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
	const std::vector<VkBufferImageCopy> vk_regions = buffer_image_regions(destination, image, regions);
	flush_barriers();
	vkCmdCopyImageToBuffer(m_command_buffer->get_command_buffer(), image->get_image(),
		VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, vk_buffer(destination), uint32_t(vk_regions.size()), vk_regions.data());
	m_command_buffer->add_pipeline_stages(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	restore(image, restore_layout);
}

void gfx_vk_transfer_encoder::copy_image_to_buffer(gfx_bindable_image* image, const gfx_memory_ref& destination,
	const std::vector<gfx_buffer_image_copy>& regions)
{
	checkpoint<gfx_vk_copy_buffer_image_checkpoint>(false, destination, image);
	gfx_vk_image* vk_image = GFX_vk_crack_open_bindable_image(image);
	GFX_ASSERT_MSG(vk_image, "Image without storage");
	add_dependency(image);
	copy_image_to_buffer(vk_image, destination, regions, texture_layout_word(image));
}

template <class F>
void gfx_vk_transfer_encoder::encode_image_to_image(gfx_vk_image* source, gfx_vk_image* destination,
	VkImageLayout restore_source, VkImageLayout restore_destination, F&& record)
{
	// Shared frame of copies and blits: both images move to transfer layouts, record() issues the
	// command, and both move back. As the command names a different layout for either side, one
	// image can't serve as source and destination.
	if (restore_source == VK_IMAGE_LAYOUT_UNDEFINED)
		restore_source = source->get_layout();
	if (restore_destination == VK_IMAGE_LAYOUT_UNDEFINED)
		restore_destination = destination->get_layout();
	m_command_buffer->add_pipeline_stages(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	transition(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
	transition(destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
	flush_barriers();
	record();
	m_command_buffer->add_pipeline_stages(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	restore(source, restore_source);
	restore(destination, restore_destination);
}

void gfx_vk_transfer_encoder::copy_image_to_image(gfx_vk_image* source, gfx_vk_image* destination,
	const std::vector<gfx_image_copy>& regions, VkImageLayout restore_source, VkImageLayout restore_destination,
	gfx_bindable_image* named_source, gfx_bindable_image* named_destination)
{
	encode_image_to_image(source, destination, restore_source, restore_destination, [&] {
		std::vector<VkImageCopy> vk_regions;
		for (const gfx_image_copy& c : regions)
		{
			VkImageCopy r{};
			r.srcSubresource = {copy_aspect(source), uint32_t(c.src_mip), uint32_t(c.src_layer),
				uint32_t(c.layer_count)};
			r.srcOffset = {c.src_x, c.src_y, c.src_z};
			r.dstSubresource = {copy_aspect(destination), uint32_t(c.dst_mip), uint32_t(c.dst_layer),
				uint32_t(c.layer_count)};
			r.dstOffset = {c.dst_x, c.dst_y, c.dst_z};
			// One extent serves both sides because vkCmdCopyImage can't scale; resizing takes a
			// blit.
			r.extent = {uint32_t(c.width), uint32_t(c.height), uint32_t(c.depth)};
			vk_regions.push_back(r);
		}
		checkpoint<gfx_vk_copy_image_to_image_checkpoint>(named_source, named_destination);
		vkCmdCopyImage(m_command_buffer->get_command_buffer(), source->get_image(),
			VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination->get_image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
			uint32_t(vk_regions.size()), vk_regions.data());
	});
}

void gfx_vk_transfer_encoder::copy_image_to_texture(gfx_bindable_image* image, gfx_texture* texture,
	const std::vector<gfx_image_copy>& regions)
{
	gfx_vk_image* source = GFX_vk_crack_open_bindable_image(image);
	gfx_vk_image* destination = GFX_vk_crack_open_bindable_image(texture);
	GFX_ASSERT_MSG(source && destination, "Image without storage");
	add_dependency(image);
	add_dependency(texture);
	copy_image_to_image(source, destination, regions, texture_layout_word(image), texture_layout_word(texture), image,
		texture);
}

void gfx_vk_transfer_encoder::blit_image_to_image(gfx_vk_image* source, gfx_vk_image* destination,
	const std::vector<gfx_image_blit>& regions, gfx_filter_type filter, VkImageLayout restore_source,
	VkImageLayout restore_destination, gfx_bindable_image* named_source, gfx_bindable_image* named_destination)
{
	encode_image_to_image(source, destination, restore_source, restore_destination, [&] {
		const gfx_texture_desc& d = destination->get_desc();
		std::vector<VkImageBlit> vk_regions;
		for (const gfx_image_blit& b : regions)
		{
			VkImageBlit r{};
			r.srcSubresource = {copy_aspect(source), uint32_t(b.src_mip), uint32_t(b.src_layer),
				uint32_t(b.layer_count)};
			r.srcOffsets[0] = {b.src_x, b.src_y, b.src_z};
			r.srcOffsets[1] = {b.src_x + b.src_width, b.src_y + b.src_height, b.src_z + b.src_depth};
			r.dstSubresource = {copy_aspect(destination), uint32_t(b.dst_mip), uint32_t(b.dst_layer),
				uint32_t(b.layer_count)};
			r.dstOffsets[0] = {b.dst_x, b.dst_y, b.dst_z};
			// The far corner is the edge of the destination mip level, whatever the destination
			// origin is: at mip 3 a 256x4 image gives 32x1, since 4 >> 3 is 0 and is raised to 1.
			r.dstOffsets[1] = {std::max(d.width >> b.dst_mip, 1), std::max(d.height >> b.dst_mip, 1),
				std::max(d.depth >> b.dst_mip, 1)};
			// Swapping the y corners makes the blit mirror the picture vertically: 0 to 32 becomes
			// 32 to 0. The low byte of flip alone decides.
			if (b.flip & 0xff)
				std::swap(r.dstOffsets[0].y, r.dstOffsets[1].y);
			vk_regions.push_back(r);
		}
		checkpoint<gfx_vk_blit_image_checkpoint>(named_source, named_destination,
			uint32_t(filter != gfx_filter_nearest));
		// Vulkan accepts blits only on queues with graphics support, and no linear filtering for
		// depth or stencil sources, so the caller has to pick queue and filter accordingly.
		vkCmdBlitImage(m_command_buffer->get_command_buffer(), source->get_image(),
			VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination->get_image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
			uint32_t(vk_regions.size()), vk_regions.data(),
			filter != gfx_filter_nearest ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
	});
}

void gfx_vk_transfer_encoder::blit_image_to_texture(gfx_bindable_image* image, gfx_texture* texture,
	const std::vector<gfx_image_blit>& regions, gfx_filter_type filter)
{
	gfx_vk_image* source = GFX_vk_crack_open_bindable_image(image);
	gfx_vk_image* destination = GFX_vk_crack_open_bindable_image(texture);
	GFX_ASSERT_MSG(source && destination, "Image without storage");
	add_dependency(image);
	add_dependency(texture);
	blit_image_to_image(source, destination, regions, filter, texture_layout_word(image), texture_layout_word(texture),
		image, texture);
}

void gfx_vk_transfer_encoder::set_layout(gfx_vk_image* image, VkImageLayout layout)
{
	m_command_buffer->add_pipeline_stages(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
	restore(image, layout);
}

// Nothing is recorded yet: encode_acquire_operation makes the transition, for an async pipe in a
// later command buffer on the root queue. The raw image pointer has to stay valid until then.
void gfx_vk_transfer_encoder::set_final_layout(gfx_vk_image* image, VkImageLayout layout)
{
	m_final_layouts.emplace_back(image, layout);
}

void gfx_vk_transfer_encoder::set_event(gfx_event* event)
{
	// The stage mask holds the event back until earlier transfer commands have finished.
	vkCmdSetEvent(m_command_buffer->get_command_buffer(), static_cast<gfx_vk_event*>(event)->get_event(),
		VK_PIPELINE_STAGE_TRANSFER_BIT);
}

void gfx_vk_transfer_encoder::encode_release_operation(gfx_vk_command_buffer* cb)
{
	gfx_vk_queue* root = cb->get_vk_device()->get_generic_queue();
	for (const auto& [image, layout] : m_final_layouts)
	{
		if (!changes_family(image, m_recording_queue, root))
			continue;
		// What the acquire will record: nothing touches the image in between, so its tracked
		// layout is still the one the acquire starts from.
		gfx_vk_layout_subresource_transition t;
		t.old_layout = image->get_layout();
		t.new_layout = layout;
		t.source_queue = m_recording_queue;
		t.destination_queue = root;
		// An ownership transfer is one barrier recorded on both queues, so queues and layouts here
		// must equal those in encode_acquire_operation; a mismatch breaks the hand-over.
		image->encode_release(cb, t);
	}
}

void gfx_vk_transfer_encoder::encode_acquire_operation(gfx_vk_command_buffer* cb)
{
	gfx_vk_queue* root = cb->get_vk_device()->get_generic_queue();
	for (const auto& [image, layout] : m_final_layouts)
	{
		gfx_vk_layout_subresource_transition t;
		t.old_layout = image->get_layout();
		t.new_layout = layout;
		if (changes_family(image, m_recording_queue, root))
		{
			// For an async pipe cb belongs to the root queue, so the source queue comes from what
			// the constructor saved.
			t.source_queue = m_recording_queue;
			t.destination_queue = root;
		}
		image->perform_subresource_transition(cb, t, gfx_vk_transition_keep);
	}
}

// Reports that later root-queue work may use the results; signal() is separate and reports that
// the GPU has finished.
void gfx_vk_transfer_encoder::signal_visibility() { m_visibility->signal(); }

// ---------------------------------------------------------------------------------------------
// Pipes

gfx_vk_transfer_pipe::gfx_vk_transfer_pipe(gfx_vk_logical_device* device, gfx_vk_queue* submit_queue,
	gfx_vk_queue* acquire_queue)
	: m_device(device), m_submit_queue(submit_queue), m_acquire_queue(acquire_queue)
{
	m_command_pool = submit_queue->create_command_pool(5, true);
	if (acquire_queue)
		m_acquire_command_pool = acquire_queue->create_command_pool(3, true);
}

gfx_vk_transfer_pipe::~gfx_vk_transfer_pipe()
{
	// The queues own the command pools. Work still waiting never reaches the GPU.
	if (m_open)
	{
		m_open->end();
		m_open->release();
	}
	// Neither signal is given for these encoders. A flushed batch that has not completed belongs
	// to its callback, so the GPU has to be idle before the pipe goes.
	for (gfx_vk_transfer_encoder* encoder : m_encoders)
		delete encoder;
	if (m_batch_encoder && std::find(m_encoders.begin(), m_encoders.end(), m_batch_encoder) == m_encoders.end())
		delete m_batch_encoder;
}

void gfx_vk_transfer_pipe::lock() { UTL_spin_lock(m_lock); }
void gfx_vk_transfer_pipe::unlock() { UTL_spin_unlock(m_lock); }

gfx_vk_command_buffer* gfx_vk_transfer_pipe::open_command_buffer()
{
	// Opened on first use, so a null m_open tells flush that there is nothing to submit.
	if (!m_open)
	{
		m_open = new gfx_vk_command_buffer(m_command_pool, "Transfers");
		m_open->begin();
		m_open->push_marker("Transfers");
	}
	return m_open;
}

gfx_vk_transfer_encoder* gfx_vk_transfer_pipe::new_encoder() { return new gfx_vk_transfer_encoder(m_open); }

void gfx_vk_transfer_pipe::encode_transfers(const std::function<void(gfx_transfer_encoder*)>& fn)
{
	open_command_buffer();
	if (!is_async())
	{
		// The sync path makes one encoder per call, the async path one per batch: three calls
		// before a flush add 3 to m_pending here, but 1 below.
		m_pending.fetch_add(1);
		gfx_vk_transfer_encoder* encoder = new_encoder();
		fn(encoder);
		encoder->flush_barriers();
		// Later work on the same queue is ordered after these commands: visible now.
		encoder->encode_acquire_operation(m_open);
		encoder->signal_visibility();
		m_encoders.push_back(encoder);
		return;
	}
	// Calls up to the next flush share this encoder, so their final layouts are released and
	// acquired together, and their signals wait for the whole batch.
	if (!m_batch_encoder)
	{
		m_batch_encoder = new_encoder();
		m_pending.fetch_add(1);
	}
	fn(m_batch_encoder);
	// Flushed after each function, so that the next one's commands are ordered behind the barriers
	// this one asked for.
	m_batch_encoder->flush_barriers();
}

void gfx_vk_transfer_pipe::flush()
{
	if (!m_open)
		return;
	gfx_vk_command_buffer* cb = m_open;
	// The images the batch's acquire takes on the root queue are let go of here, after the
	// commands that wrote them.
	if (m_batch_encoder)
	{
		m_batch_encoder->encode_release_operation(cb);
		cb->flush_barriers();
	}
	cb->pop_marker();
	cb->end();
	cb->submit(false);
	if (!is_async())
	{
		std::vector<gfx_vk_transfer_encoder*> encoders;
		encoders.swap(m_encoders);
		// The count drops at submission, not at completion: for this pipe m_pending stands for
		// recorded work that still needs a flush.
		m_pending.fetch_sub(uint32_t(encoders.size()));
		when_complete(cb, [encoders] {
			for (gfx_vk_transfer_encoder* encoder : encoders)
			{
				encoder->signal();
				delete encoder;
			}
		});
	}
	else if (gfx_vk_transfer_encoder* batch = m_batch_encoder)
	{
		// Listing the batch only once the GPU has finished it lets the acquire run without a
		// semaphore between the queues. The callback may run on another thread, hence the pipe's
		// own lock. m_pending stays raised until the acquire has completed too.
		when_complete(cb, [this, batch] {
			lock();
			m_encoders.push_back(batch);
			unlock();
		});
	}
	cb->release();
	m_open = nullptr;
	m_batch_encoder = nullptr;
}

void gfx_vk_transfer_pipe::flush_acquire_operations()
{
	// Swapped out under the lock and recorded outside it, so a completing batch isn't held up; one
	// that arrives meanwhile waits for the next call.
	std::vector<gfx_vk_transfer_encoder*> encoders;
	lock();
	encoders.swap(m_encoders);
	unlock();
	if (encoders.empty())
		return;
	auto* cb = new gfx_vk_command_buffer(m_acquire_command_pool, "Transfer acquire");
	cb->begin();
	cb->push_marker("Transfer acquire");
	for (gfx_vk_transfer_encoder* encoder : encoders)
		encoder->encode_acquire_operation(cb);
	cb->pop_marker();
	cb->end();
	cb->submit(false);
	when_complete(cb, [this, encoders] {
		for (gfx_vk_transfer_encoder* encoder : encoders)
		{
			// Unlike on the sync path, visibility is held back until the acquire has completed on
			// the GPU.
			encoder->signal_visibility();
			encoder->signal();
			delete encoder;
		}
		// Dropped last, so the pipe counts as busy until the signals have been given.
		m_pending.fetch_sub(uint32_t(encoders.size()));
	});
	cb->release();
}

// ---------------------------------------------------------------------------------------------
// Coordinator

gfx_vk_transfer_coordinator::gfx_vk_transfer_coordinator(gfx_vk_logical_device* device, gfx_vk_queue* root_queue,
	gfx_vk_queue* transfer_queue)
	: gfx_transfer_coordinator(device), m_root_queue(root_queue), m_transfer_queue(transfer_queue)
{
	m_sync_pipe = new gfx_vk_transfer_pipe(device, root_queue, nullptr);
	// Without a transfer queue both pointers name one pipe, so flush and the destructor compare
	// them before touching the second. Transfers meant for the transfer queue then run on the root
	// queue.
	m_async_pipe = transfer_queue ? new gfx_vk_transfer_pipe(device, transfer_queue, root_queue) : m_sync_pipe;
}

gfx_vk_transfer_coordinator::~gfx_vk_transfer_coordinator()
{
	// Recorded work is submitted and waited for: an open command buffer would hold back its
	// queue's generations for good, and completions refer to the pipes.
	flush();
	static_cast<gfx_vk_logical_device*>(m_device)->wait_idle();
	if (m_async_pipe != m_sync_pipe)
		delete m_async_pipe;
	delete m_sync_pipe;
}

void gfx_vk_transfer_coordinator::lock()
{
	// The lock is not recursive: encoding or flushing from inside a transfer function would
	// spin forever.
	GFX_ASSERT_MSG(!t_in_transfer_function, "Transfers can't be encoded from inside a transfer function");
	UTL_spin_lock(m_lock);
}

void gfx_vk_transfer_coordinator::unlock() { UTL_spin_unlock(m_lock); }

gfx_object_handle<gfx_transfer_buffer> gfx_vk_transfer_coordinator::create_transfer_buffer(gfx_buffer_usage usage,
	gfx_transfer_buffer_mode mode, uint64_t size, std::string_view name)
{
	return gfx_object_handle<gfx_transfer_buffer>::adopt(
		new gfx_vk_transfer_buffer(static_cast<gfx_vk_logical_device*>(m_device), name, usage, mode, size));
}

void gfx_vk_transfer_coordinator::encode_transfers(gfx_transfer_execution execution,
	std::function<void(gfx_transfer_encoder*)>&& fn)
{
	gfx_vk_transfer_pipe* pipe = execution == gfx_transfer_execution_root ? m_sync_pipe
		: execution == gfx_transfer_execution_transfer_queue		   ? m_async_pipe
																	   : nullptr;
	// An execution value other than these two drops the request without calling fn.
	if (!pipe)
		return;
	lock();
	// Set inside the lock and cleared before it is given up, so the assert in lock() fires for
	// calls made by fn itself, while other threads just wait.
	t_in_transfer_function = true;
	pipe->encode_transfers(fn);
	t_in_transfer_function = false;
	unlock();
}

void gfx_vk_transfer_coordinator::encode_transfers(gfx_command_buffer* cb,
	std::function<void(gfx_transfer_encoder*)>&& fn)
{
	auto* vk_cb = static_cast<gfx_vk_command_buffer*>(cb);
	vk_cb->flush_barriers();
	// The encoder writes into the caller's own command buffer, so the coordinator's lock isn't
	// taken and the transfers reach the GPU when the caller submits.
	auto* encoder = new gfx_vk_transfer_encoder(vk_cb);
	fn(encoder);
	encoder->flush_barriers();
	// Commands recorded later in this buffer come after the transfers, so the results count as
	// visible now; the completion signal waits for the buffer's generation.
	encoder->signal_visibility();
	when_complete(cb, [encoder] {
		encoder->signal();
		delete encoder;
	});
}

void gfx_vk_transfer_coordinator::flush()
{
	lock();
	m_sync_pipe->flush();
	if (m_async_pipe != m_sync_pipe)
	{
		m_async_pipe->flush();
		// Picks up batches whose completion callback has run. The one submitted just above may
		// still be on the GPU; its acquire then needs another flush later.
		m_async_pipe->flush_acquire_operations();
	}
	unlock();
}

// Submits root-queue work without closing the async batch. Where both pipes are one, the async
// work goes out as well.
void gfx_vk_transfer_coordinator::flush_sync_pipe()
{
	lock();
	m_sync_pipe->flush();
	unlock();
}

bool gfx_vk_transfer_coordinator::has_work()
{
	// Asked without the lock, so the answer can be out of date by the time the caller acts on it.
	return m_sync_pipe->has_pending_work() || m_async_pipe->has_pending_work();
}
