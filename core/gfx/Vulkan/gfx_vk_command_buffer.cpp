/*
 * Records a pooled Vulkan command buffer from begin to submit. Barriers and semaphores are first
 * collected in member vectors: barriers reach the command stream at flush_barriers, semaphores
 * reach the queue through build_submit_info. begin takes a slot from the pool, end flushes the
 * pending barriers and closes the recording, and submit passes the slot to the queue and drops the
 * handle. Pass state can be saved and applied again; applying it rebinds some buffers at once and
 * marks the rest dirty for later draws. Marker pushes and pops also feed the crash checkpoint
 * allocator when there is one.
 */
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"

#include <utility>

#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_event.h"
#include "core/gfx/Vulkan/gfx_vk_fence.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_query.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_transfer.h"
#include "core/types/UTL_cmdline.h"

VkPipelineStageFlags gfx_vk_pipeline_stage(gfx_pipeline_stage stage, bool depth)
{
	switch (stage)
	{
	case 0: return VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
	case 1: return VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
	case 2: return VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
	case 3: return VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
	// Depth may be tested and written before or after the fragment shader, so the depth case needs
	// both test stages; naming one would leave the other unsynchronised.
	case 4:
		return depth ? VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT
					 : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
	case 5: return VK_PIPELINE_STAGE_TRANSFER_BIT;
	case 6: return VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
	}
	GFX_ABORT("Invalid pipeline stage");
}

VkIndexType gfx_vk_index_type(uint32_t type) { return type == 1 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32; }

gfx_vk_command_buffer::gfx_vk_command_buffer(gfx_vk_command_pool* pool, std::string_view name)
	: gfx_command_buffer(pool->get_queue(), pool->get_queue()->get_vk_device(), name), m_pool(pool)
{
	gfx_vk_logical_device* device = pool->get_queue()->get_vk_device();
	// NVIDIA runs command buffers faster when they may be submitted more than once.
	m_usage_flags = device->get_vk_physical_device()->m_vendor == 1 ? VK_COMMAND_BUFFER_USAGE_SIMULTANEOUS_USE_BIT
																	 : VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
	m_checkpoint_allocator = GFX_vk_make_checkpoint_allocator(this);
	// Stays false without an allocator, even when the option is given, so a true value implies
	// that get_checkpoint_allocator is not null.
	m_detailed_checkpoints = m_checkpoint_allocator && cmdline.has_option("--aftermath");
	m_uses_descriptor_buffers = device->m_uses_descriptor_buffers;
	// Only the constant fields are filled here, whether or not descriptor buffers are in use. The
	// usage names resources and samplers together, so one bound buffer can serve sets of either
	// sort.
	for (VkDescriptorBufferBindingInfoEXT& binding : m_descriptor_buffer_bindings)
	{
		binding.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_BUFFER_BINDING_INFO_EXT;
		binding.usage = VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT | VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT;
	}
}

// Defaulted here rather than in the header, because destroying the unique_ptr members needs
// complete types and the header only forward-declares the checkpoint allocator.
gfx_vk_command_buffer::~gfx_vk_command_buffer() = default;

gfx_vk_queue* gfx_vk_command_buffer::get_vk_queue() const { return m_pool->get_queue(); }
gfx_vk_logical_device* gfx_vk_command_buffer::get_vk_device() const { return m_pool->get_queue()->get_vk_device(); }

// The Vulkan recording has to be open before the allocator begins, since placing a marker records
// into it. The first marker carries the command buffer's name, so checkpoints recorded before any
// push_marker still have a marker to refer to.
void gfx_vk_command_buffer::begin()
{
	gfx_command_buffer::begin();
	begin_command_buffer();
	if (m_checkpoint_allocator)
	{
		m_checkpoint_allocator->begin();
		m_checkpoint_allocator->encode_marker(get_name());
	}
}

void gfx_vk_command_buffer::begin_command_buffer()
{
	m_slot = m_pool->allocate_command_buffer(this);
	m_command_buffer = m_slot.command_buffer;
	gfx_vk_logical_device* device = get_vk_device();
	if (m_command_buffer)
		device->set_object_name(m_command_buffer, VK_OBJECT_TYPE_COMMAND_BUFFER, get_name().c_str());
	VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
	info.flags = m_usage_flags;
	GFX_VK_CHECK(vkBeginCommandBuffer(m_command_buffer, &info));
	// The first generic command buffer of a frame collects the query results.
	if (get_vk_queue() == device->get_generic_queue())
		gfx_vk_query::readback_query_data(m_command_buffer);
	// A newly begun command buffer inherits no bindings, so sets remembered from the previous
	// recording must not be taken as still bound.
	invalidate_descriptor_bindings();
	// Timeline waits and signals belong after this point: the flag is cleared here while the
	// semaphore lists are left alone, and without the flag build_submit_info does not chain their
	// values.
	m_uses_timeline_values = false;
}

// The allocator finishes first, while the command buffer is still recording and can still take
// commands.
int32_t gfx_vk_command_buffer::end()
{
	if (m_checkpoint_allocator)
		m_checkpoint_allocator->end();
	end_command_buffer();
	return gfx_command_buffer::end();
}

void gfx_vk_command_buffer::end_command_buffer()
{
	// Barriers can only be recorded before vkEndCommandBuffer. Any left in the batch would
	// otherwise go out with the next recording.
	flush_barriers();
	invalidate_descriptor_bindings();
	GFX_VK_CHECK(vkEndCommandBuffer(m_command_buffer));
}

// Sends nothing itself. 0x3F is dirty_all, the six dynamic-state bits, so the next draw sets up
// its pipeline, dynamic state and descriptors afresh.
void gfx_vk_command_buffer::sync_state()
{
	m_pipeline_dirty = true;
	m_dynamic_dirty = 0x3F;
	invalidate_descriptor_bindings();
}

// Joins the batch without recording anything. The stage masks are shared by the whole batch, so
// each added barrier widens the scope of those already waiting in it.
void gfx_vk_command_buffer::encode_pipeline_barrier(VkPipelineStageFlags src, VkPipelineStageFlags dst,
	const VkMemoryBarrier& barrier)
{
	m_src_stages |= src;
	m_dst_stages |= dst;
	m_memory_barriers.push_back(barrier);
}

void gfx_vk_command_buffer::encode_pipeline_barrier(VkPipelineStageFlags src, VkPipelineStageFlags dst,
	const VkBufferMemoryBarrier& barrier)
{
	m_src_stages |= src;
	m_dst_stages |= dst;
	m_buffer_barriers.push_back(barrier);
}

void gfx_vk_command_buffer::encode_pipeline_barrier(VkPipelineStageFlags src, VkPipelineStageFlags dst,
	const VkImageMemoryBarrier& barrier)
{
	m_src_stages |= src;
	m_dst_stages |= dst;
	m_image_barriers.push_back(barrier);
}

void gfx_vk_command_buffer::encode_barrier(VkAccessFlags src_access, VkAccessFlags dst_access,
	VkPipelineStageFlags src, VkPipelineStageFlags dst)
{
	VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
	barrier.srcAccessMask = src_access;
	barrier.dstAccessMask = dst_access;
	encode_pipeline_barrier(src, dst, barrier);
}

// Queued like the others, so it has no effect until flush_barriers runs.
void gfx_vk_command_buffer::encode_full_barrier()
{
	encode_barrier(0x7fff, 0x7fff, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
}

// Stages alone do not cause a flush: with the three barrier lists empty, flush_barriers returns
// early and keeps these bits for the next batch that holds a barrier.
void gfx_vk_command_buffer::add_pipeline_stages(VkPipelineStageFlags src, VkPipelineStageFlags dst)
{
	m_src_stages |= src;
	m_dst_stages |= dst;
}

// The image type selects the static cast, so it must match the real class. Views are rejected by
// both callers before they get here.
static void GFX_vk_transfer_image_queues(gfx_vk_command_buffer* cb, gfx_bindable_image* image, gfx_vk_queue* source,
	gfx_vk_queue* destination)
{
	switch (image->get_image_type())
	{
	case gfx_image_type_texture:
		static_cast<gfx_vk_texture*>(image)->transfer_queues(cb, source, destination);
		break;
	case gfx_image_type_framebuffer_attachment:
		static_cast<gfx_vk_framebuffer_attachment*>(image)->transfer_queues(cb, source, destination);
		break;
	default:
		break;
	}
}

// Vulkan needs both halves of an ownership transfer: a release recorded on the old queue and an
// acquire on the new one, naming the same pair. Here this command buffer's queue is the
// destination; in image_release it is the source.
void gfx_vk_command_buffer::image_acquire(gfx_bindable_image* image, gfx_queue* from)
{
	if (image->get_image_type() == gfx_image_type_texture_view)
		GFX_ABORT("Texture views aren't supported for acquire operations");
	GFX_vk_transfer_image_queues(this, image, static_cast<gfx_vk_queue*>(from), get_vk_queue());
}

void gfx_vk_command_buffer::image_release(gfx_bindable_image* image, gfx_queue* to)
{
	if (image->get_image_type() == gfx_image_type_texture_view)
		GFX_ABORT("Texture views aren't supported for release operations");
	GFX_vk_transfer_image_queues(this, image, get_vk_queue(), static_cast<gfx_vk_queue*>(to));
}

void gfx_vk_command_buffer::clear_image(gfx_bindable_image* image, float red, float green, float blue, float alpha)
{
	switch (image->get_image_type())
	{
	case gfx_image_type_texture:
		static_cast<gfx_vk_texture*>(image)->clear_image(this, red, green, blue, alpha);
		break;
	case gfx_image_type_framebuffer_attachment:
		static_cast<gfx_vk_framebuffer_attachment*>(image)->clear_image(this, red, green, blue, alpha);
		break;
	case gfx_image_type_texture_view:
		// Only the view's levels and layers: a pass that clears one level through a view must
		// keep the others.
		static_cast<gfx_vk_texture_view*>(image)->clear_image(this, red, green, blue, alpha);
		break;
	default:
		break;
	}
}

void gfx_vk_command_buffer::flush_barriers()
{
	if (m_memory_barriers.empty() && m_buffer_barriers.empty() && m_image_barriers.empty())
		return;
	// Both masks are widened to all commands, so the collected stages never narrow the barrier and
	// neither mask can be zero.
	m_src_stages |= VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
	m_dst_stages |= VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
	vkCmdPipelineBarrier(m_command_buffer, m_src_stages, m_dst_stages, 0, uint32_t(m_memory_barriers.size()),
		m_memory_barriers.data(), uint32_t(m_buffer_barriers.size()), m_buffer_barriers.data(),
		uint32_t(m_image_barriers.size()), m_image_barriers.data());
	// Cleared only after the call, which reads the arrays through their data pointers. Resetting
	// the masks keeps this batch's stages out of the next one.
	m_memory_barriers.clear();
	m_buffer_barriers.clear();
	m_image_barriers.clear();
	m_src_stages = 0;
	m_dst_stages = 0;
}

// The three wait vectors are parallel and must grow together. The 0 is a filler that keeps the
// indices aligned; Vulkan ignores the value for a binary semaphore.
void gfx_vk_command_buffer::add_wait_semaphore(VkPipelineStageFlags stages, VkSemaphore semaphore)
{
	m_wait_stages.push_back(stages);
	m_wait_semaphores.push_back(semaphore);
	m_wait_values.push_back(0);
}

void gfx_vk_command_buffer::add_signal_semaphore(VkSemaphore semaphore)
{
	m_signal_semaphores.push_back(semaphore);
	m_signal_values.push_back(0);
}

void gfx_vk_command_buffer::semaphore_wait(gfx_timeline_semaphore* semaphore, uint64_t value)
{
	semaphore_wait(static_cast<gfx_vk_timeline_semaphore*>(semaphore)->get_semaphore(), value);
}

void gfx_vk_command_buffer::semaphore_wait(VkSemaphore semaphore, uint64_t value)
{
	// Waiting at the top of the pipe holds back all later stages too, so the whole submission
	// waits for the value.
	m_wait_stages.push_back(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
	m_wait_semaphores.push_back(semaphore);
	m_wait_values.push_back(value);
	m_uses_timeline_values = true;
}

uint64_t gfx_vk_command_buffer::semaphore_signal(gfx_timeline_semaphore* semaphore)
{
	// The counter moves on when the signal is queued, not when the GPU reaches it. With m_value at
	// 4, this queues and returns 5, and a waiter passes 5 to semaphore_wait.
	const uint64_t value = ++semaphore->m_value;
	semaphore_signal(static_cast<gfx_vk_timeline_semaphore*>(semaphore)->get_semaphore(), value);
	return value;
}

void gfx_vk_command_buffer::semaphore_signal(VkSemaphore semaphore, uint64_t value)
{
	m_signal_semaphores.push_back(semaphore);
	m_signal_values.push_back(value);
	m_uses_timeline_values = true;
}

// Passing false for depth means stage 4 is colour output here, not the depth tests; reset_event
// does the same.
void gfx_vk_command_buffer::set_event(gfx_event* event, gfx_pipeline_stage stage)
{
	vkCmdSetEvent(m_command_buffer, static_cast<gfx_vk_event*>(event)->get_event(), gfx_vk_pipeline_stage(stage, false));
}

void gfx_vk_command_buffer::reset_event(gfx_event* event, gfx_pipeline_stage stage)
{
	vkCmdResetEvent(m_command_buffer, static_cast<gfx_vk_event*>(event)->get_event(),
		gfx_vk_pipeline_stage(stage, false));
}

// Both structures point into this object's vectors and at m_command_buffer, and info may point at
// timeline. Until the queue has consumed them, the caller must keep both alive, add no semaphores
// and not call clear_submit_info.
void gfx_vk_command_buffer::build_submit_info(VkSubmitInfo& info, VkTimelineSemaphoreSubmitInfo& timeline)
{
	timeline = VkTimelineSemaphoreSubmitInfo{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
	timeline.waitSemaphoreValueCount = uint32_t(m_wait_semaphores.size());
	timeline.pWaitSemaphoreValues = m_wait_values.data();
	timeline.signalSemaphoreValueCount = uint32_t(m_signal_values.size());
	timeline.pSignalSemaphoreValues = m_signal_values.data();

	info = VkSubmitInfo{VK_STRUCTURE_TYPE_SUBMIT_INFO};
	info.waitSemaphoreCount = uint32_t(m_wait_semaphores.size());
	info.pWaitSemaphores = m_wait_semaphores.data();
	info.pWaitDstStageMask = m_wait_stages.data();
	info.commandBufferCount = 1;
	info.pCommandBuffers = &m_command_buffer;
	info.signalSemaphoreCount = uint32_t(m_signal_semaphores.size());
	info.pSignalSemaphores = m_signal_semaphores.data();
	const bool timelines = get_vk_device()->get_optional_extensions() & gfx_vk_optional_timeline_semaphores;
	// A submission with binary semaphores alone goes out without the timeline structure, as does
	// one on a device lacking the extension.
	if (timelines && m_uses_timeline_values && (!m_wait_values.empty() || !m_signal_values.empty()))
		info.pNext = &timeline;
}

void gfx_vk_command_buffer::clear_submit_info()
{
	m_wait_stages.clear();
	m_wait_semaphores.clear();
	m_wait_values.clear();
	m_signal_semaphores.clear();
	m_signal_values.clear();
}

void gfx_vk_command_buffer::submit_internal(const VkSubmitInfo& info, bool flush_transfers)
{
	if (flush_transfers)
		if (gfx_transfer_coordinator* coordinator = get_vk_device()->get_transfer_coordinator())
			coordinator->flush_sync_pipe();
	// Dropped when the submission completes.
	retain();
	// The handle is cleared only afterwards because info reads it through a pointer to the member.
	// Once null, it also stops write_marker_checkpoint and sync_state_with_command_buffer from
	// recording into a buffer that has been handed over.
	get_vk_queue()->submit_command_buffer(info, m_slot);
	m_command_buffer = VK_NULL_HANDLE;
}

void gfx_vk_command_buffer::submit(bool flush_transfers)
{
	VkSubmitInfo info;
	VkTimelineSemaphoreSubmitInfo timeline;
	build_submit_info(info, timeline);
	submit_internal(info, flush_transfers);
	// Must follow the submission, which still reads these vectors. Clearing them stops a later
	// submission from repeating the same waits and signals.
	clear_submit_info();
	m_state.store(gfx_cb_executing);
	signal_submit();
}

// The count starts at 1, so for a single submission the first call completes it. release comes
// last because it may drop the final reference, after which no member may be touched.
void gfx_vk_command_buffer::finish_execution()
{
	if (--m_pending_executions == 0)
	{
		m_state.store(gfx_cb_completed);
		// Not signalled here: the device-neutral command buffer has one continuable, and it is the
		// submission signal (signalled by submit), so work that waits for the GPU waits on the
		// queue's callback for this generation instead.
	}
	release();
}

// Textures and buffers are saved as plain pointers and handles, so the state does not keep them
// alive. Pipeline and descriptor bindings are not copied by the Vulkan part; applying the state
// marks them dirty instead.
std::unique_ptr<gfx_command_buffer_state> gfx_vk_command_buffer::get_command_buffer_state()
{
	auto state = std::make_unique<gfx_vk_command_buffer_state>();
	fill_command_buffer_state(state.get());
	state->instance_binding = m_instance_binding;
	state->vertex_binding = m_vertex_binding;
	state->index_binding = m_index_binding;
	state->begin_desc = m_begin_desc;
	state->flip_y = m_flip_y;
	state->textures = m_textures;
	return state;
}

void gfx_vk_command_buffer::apply_command_buffer_state(const gfx_command_buffer_state* state)
{
	gfx_command_buffer::apply_command_buffer_state(state);
	// A state without the Vulkan part restores only the base fields and leaves the tracked
	// bindings as they are. The sync below runs either way and must come last, since it reads the
	// restored bindings.
	if (auto* vk = dynamic_cast<const gfx_vk_command_buffer_state*>(state))
	{
		m_instance_binding = vk->instance_binding;
		m_vertex_binding = vk->vertex_binding;
		m_index_binding = vk->index_binding;
		m_begin_desc = vk->begin_desc;
		m_flip_y = vk->flip_y;
		m_textures = vk->textures;
	}
	sync_state_with_command_buffer();
}

// Unlike sync_state, this also records commands when a command buffer is open. Without one it
// still updates the tracked index state and the dirty flags.
void gfx_vk_command_buffer::sync_state_with_command_buffer()
{
	if (m_command_buffer)
	{
		if (m_vertex_binding.bound())
		{
			VkDeviceSize offset = m_vertex_binding.offset;
			vkCmdBindVertexBuffers(m_command_buffer, 0, 1, &m_vertex_binding.buffer, &offset);
		}
		if (m_index_binding.bound())
			vkCmdBindIndexBuffer(m_command_buffer, m_index_binding.buffer, 0, m_index_binding.index_type);
		// Sent even when no buffer is bound. The clamp of 0.0 leaves the bias unclamped.
		vkCmdSetDepthBias(m_command_buffer, m_depth_bias_constant, 0.0f, m_depth_bias_slope);
	}
	if (m_index_binding.bound())
	{
		// The restored range's offset, not whatever was bound while the pass was interrupted.
		const bool short_indices = m_index_binding.index_type == VK_INDEX_TYPE_UINT16;
		m_index_type = short_indices ? 1 : 0;
		// The index buffer is bound at offset 0 above, so the start of the range has to be carried
		// as a count of indices. A byte offset of 96 gives 48 for 16-bit indices and 24 for 32-bit
		// ones.
		m_first_index_bias = uint32_t(m_index_binding.offset / (short_indices ? 2 : 4));
	}
	m_dynamic_dirty = 0x3F;
	invalidate_descriptor_bindings();
	m_vertex_layout_marker = -1;
	m_pipeline_dirty = true;
	// With no pipeline remembered, the next one cannot match it and be skipped as already bound.
	m_bound_pipeline = VK_NULL_HANDLE;
}

// A stack of "frame" and then "shadow" gives "::frame::shadow".
std::string gfx_vk_command_buffer::marker_name() const
{
	std::string name;
	for (const std::string& entry : m_marker_stack)
		name += "::" + entry;
	return name;
}

void gfx_vk_command_buffer::write_marker_checkpoint()
{
	// The name is stored even when no checkpoint can be written, so get_last_marker_checkpoint
	// follows the stack with checkpoints off or no recording open.
	m_last_marker_checkpoint = marker_name();
	if (m_checkpoint_allocator && m_command_buffer)
		m_checkpoint_allocator->encode_marker(m_last_marker_checkpoint);
}

void gfx_vk_command_buffer::push_marker(std::string_view name)
{
	m_marker_stack.emplace_back(name);
	write_marker_checkpoint();
}

// The marker written after the pop names the enclosing scope, so later checkpoints are not
// attributed to the one just closed. Pops must balance pushes.
void gfx_vk_command_buffer::pop_marker()
{
	GFX_ASSERT(!m_marker_stack.empty());
	m_marker_stack.pop_back();
	write_marker_checkpoint();
}
