/*
 * Moves registered allocations to better places in device memory, pass by pass, until the
 * allocator finds nothing more to move. The add methods fill a list of pages and a map from page
 * to owner; run starts a coroutine that awaits one step coroutine per pass. A step goes from a
 * pool worker to the main run loop, where it records copies into replacement objects, waits for
 * the GPU, switches the owners over and waits again before the old handles die. What recording
 * collects in the member lists is used up by later stages of the same pass, so the order of stages
 * matters.
 */
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"

#include <algorithm>
#include <coroutine>
#include <exception>

#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_error.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_usage_probe.h"
#include "core/thread/UTL_coro.h"
#include "core/types/UTL_thread.h"
#include "core/types/log.h"

// The whole run: started at once, frees its frame when it ends.
struct gfx_vk_defrag_run
{
	// The return object carries no handle, so nobody can await or destroy a run. Its end is
	// reported by signal(), and never suspending at the end is what frees the frame.
	struct promise_type
	{
		gfx_vk_defrag_run get_return_object() { return {}; }
		std::suspend_never initial_suspend() noexcept { return {}; }
		std::suspend_never final_suspend() noexcept { return {}; }
		void return_void() {}
		void unhandled_exception() { std::terminate(); }
	};
};

// One pass, awaited by the run: starts when awaited and hands back the result of its end.
struct gfx_vk_defrag_step
{
	struct promise_type
	{
		// Doubles as the loop condition of the run: VK_SUCCESS ends the loop, other values ask for
		// another pass.
		VkResult result = VK_SUCCESS;
		std::coroutine_handle<> awaiting;

		gfx_vk_defrag_step get_return_object()
		{
			return gfx_vk_defrag_step{std::coroutine_handle<promise_type>::from_promise(*this)};
		}
		std::suspend_always initial_suspend() noexcept { return {}; }
		// Resumes the awaiting run by returning its handle, so the stack does not grow with the
		// number of passes. The finished step stays suspended here, which keeps the promise alive
		// for await_resume; its frame is freed by the destructor of gfx_vk_defrag_step.
		struct final_awaiter
		{
			bool await_ready() noexcept { return false; }
			std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept
			{
				return h.promise().awaiting;
			}
			void await_resume() noexcept {}
		};
		final_awaiter final_suspend() noexcept { return {}; }
		void return_value(VkResult r) { result = r; }
		void unhandled_exception() { std::terminate(); }
	};

	explicit gfx_vk_defrag_step(std::coroutine_handle<promise_type> h) : m_handle(h) {}
	// The source is left with an empty handle, so exactly one object destroys the frame.
	gfx_vk_defrag_step(gfx_vk_defrag_step&& o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
	~gfx_vk_defrag_step()
	{
		if (m_handle)
			m_handle.destroy();
	}

	bool await_ready() const noexcept { return false; }
	// Stores who waits before the step is entered, because final_awaiter reads it to find its way
	// back. Returning the step's handle starts it at once on the current thread.
	std::coroutine_handle<> await_suspend(std::coroutine_handle<> h) noexcept
	{
		m_handle.promise().awaiting = h;
		return m_handle;
	}
	VkResult await_resume() const noexcept { return m_handle.promise().result; }

	std::coroutine_handle<promise_type> m_handle;
};

// Null unless set; both hooks are tested for null before each call.
void (*gfx_vk_memory_defragmenter::s_destroy_hook)(VkObjectType type, uint64_t handle) = nullptr;
void (*gfx_vk_memory_defragmenter::s_offer_hook)(gfx_vk_managed_buffer* buffer) = nullptr;

namespace {

// Lets images and buffers share the integer handle fields of move and copy. The cast relies on
// these handles being pointers, as they are on 64-bit platforms.
template <class H>
uint64_t as_u64(H handle)
{
	return reinterpret_cast<uint64_t>(handle);
}

// The first allocator page of a resource's memory; null for memory the allocator does not own.
VmaAllocation first_page(gfx_vk_allocation* allocation)
{
	if (!allocation || allocation->m_allocations.empty())
		return VK_NULL_HANDLE;
	// This page is the key of m_allocation_map and is later compared with the source allocation of
	// a move, so only memory starting with it is matched to its owner.
	return allocation->m_allocations.front();
}

// Destroys every handle of the list, telling the test hook first, and empties it.
template <class H>
void destroy_all(std::vector<H>& handles, VkObjectType type, VkDevice device,
	void(VKAPI_PTR* destroy)(VkDevice, H, const VkAllocationCallbacks*))
{
	for (H handle : handles)
	{
		// Told before the destruction, while the handle still names a live object.
		if (gfx_vk_memory_defragmenter::s_destroy_hook)
			gfx_vk_memory_defragmenter::s_destroy_hook(type, as_u64(handle));
		destroy(device, handle, g_vk_allocation_callbacks);
	}
	handles.clear();
}

} // namespace

gfx_vk_memory_defragmenter::gfx_vk_memory_defragmenter(gfx_vk_logical_device* device, VmaAllocator allocator)
	: m_device(device), m_allocator(allocator)
{
}

// finish_run empties the first two lists and destroy_old_handles the other three at the end of
// each pass, so destroying the defragmenter in the middle of a run trips these asserts.
gfx_vk_memory_defragmenter::~gfx_vk_memory_defragmenter()
{
	GFX_ASSERT(m_allocations.empty());
	GFX_ASSERT(m_resources.empty());
	GFX_ASSERT(m_to_delete_image_views.empty());
	GFX_ASSERT(m_to_delete_images.empty());
	GFX_ASSERT(m_to_delete_buffers.empty());
}

void gfx_vk_memory_defragmenter::add_image(gfx_vk_image* image)
{
	add_allocation(first_page(image->get_allocation()), allocation_info(image));
}

void gfx_vk_memory_defragmenter::add_buffer(gfx_vk_buffer_static* buffer)
{
	add_allocation(first_page(buffer->get_allocation()), allocation_info(buffer));
}

void gfx_vk_memory_defragmenter::add_managed_buffer(gfx_vk_managed_buffer* buffer)
{
	add_allocation(first_page(buffer->get_device_allocation()), allocation_info(buffer));
}

void gfx_vk_memory_defragmenter::add_allocation(VmaAllocation page, const allocation_info& info)
{
	// Null pages come from first_page and are dropped quietly. The check for duplicates keeps list
	// and map in step: the first owner recorded for a page stays.
	if (!page || m_allocation_map.count(page))
		return;
	m_allocations.push_back(page);
	m_allocation_map.emplace(page, info);
}

void gfx_vk_memory_defragmenter::add_resource(gfx_resource* resource)
{
	m_resources.emplace_back(resource);
}

void gfx_vk_memory_defragmenter::offer_managed_buffer(gfx_vk_managed_buffer* buffer)
{
	if (s_offer_hook)
		s_offer_hook(buffer);
	// The fence comes before the look at the device allocation, so that paging cannot take the
	// allocation away in between. A refusal leaves nothing to undo.
	if (!buffer->begin_defragmentation())
		return;
	if (!first_page(buffer->get_device_allocation()))
	{
		// Nothing was recorded for this buffer, so finish_run would not reach it; the fence has to
		// be lifted here.
		buffer->finish_defragmenter();
		return;
	}
	add_managed_buffer(buffer);
	// The reference keeps the buffer alive until finish_run has made its last call on it.
	add_resource(buffer);
}

void gfx_vk_memory_defragmenter::run(gfx_vk_resource_pool* pool)
{
	m_resource_pool = pool;
	if (m_allocations.empty())
	{
		// Whatever the filling kept alive goes now: the lists must be empty at destruction.
		finish_run();
		// Comes last, since the owner may destroy the defragmenter once it is signalled.
		signal();
		return;
	}
	// Returns to the caller as soon as the coroutine first suspends; the rest of the run goes on
	// without it.
	run_defragmentation();
}

// Owns the allocator's defragmentation context for the whole run and opens and closes it around
// the passes. Members stay valid across the suspensions only because the owner keeps the
// defragmenter until the signal.
gfx_vk_defrag_run gfx_vk_memory_defragmenter::run_defragmentation()
{
	// In front of the pool's waiting background work, as the start that posted this was.
	co_await goto_threadpool{ctx_pool_background_first};

	VmaDefragmentationInfo info{};
	// The full algorithm packs memory best at the price of more computing and copying. A null pool
	// means the allocator's default pools, and 0 bytes means no byte limit, so a pass is bounded
	// by its 32 allocations alone: 100 moves need at least four passes.
	info.flags = VMA_DEFRAGMENTATION_FLAG_ALGORITHM_FULL_BIT;
	info.pool = VK_NULL_HANDLE;
	info.maxBytesPerPass = 0;
	info.maxAllocationsPerPass = 32;
	VmaDefragmentationContext context = VK_NULL_HANDLE;
	const VkResult begun = vmaBeginDefragmentation(m_allocator, &info, &context);
	if (begun == VK_SUCCESS)
	{
		// Each turn creates a fresh step, whose frame is destroyed at the end of the condition.
		// Both exits of a step use VK_SUCCESS for "nothing left to move"; an unfinished job comes
		// back as VK_INCOMPLETE.
		while (co_await run_defragmentation_step(context) != VK_SUCCESS)
		{
		}
		vmaEndDefragmentation(m_allocator, context, nullptr);
	}
	else
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Beginning the defragmentation failed: %s", string_VkResult(begun));
	}
	// Signalled on every road, or the owner would wait for ever.
	finish_run();
	signal();
}

void gfx_vk_memory_defragmenter::finish_run()
{
	// Managed buffers are released from their fence before m_resources is cleared, because the
	// references there may be the last ones keeping them alive. Images and static buffers need no
	// such call.
	for (VmaAllocation page : m_allocations)
	{
		auto it = m_allocation_map.find(page);
		if (it != m_allocation_map.end() && it->second.managed_buffer)
			it->second.managed_buffer->finish_defragmenter();
	}
	m_resources.clear();
	m_allocations.clear();
	m_allocation_map.clear();
}

// Runs one pass from begin to end. It starts on the thread of the run, does the recording and the
// switch of owners on the main run loop, and finishes on a background worker, where the next pass
// then begins.
gfx_vk_defrag_step gfx_vk_memory_defragmenter::run_defragmentation_step(VmaDefragmentationContext context)
{
	VmaDefragmentationPassMoveInfo pass{};
	// Success here means the allocator found no moves, and such a pass must not be ended. With
	// moves to make the call returns VK_INCOMPLETE.
	if (vmaBeginDefragmentationPass(m_allocator, context, &pass) == VK_SUCCESS)
		co_return VK_SUCCESS;

	co_await goto_threadpool{ctx_main_runloop};
	gfx_vk_queue* queue = m_device->get_generic_queue();
	// The reference given up by detach is taken over by adopt, so the cast to the Vulkan type
	// changes no count.
	auto cb = gfx_object_handle<gfx_vk_command_buffer>::adopt(static_cast<gfx_vk_command_buffer*>(
		m_device->create_command_buffer(queue, "Defragment").detach()));
	cb->begin();
	cb->push_marker("Execute defragments");
	m_device->synchronize_with_async_compute(cb.get());
	// The command buffer's begin started its checkpoints with its name.
	gfx_vk_checkpoint_allocator* checkpoints = cb->get_checkpoint_allocator();
	if (checkpoints)
		checkpoints->encode_marker("Defragment Execute");
	// Also writes the operation of each move into pass, which vmaEndDefragmentationPass reads much
	// later; pass therefore lives in the coroutine frame.
	execute_defragmentation_moves(pass, cb.get());
	if (checkpoints)
		checkpoints->encode_marker("Defragment signal async");
	m_device->synchronize_with_command_buffer(cb.get());
	cb->pop_marker();
	cb->end();
	cb->submit();

	{
		// Suspends until the queue reports this command buffer's generation. Only then do the
		// replacements hold the contents, so the owners must not be switched earlier.
		auto done = UTL_continuation_group::create();
		queue->add_generation_callback(cb->get_generation(), UTL_continuation(done));
		// Named awaitables: the compiler mishandles temporaries with owning members here.
		await_group wait{ctx_main_runloop, std::move(done)};
		co_await wait;
	}
	cb.reset();
	// From here the owners hand out the new handles, while the old objects and their memory still
	// exist for work recorded before.
	apply_moves();

	{
		auto frames = UTL_continuation_group::create();
		// Work of earlier frames may still name the old handles. When the switch happens in frame
		// 100, the callback is asked for frame 102.
		m_device->add_frame_callback(m_device->get_frame() + 2, UTL_continuation(frames));
		await_group wait{ctx_main_runloop, std::move(frames)};
		co_await wait;
	}
	{
		// A second wait on top of the frames. It resumes on a background worker, so ending the
		// pass and destroying handles do not occupy the main thread.
		await_usage_probe idle{ctx_pool_background_first, gfx_usage_probe_factory::make_probe(m_device, {})};
		co_await idle;
	}

	// Gives each copied source allocation its new place and frees the old one, which is why both
	// waits come first.
	const VkResult ended = vmaEndDefragmentationPass(m_allocator, context, &pass);
	// The allocations now denote their new places; what the owners cached follows.
	for (auto& [allocation, page] : m_moved_allocations)
		vmaGetAllocationInfo(m_allocator, page, &allocation->m_allocation_infos.front());
	m_moved_allocations.clear();
	destroy_old_handles();
	co_return ended;
}

// Works through m_moves in recording order. The last branch takes the managed buffer unchecked,
// relying on exactly one owner pointer being set in allocation_info.
void gfx_vk_memory_defragmenter::apply_moves()
{
	for (const move& m : m_moves)
	{
		if (m.info->image)
			m.info->image->update_image(reinterpret_cast<VkImage>(m.handle));
		else if (m.info->buffer)
			m.info->buffer->update_buffer(reinterpret_cast<VkBuffer>(m.handle));
		else
			m.info->managed_buffer->update_buffer(reinterpret_cast<VkBuffer>(m.handle));
	}
	// Comes after update_image, so that views are rebuilt against images already replaced. The
	// pool is optional.
	if (m_resource_pool)
		m_resource_pool->update_texture_views(m_to_delete_image_views);
	// The entries point into m_allocation_map, so they must be gone before finish_run clears it.
	m_moves.clear();
}

void gfx_vk_memory_defragmenter::destroy_old_handles()
{
	VkDevice device = m_device->get_device();
	// Views go before the images they were made from.
	destroy_all(m_to_delete_image_views, VK_OBJECT_TYPE_IMAGE_VIEW, device, vkDestroyImageView);
	destroy_all(m_to_delete_images, VK_OBJECT_TYPE_IMAGE, device, vkDestroyImage);
	destroy_all(m_to_delete_buffers, VK_OBJECT_TYPE_BUFFER, device, vkDestroyBuffer);
}

// For an 8 x 4 x 1 image with four levels the extents are 8 x 4, 4 x 2, 2 x 1 and 1 x 1, which
// gives four regions. With only two levels the loop stops after 4 x 2. A level count of 0 is
// treated as 1.
std::vector<VkImageCopy> gfx_vk_memory_defragmenter::image_copy_regions(const VkImageCreateInfo& info,
	VkImageAspectFlags aspect)
{
	std::vector<VkImageCopy> regions;
	VkExtent3D extent = info.extent;
	// Never past the image's own levels: a shortened mip chain has no 1 x 1 level to stop at.
	for (uint32_t level = 0; level < std::max(info.mipLevels, 1u); ++level)
	{
		VkImageCopy region{};
		// One region covers all array layers of its level, so the number of regions does not
		// depend on the layer count.
		region.srcSubresource = {aspect, level, 0, info.arrayLayers};
		region.dstSubresource = region.srcSubresource;
		region.extent = extent;
		regions.push_back(region);
		if (extent.width == 1 && extent.height == 1 && extent.depth == 1)
			break;
		extent = {std::max(extent.width / 2, 1u), std::max(extent.height / 2, 1u), std::max(extent.depth / 2, 1u)};
	}
	return regions;
}

// Goes over the moves first, creating replacements and collecting barriers and copies, and records
// commands only afterwards. This lets a single barrier call serve the whole pass on each side of
// the copies. The owners are not changed here; apply_moves does that once the GPU is done.
void gfx_vk_memory_defragmenter::execute_defragmentation_moves(VmaDefragmentationPassMoveInfo& pass,
	gfx_vk_command_buffer* cb)
{
	VkDevice device = m_device->get_device();
	VkMemoryBarrier pre{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
	VkMemoryBarrier post{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
	VkPipelineStageFlags pre_stages = 0;
	VkPipelineStageFlags post_stages = 0;
	std::vector<VkImageMemoryBarrier> pre_images;
	std::vector<VkImageMemoryBarrier> post_images;
	bool buffer_moves = false;
	struct copy
	{
		allocation_info* info;
		uint64_t old_handle;
		uint64_t new_handle;
	};
	std::vector<copy> copies;

	for (uint32_t i = 0; i < pass.moveCount; ++i)
	{
		VmaDefragmentationMove& mv = pass.pMoves[i];
		// Without a record (a source freed since the pass began included) it stays where it is.
		auto it = m_allocation_map.find(mv.srcAllocation);
		if (it == m_allocation_map.end())
		{
			// Has to be written explicitly, because the allocator's default operation is a copy
			// and it would move memory whose contents nobody copied.
			mv.operation = VMA_DEFRAGMENTATION_MOVE_OPERATION_IGNORE;
			continue;
		}
		allocation_info& info = it->second;
		if (info.image)
		{
			gfx_vk_image* image = info.image;
			const VkImageLayout layout = image->get_layout();
			// An image in this layout has nothing worth copying, and Vulkan does not allow a
			// transition back into it, which the closing barrier would need.
			if (layout == VK_IMAGE_LAYOUT_UNDEFINED)
			{
				mv.operation = VMA_DEFRAGMENTATION_MOVE_OPERATION_IGNORE;
				continue;
			}
			mv.operation = VMA_DEFRAGMENTATION_MOVE_OPERATION_COPY;
			// For a layout without an entry the widest stages and accesses are used, which costs
			// speed but misses no dependency.
			const gfx_vk_barrier_access* access = GFX_vk_get_barrier_access(layout);
			const VkPipelineStageFlags src_stage = access ? access->source_stages : VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
			const VkAccessFlags src_access =
				access ? access->source_access : VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
			const VkPipelineStageFlags dst_stage =
				access ? access->destination_stages : VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
			const VkAccessFlags dst_access =
				access ? access->destination_access : VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

			const VkImageCreateInfo create = image->get_image_create_info();
			VkImage replacement = VK_NULL_HANDLE;
			GFX_VK_CHECK(vkCreateImage(device, &create, g_vk_allocation_callbacks, &replacement));
			// The temporary allocation denotes the new place only during the pass. When the pass
			// ends, the source allocation takes that place over and the replacement stays bound to
			// it.
			GFX_VK_CHECK(vmaBindImageMemory(m_allocator, mv.dstTmpAllocation, replacement));
			// Map elements keep their address when an unordered_map grows, so the pointer to info
			// stays good until the entry is erased.
			m_moves.push_back({&info, as_u64(replacement)});
			m_moved_allocations.emplace_back(image->get_allocation(), mv.srcAllocation);
			if (image->get_view())
				m_to_delete_image_views.push_back(image->get_view());
			m_to_delete_images.push_back(image->get_image());
			// Stages are gathered over all moves because the pass shares one barrier call.
			pre_stages |= src_stage;
			post_stages |= dst_stage;

			// Depth textures are moved too: every barrier and copy takes the image's own aspect.
			const VkImageSubresourceRange range{image->get_aspect(), 0, VK_REMAINING_MIP_LEVELS, 0,
				VK_REMAINING_ARRAY_LAYERS};
			const auto barrier = [&range](VkImage target, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
									 VkAccessFlags dst) {
				VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
				b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
				b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
				b.subresourceRange = range;
				b.image = target;
				b.oldLayout = from;
				b.newLayout = to;
				b.srcAccessMask = src;
				b.dstAccessMask = dst;
				return b;
			};
			// The replacement has no contents to keep, so its transition may start from the
			// undefined layout.
			pre_images.push_back(barrier(replacement, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
				VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT));
			pre_images.push_back(barrier(image->get_image(), layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, src_access,
				VK_ACCESS_TRANSFER_READ_BIT));
			// The old image returns to its former layout because its owner keeps handing it out
			// until apply_moves runs.
			post_images.push_back(barrier(image->get_image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout,
				VK_ACCESS_TRANSFER_READ_BIT, dst_access));
			// The replacement ends in the layout the owner has on record, so that record still
			// holds after the switch.
			post_images.push_back(barrier(replacement, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, layout,
				VK_ACCESS_TRANSFER_WRITE_BIT, dst_access));

			copies.push_back({&info, as_u64(image->get_image()), as_u64(replacement)});
			continue;
		}

		mv.operation = VMA_DEFRAGMENTATION_MOVE_OPERATION_COPY;
		VkBufferCreateInfo create;
		VkBuffer old_buffer;
		gfx_vk_allocation* allocation;
		if (info.buffer)
		{
			create = info.buffer->get_buffer_create_info();
			old_buffer = info.buffer->get_buffer();
			allocation = info.buffer->get_allocation();
			pre.srcAccessMask |= VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
			// The copy reads the old buffer as well as writing the new one.
			pre.dstAccessMask |= VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
		}
		else
		{
			create = info.managed_buffer->get_buffer_create_info(false);
			old_buffer = info.managed_buffer->get_device_buffer();
			allocation = info.managed_buffer->get_device_allocation();
			pre.dstAccessMask |= VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
		}
		VkBuffer replacement = VK_NULL_HANDLE;
		GFX_VK_CHECK(vkCreateBuffer(device, &create, g_vk_allocation_callbacks, &replacement));
		GFX_VK_CHECK(vmaBindBufferMemory(m_allocator, mv.dstTmpAllocation, replacement));
		m_moves.push_back({&info, as_u64(replacement)});
		m_moved_allocations.emplace_back(allocation, mv.srcAllocation);
		m_to_delete_buffers.push_back(old_buffer);
		pre_stages |= VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
		post_stages |= VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
		post.srcAccessMask |= VK_ACCESS_TRANSFER_WRITE_BIT;
		post.dstAccessMask |= VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
		// Buffers have no layouts and share one global memory barrier; this flag decides whether
		// it is passed along.
		buffer_moves = true;
		copies.push_back({&info, as_u64(old_buffer), as_u64(replacement)});
	}

	pass_record record;
	VkCommandBuffer vk_cb = cb->get_command_buffer();
	if (!pre_images.empty() || buffer_moves)
	{
		// Skipped when all moves were ignored, since the stage masks would then be 0. Two images
		// and one buffer give one call with four image barriers and one memory barrier; a pass
		// with images alone passes no memory barrier.
		vkCmdPipelineBarrier(vk_cb, pre_stages, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, buffer_moves ? 1 : 0, &pre, 0,
			nullptr, uint32_t(pre_images.size()), pre_images.data());
		++record.barriers;
	}
	for (const copy& c : copies)
	{
		if (c.info->image)
		{
			gfx_vk_image* image = c.info->image;
			const std::vector<VkImageCopy> regions =
				image_copy_regions(image->get_image_create_info(), image->get_aspect());
			vkCmdCopyImage(vk_cb, reinterpret_cast<VkImage>(c.old_handle), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
				reinterpret_cast<VkImage>(c.new_handle), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()),
				regions.data());
			++record.image_copies;
			record.image_regions += uint32_t(regions.size());
		}
		else
		{
			// Copies the size the owner asked for, from offset 0 to offset 0, not the possibly
			// larger size of the page.
			const VkBufferCopy region{0, 0,
				c.info->buffer ? c.info->buffer->m_size : c.info->managed_buffer->m_size};
			vkCmdCopyBuffer(vk_cb, reinterpret_cast<VkBuffer>(c.old_handle), reinterpret_cast<VkBuffer>(c.new_handle),
				1, &region);
			++record.buffer_copies;
		}
	}
	if (!post_images.empty() || buffer_moves)
	{
		vkCmdPipelineBarrier(vk_cb, VK_PIPELINE_STAGE_TRANSFER_BIT, post_stages, 0, buffer_moves ? 1 : 0, &post, 0,
			nullptr, uint32_t(post_images.size()), post_images.data());
		++record.barriers;
	}
	// Stored even when nothing was copied, so there is one record per call.
	m_passes.push_back(record);
}
