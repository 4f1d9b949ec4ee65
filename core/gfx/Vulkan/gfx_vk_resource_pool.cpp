/*
 * Registered resources sit in one list per kind; parking moves them to the shared pending list,
 * and clean_up releases them from there. One spin lock guards these lists and that of the
 * descriptor-pool containers. Releases run outside that lock, while the upkeep of the containers
 * runs under it.
 */
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"

#include <algorithm>

#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_object.h"
#include "core/types/UTL_thread.h"
#include "core/types/profiler.h"

namespace {

pfx_profile_token s_maintenance_token(pfx_domain_gfx, "Resource Pool Maintenance", "gfx", 0);

}  // namespace

void gfx_vk_resource_pool::register_texture(gfx_resource* texture)
{
	UTL_spin_locker lock(m_lock);
	m_textures.push_back(texture);
}

void gfx_vk_resource_pool::register_texture_view(gfx_resource* view)
{
	UTL_spin_locker lock(m_lock);
	m_texture_views.push_back(view);
}

void gfx_vk_resource_pool::register_buffer(gfx_resource* buffer)
{
	UTL_spin_locker lock(m_lock);
	m_static_buffers.push_back(buffer);
}

void gfx_vk_resource_pool::register_descriptor_pool(gfx_vk_frame_maintained* pool)
{
	UTL_spin_locker lock(m_lock);
	m_descriptor_pools.push_back(pool);
}

// The last entry fills the gap, so nothing shifts but the order is lost: taking B out of {A, B, C,
// D} leaves {A, D, C}. A resource missing from the list is still parked.
void gfx_vk_resource_pool::park(std::vector<gfx_resource*>& list, gfx_resource* resource)
{
	UTL_spin_locker lock(m_lock);
	m_pending_deletions.push_back(resource);
	auto it = std::find(list.begin(), list.end(), resource);
	if (it != list.end())
	{
		*it = list.back();
		list.pop_back();
	}
}

void gfx_vk_resource_pool::register_texture_for_deletion(gfx_resource* texture) { park(m_textures, texture); }
void gfx_vk_resource_pool::register_texture_view_for_deletion(gfx_resource* view) { park(m_texture_views, view); }
void gfx_vk_resource_pool::register_buffer_for_deletion(gfx_resource* buffer) { park(m_static_buffers, buffer); }

void gfx_vk_resource_pool::clean_up()
{
	std::vector<gfx_resource*> taken;
	{
		// Swapping the list out keeps the lock short and lets a destructor park further resources
		// here; those wait for the next clean-up.
		UTL_spin_locker lock(m_lock);
		taken.swap(m_pending_deletions);
	}
	for (size_t i = 0; i < taken.size();)
	{
		if (taken[i]->get_ref_count() == 1)
		{
			// No longer registered, so this release deletes it.
			gfx_resource* r = taken[i];
			// The index stays put because the last entry moves into this place and must be looked
			// at too: with {A, B, C}, releasing A leaves {C, B} and C comes next.
			taken[i] = taken.back();
			taken.pop_back();
			r->release();
		}
		else
			++i;
	}
	if (!taken.empty())
	{
		UTL_spin_locker lock(m_lock);
		// Appended, not swapped back, since other resources may have been parked during the loop.
		m_pending_deletions.insert(m_pending_deletions.end(), taken.begin(), taken.end());
	}
}

void gfx_vk_resource_pool::update_generation(gfx_memory_pressure)
{
	pfx_record_event* timed = pfx_is_recording()
		? pfx_record_start(pfx_type_task, &s_maintenance_token, s_maintenance_token.name.c_str())
		: nullptr;
	// The managed buffers' paging pass comes first, before the memory controller's budget work.
	do_per_frame_work();
	// Held over the whole loop, so that unregister_descriptor_pool cannot return while a container
	// is still at work.
	UTL_spin_locker lock(m_lock);
	gfx_vk_descriptor_set_pool_container::prepare_per_frame_maintenance();
	for (gfx_vk_frame_maintained* pool : m_descriptor_pools)
		pool->per_frame_maintenance();
	pfx_record_end(timed);
}

size_t gfx_vk_resource_pool::pending_count()
{
	UTL_spin_locker lock(m_lock);
	return m_pending_deletions.size();
}

size_t gfx_vk_resource_pool::registered_count()
{
	UTL_spin_locker lock(m_lock);
	return m_textures.size() + m_texture_views.size() + m_static_buffers.size();
}

void gfx_vk_resource_pool::unregister_descriptor_pool(gfx_vk_frame_maintained* pool)
{
	UTL_spin_locker lock(m_lock);
	m_descriptor_pools.erase(std::remove(m_descriptor_pools.begin(), m_descriptor_pools.end(), pool),
		m_descriptor_pools.end());
}

void gfx_vk_resource_pool::update_texture_views(std::vector<VkImageView_T*>& retired)
{
	UTL_spin_locker lock(m_lock);
	// The cast is unchecked, so register_texture_view must be given nothing but
	// gfx_vk_texture_view objects.
	for (gfx_resource* view : m_texture_views)
		static_cast<gfx_vk_texture_view*>(view)->update_after_defragment(retired);
}
