/*
 * Gives memory to framebuffer attachments, textures and aliasing views collected in a batch, then
 * builds the framebuffers that depend on them. commit does this through a continuation group and
 * signals once the group has finished; commit_now_or_fail passes a null group and does it all
 * before returning. An aliasing view asks the memory controller for one block per placement and
 * creates its textures and buffers at offsets inside that block. The view keeps the blocks and
 * frees them in its destructor, after waiting for the device to go idle.
 */
#include "core/gfx/Vulkan/gfx_vk_storage_provider.h"

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/thread/UTL_runloop.h"

gfx_vk_storage_provider::gfx_vk_storage_provider(gfx_vk_logical_device* device) : gfx_storage_provider(device) {}

bool gfx_vk_storage_provider::need_attachment(gfx_framebuffer_attachment* attachment) const
{
	return !attachment->has_storage();
}

bool gfx_vk_storage_provider::need_texture(gfx_texture* texture) const
{
	return !texture->has_storage();
}

// A non-null group is handed to each allocation so that it can delay the group's continuations;
// null means the storage is there on return.
void gfx_vk_storage_provider::build_objects(UTL_continuation_group* group)
{
	for (gfx_framebuffer_attachment* attachment : m_attachments)
		if (!attachment->has_storage())
			static_cast<gfx_vk_framebuffer_attachment*>(attachment)->allocate_storage(group);
	// Emptied with the other lists: an attachment destroyed after this commit must not be asked
	// again by a later one.
	m_attachments.clear();
	for (auto& [texture, flag] : m_textures)
		if (!texture->has_storage())
			static_cast<gfx_vk_texture*>(texture.get())->allocate_storage(flag, group);
	m_textures.clear();
	// Views have no such test: each one listed gets its blocks allocated, so a view should be
	// listed once per batch.
	for (auto& view : m_aliasing_storage)
		static_cast<gfx_vk_aliasing_storage_view*>(view.get())->allocate_storage(group);
	m_aliasing_storage.clear();
}

// Must follow build_objects, since Vulkan image views can be made only over images that already
// have memory bound.
void gfx_vk_storage_provider::build_framebuffers()
{
	// build_framebuffer_chain builds a swapchain framebuffer once per image; with no image it
	// records no view sets.
	for (auto& framebuffer : m_framebuffers)
		static_cast<gfx_vk_framebuffer*>(framebuffer.get())->build_framebuffer_chain();
	m_framebuffers.clear();
}

void gfx_vk_storage_provider::commit()
{
	// An empty batch signals at once, with no group or trip through the run loop, so waiters are
	// still released.
	if (empty())
	{
		signal();
		return;
	}
	// The continuation uses this after commit has returned, so the provider holds a reference to
	// itself until then. release comes last there because it may destroy the provider.
	retain();
	UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
	build_objects(group.get());
	// Framebuffers are built on the main run loop when there is one, otherwise on whichever thread
	// completes the group.
	group->add_continuation(UTL_make_continuation(UTL_runloop_is_inited() ? ctx_main_runloop : ctx_inline, [this] {
		build_framebuffers();
		signal();
		release();
	}));
	// Drops commit's own reference; from here the pending allocations decide when the group
	// completes.
	group.reset();
}

void gfx_vk_storage_provider::commit_now_or_fail()
{
	build_objects(nullptr);
	build_framebuffers();
	signal();
}

// ---------------------------------------------------------------------------------------------

gfx_vk_aliasing_storage_view::gfx_vk_aliasing_storage_view(gfx_vk_logical_device* device, std::string_view name,
	const gfx_aliasing_storage_view_desc& desc)
	: gfx_aliasing_storage_view(device, name, desc), m_vk_device(device)
{
}

gfx_vk_aliasing_storage_view::~gfx_vk_aliasing_storage_view()
{
	if (m_blocks.empty())
		return;
	// Some object in a block may still be in use by the GPU: the memory goes once nothing runs.
	// Freed after the wait rather than inside it: a free flushes sparse binds, which takes the
	// queue locks the wait holds through its callback, and would spin on them for ever.
	std::vector<gfx_vk_allocation*> blocks = std::move(m_blocks);
	// Leaves the member definitely empty, so get_blocks shows nothing while the wait runs.
	m_blocks.clear();
	m_vk_device->wait_idle();
	gfx_vk_memory_controller* controller = m_vk_device->get_vk_memory_controller();
	for (gfx_vk_allocation* block : blocks)
		controller->free_memory_now(block);
}

gfx_vk_memory_request GFX_vk_aliasing_block_request(gfx_vk_logical_device* device, unsigned memory_type_bits,
	uint64_t alignment, uint64_t size)
{
	gfx_vk_memory_request request;
	request.requirements = {size, alignment, memory_type_bits};
	request.single_page = true;
	request.for_buffer = false;
	request.pool = gfx_memory_pool_main;
	request.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT;
	request.usage = VMA_MEMORY_USAGE_GPU_ONLY;
	// The type is left open here and narrowed by memory_type_bits; the allocate callback reads the
	// index from the request it is given, not from this one.
	request.memory_type_index = gfx_vk_any_memory_type;
	// Placed buffers carry device addresses whenever the device offers them; the flag is only
	// valid with the feature.
	const bool addresses = device->get_enabled_features12().bufferDeviceAddress;
	// Captures the flag by value, so the callback does not depend on the device object. Both info
	// structures live on its stack, which is enough because vkAllocateMemory reads them during the
	// call.
	request.allocate = [addresses](VkDevice vk_device, const VkAllocationCallbacks* callbacks,
						   const gfx_vk_memory_request& r, VkDeviceMemory* out) {
		VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
		flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
		VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
		info.pNext = addresses ? &flags : nullptr;
		info.allocationSize = r.requirements.size;
		info.memoryTypeIndex = r.memory_type_index;
		return vkAllocateMemory(vk_device, &info, callbacks, out);
	};
	return request;
}

// Records the block first, which makes the view responsible for freeing it, then creates each
// object over its part of the memory.
void gfx_vk_aliasing_storage_view::place_objects(const std::vector<placed_object>& objects, gfx_vk_allocation* block)
{
	m_blocks.push_back(block);
	const VkDeviceMemory memory = block->get_memory();
	// The block may itself start inside a larger memory object, so both offsets are added: base
	// 65536 and object offset 4096 bind at 69632.
	const uint64_t base = block->get_offset();
	for (const placed_object& object : objects)
	{
		object_descriptor& d = m_descriptors[object.tag];
		if (object.is_texture)
			d.texture = gfx_object_handle<gfx_texture>::adopt(new gfx_vk_texture(m_vk_device, object.name, this,
				object.texture_desc, object.sampler_desc, memory, base + object.offset));
		else
			d.buffer = gfx_object_handle<gfx_buffer_static>::adopt(new gfx_vk_aliasing_buffer_static(m_vk_device,
				object.name, this, object.buffer_size, object.buffer_usage, memory, base + object.offset));
	}
}

void gfx_vk_aliasing_storage_view::allocate_storage(UTL_continuation_group* group)
{
	gfx_vk_memory_controller* controller = m_vk_device->get_vk_memory_controller();
	UTL_counted_handle<UTL_continuation_group> waiting;
	// Takes an extra reference, leaving the caller's own in place. An empty handle marks the
	// immediate mode tested below.
	if (group)
		waiting = UTL_counted_handle<UTL_continuation_group>::retain(group);
	// The lambda runs for each placement block, with the objects that share it and the memory
	// requirements they have in common.
	calculate_object_placement(m_desc, m_vk_device->get_max_allocation_size(),
		[this, controller, waiting](const std::vector<placed_object>& objects, unsigned memory_type_bits,
			uint64_t alignment, uint64_t size, UTL_counted_handle<UTL_continuation_group> placement) {
			gfx_vk_memory_request request =
				GFX_vk_aliasing_block_request(m_vk_device, memory_type_bits, alignment, size);
			if (!waiting)
			{
				place_objects(objects, controller->allocate_memory(request, false));
				return;
			}
			// Both groups are held until the block's objects exist; the last reference signals.
			request.callback = [this, objects, waiting, placement](gfx_vk_allocation* block) mutable {
				place_objects(objects, block);
				placement.reset();
				waiting.reset();
			};
			controller->allocate_memory(std::move(request));
		});
}

bool gfx_vk_aliasing_storage_view::activate_phase(unsigned phase, gfx_command_buffer* cb)
{
	const bool changed = gfx_aliasing_storage_view::activate_phase(phase, cb);
	if (changed && cb)
	{
		// Objects of different phases share the same bytes, so a barrier on one image or buffer
		// would not cover the other. A global memory barrier makes earlier shader writes visible
		// before the new phase's shaders read or write that memory. It is skipped when the phase
		// stays the same or no command buffer is given.
		VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
		barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
		barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
		static_cast<gfx_vk_command_buffer*>(cb)->encode_pipeline_barrier(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
			VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, barrier);
	}
	return changed;
}
