#pragma once
// The device's registry of long-lived GPU resources: registered textures, views and static
// buffers whose last user lets go are parked here and deleted at the next clean-up that finds
// nobody took them up again; registered descriptor-pool containers get their per-frame upkeep.
// It is also the device's managed-buffer controller, and offers everything it holds to a
// memory defragmenter.
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/gfx/gfx_managed_buffer.h"

class gfx_resource;
struct VkImageView_T;
class gfx_vk_logical_device;
class gfx_vk_memory_defragmenter;

// A descriptor-pool container as the pool drives it once per frame.
class gfx_vk_frame_maintained
{
public:
	virtual ~gfx_vk_frame_maintained() = default;
	virtual void per_frame_maintenance() = 0;
};

typedef uint32_t gfx_memory_pressure;

class gfx_vk_resource_pool : public gfx_managed_buffer_controller
{
public:
	explicit gfx_vk_resource_pool(gfx_vk_logical_device* device);
	~gfx_vk_resource_pool() override = default;

	void register_texture(gfx_resource* texture);
	void register_texture_view(gfx_resource* view);
	void register_buffer(gfx_resource* buffer);
	void register_descriptor_pool(gfx_vk_frame_maintained* pool);
	// From the resource's will_delete, which then answers false: the resource keeps the one
	// reference its last release left and waits for clean_up.
	void register_texture_for_deletion(gfx_resource* texture);
	void register_texture_view_for_deletion(gfx_resource* view);
	void register_buffer_for_deletion(gfx_resource* buffer);

	// Deletes the pending resources whose count is back at 1; the others wait.
	void clean_up();
	// Per-frame upkeep: the descriptor statistics restart and every container does its work.
	void update_generation(gfx_memory_pressure pressure);
	// Every registered texture, then every static buffer, then every managed buffer offers
	// itself to the defragmenter.
	void fill_defragmenter(gfx_vk_memory_defragmenter* defragmenter);

	size_t pending_count();
	size_t registered_count();
	// Tests: whether some thread holds the pool lock now.
	bool is_locked() const { return m_lock.load() != 0; }

	// Takes a container off the per-frame list; once it returns, no upkeep runs on it.
	void unregister_descriptor_pool(gfx_vk_frame_maintained* pool);

	// After a defragmentation pass: every registered texture view whose image moved builds its
	// views anew and hands the old ones to retired.
	void update_texture_views(std::vector<VkImageView_T*>& retired);

private:
	void park(std::vector<gfx_resource*>& list, gfx_resource* resource);

	gfx_vk_logical_device* m_device;
	std::atomic<int32_t> m_lock{0};
	std::vector<gfx_resource*> m_textures;
	std::vector<gfx_resource*> m_texture_views;
	std::vector<gfx_resource*> m_static_buffers;
	std::vector<gfx_resource*> m_pending_deletions;
	std::vector<gfx_vk_frame_maintained*> m_descriptor_pools;
};
