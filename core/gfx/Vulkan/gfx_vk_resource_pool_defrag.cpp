// The resource pool as the device's managed-buffer controller and as what fills a memory
// defragmenter.
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_object.h"
#include "core/types/UTL_thread.h"
#include "core/types/profiler.h"

namespace {

pfx_profile_token s_fill_defrag_token(pfx_domain_gfx, "Resource Pool Fill Defrag", "gfx", 1);

}  // namespace

gfx_vk_resource_pool::gfx_vk_resource_pool(gfx_vk_logical_device* device)
	: gfx_managed_buffer_controller(device), m_device(device)
{
}

void gfx_vk_resource_pool::fill_defragmenter(gfx_vk_memory_defragmenter* defragmenter)
{
	pfx_record_event* timed = pfx_is_recording()
		? pfx_record_start(pfx_type_task, &s_fill_defrag_token, s_fill_defrag_token.name.c_str())
		: nullptr;
	{
		// The whole hand-over is under the pool lock; the controller's lock comes second.
		UTL_spin_locker lock(m_lock);
		// The lists hold the engine's own textures and buffers; anything else has nothing to move.
		for (gfx_resource* texture : m_textures)
			if (auto* vk_texture = dynamic_cast<gfx_vk_texture*>(texture))
				vk_texture->fill_defragmenter(defragmenter);
		for (gfx_resource* buffer : m_static_buffers)
			if (auto* vk_buffer = dynamic_cast<gfx_vk_buffer_static*>(buffer))
				vk_buffer->fill_defragmenter(defragmenter);
		get_buffers([defragmenter](const std::vector<gfx_managed_buffer*>& buffers) {
			for (gfx_managed_buffer* buffer : buffers)
				if (auto* vk_buffer = dynamic_cast<gfx_vk_managed_buffer*>(buffer))
					vk_buffer->fill_defragmenter(defragmenter);
		});
	}
	pfx_record_end(timed);
}
