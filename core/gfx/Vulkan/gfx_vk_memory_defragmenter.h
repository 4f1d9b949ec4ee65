#pragma once
// Compacts device memory: the allocator picks where registered images, static buffers and
// managed buffers go; the defragmenter makes a replacement Vulkan object on the new memory,
// copies the contents on the GPU, points the owners at the replacements, rebuilds the texture
// views and destroys the old objects once the GPU can no longer use them.
//
// A run is a chain of coroutine steps between pool workers and the main thread; it never
// blocks a thread. The owner fills the defragmenter, calls run and destroys it once it is
// signalled.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocator.h"
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"

class gfx_vk_buffer_static;
class gfx_vk_command_buffer;
class gfx_vk_image;
class gfx_vk_logical_device;
class gfx_vk_managed_buffer;
class gfx_vk_resource_pool;
class gfx_vk_allocation;
struct gfx_vk_defrag_step;
struct gfx_vk_defrag_run;

class gfx_vk_memory_defragmenter : public UTL_continuable
{
public:
	// What one offered allocation belongs to: exactly one pointer is set.
	struct allocation_info
	{
		explicit allocation_info(gfx_vk_image* i) : image(i) {}
		explicit allocation_info(gfx_vk_buffer_static* b) : buffer(b) {}
		explicit allocation_info(gfx_vk_managed_buffer* m) : managed_buffer(m) {}

		gfx_vk_image* image = nullptr;
		gfx_vk_buffer_static* buffer = nullptr;
		gfx_vk_managed_buffer* managed_buffer = nullptr;
	};

	// One moved object and its replacement (a VkImage or a VkBuffer).
	struct move
	{
		allocation_info* info;
		uint64_t handle;
	};

	// What one pass recorded; the counts tests and logs look at.
	struct pass_record
	{
		uint32_t barriers = 0;
		uint32_t image_copies = 0;
		uint32_t image_regions = 0;
		uint32_t buffer_copies = 0;
	};

	gfx_vk_memory_defragmenter(gfx_vk_logical_device* device, VmaAllocator allocator);
	// Fatal when a run left anything behind.
	~gfx_vk_memory_defragmenter() override;

	void add_image(gfx_vk_image* image);
	void add_buffer(gfx_vk_buffer_static* buffer);
	void add_managed_buffer(gfx_vk_managed_buffer* buffer);
	// What the three above come down to; an allocation offered twice counts once.
	void add_allocation(VmaAllocation page, const allocation_info& info);
	// Kept alive until the run ends.
	void add_resource(gfx_resource* resource);
	// A managed buffer joins only while it lives on the device; it is then fenced from paging
	// until the run ends.
	void offer_managed_buffer(gfx_vk_managed_buffer* buffer);

	// Signals at once when nothing was offered (without touching the allocator), else starts
	// the run on a pool worker. Signalled exactly once either way.
	void run(gfx_vk_resource_pool* pool);

	// Records one pass's moves into the command buffer: replacements, one barrier before and one
	// after all copies. Moves of unknown allocations or of images without contents are ignored.
	void execute_defragmentation_moves(VmaDefragmentationPassMoveInfo& pass, gfx_vk_command_buffer* cb);

	// The copy regions of a whole image: one per mip level, each level half the last (never
	// below 1), up to the level where all extents are 1 or the image's last level.
	static std::vector<VkImageCopy> image_copy_regions(const VkImageCreateInfo& info, VkImageAspectFlags aspect);

	size_t get_allocation_count() const { return m_allocations.size(); }
	size_t get_resource_count() const { return m_resources.size(); }
	const std::vector<pass_record>& get_passes() const { return m_passes; }

	// Tests: told of every old handle as it is destroyed.
	static void (*s_destroy_hook)(VkObjectType type, uint64_t handle);
	// Tests: told of every managed buffer as it is offered.
	static void (*s_offer_hook)(gfx_vk_managed_buffer* buffer);

private:
	gfx_vk_defrag_run run_defragmentation();
	gfx_vk_defrag_step run_defragmentation_step(VmaDefragmentationContext context);
	// Managed buffers back on the device, references dropped, lists emptied.
	void finish_run();
	void apply_moves();
	void destroy_old_handles();

	gfx_vk_logical_device* m_device;
	VmaAllocator m_allocator;
	gfx_vk_resource_pool* m_resource_pool = nullptr;
	std::vector<VmaAllocation> m_allocations;
	std::unordered_map<VmaAllocation, allocation_info> m_allocation_map;
	std::vector<move> m_moves;
	// Allocations whose cached place changes when the pass ends.
	std::vector<std::pair<gfx_vk_allocation*, VmaAllocation>> m_moved_allocations;
	std::vector<gfx_object_handle<gfx_resource, false>> m_resources;
	std::vector<VkImageView> m_to_delete_image_views;
	std::vector<VkImage> m_to_delete_images;
	std::vector<VkBuffer> m_to_delete_buffers;
	std::vector<pass_record> m_passes;
};
