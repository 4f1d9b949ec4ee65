/*
 * Keeps a buffer's contents in a permanently mapped host buffer and, while wanted, in a second
 * buffer in device memory. New contents go to the host buffer and drop the device copy;
 * transfer_to_device allocates, copies and then changes the state, while transfer_to_host merely
 * points readers back and frees the copy. Each switch goes through update_memory, and the probe it
 * may return delays the state change or the destruction that follows. The device pair, the current
 * ref and the state changes are guarded by m_lock, and a running transfer holds a reference to the
 * object.
 */
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"

#include <string>
#include <utility>

#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_transfer.h"
#include "core/types/UTL_thread.h"
#include "core/types/log.h"

gfx_vk_managed_buffer::gfx_vk_managed_buffer(gfx_vk_logical_device* device, std::string_view name,
	gfx_managed_buffer_controller* controller, uint64_t size, VkBufferUsageFlags usage)
	: gfx_managed_buffer(device, name, controller, GFX_vk_translate_buffer_usage(usage), size), m_vk_usage(usage)
{
	VkBufferCreateInfo info = get_buffer_create_info(true);
	GFX_VK_CHECK(vkCreateBuffer(device->get_device(), &info, g_vk_allocation_callbacks, &m_host_buffer));
	if (!get_name().empty())
		device->set_object_name(m_host_buffer, VK_OBJECT_TYPE_BUFFER, (get_name() + " - host").c_str());
	gfx_vk_memory_request request;
	request.fill_requirements(device->get_device(), m_host_buffer);
	request.single_page = true;
	request.pool = 0;
	request.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
	request.usage = VMA_MEMORY_USAGE_CPU_ONLY;
	request.track_allocation = true;
	// With false the call does not come back with null: a failure here ends the process, so the
	// allocation can be used on the next line without a test.
	m_host_allocation = device->get_vk_memory_controller()->allocate_memory(request, false);
	GFX_VK_CHECK(m_host_allocation->bind_buffer(m_host_buffer));
}

gfx_vk_managed_buffer::~gfx_vk_managed_buffer()
{
	// Handles are captured by value, since the step may run after this object is gone.
	gfx_vk_logical_device* device = vk_device();
	// One step for both pairs, host first; a pair whose buffer never existed is skipped.
	GFX_perform_after_queue_idle(device, [device, host = m_host_buffer, host_allocation = m_host_allocation,
											 copy = m_device_buffer, copy_allocation = m_device_allocation] {
		for (const auto& [buffer, allocation] : {std::pair{host, host_allocation}, std::pair{copy, copy_allocation}})
		{
			if (!buffer)
				continue;
			vkDestroyBuffer(device->get_device(), buffer, g_vk_allocation_callbacks);
			if (allocation)
				device->get_vk_memory_controller()->free_memory(allocation);
		}
	});
}

gfx_vk_logical_device* gfx_vk_managed_buffer::vk_device() const
{
	return static_cast<gfx_vk_logical_device*>(m_device);
}

gfx_memory_ref gfx_vk_managed_buffer::get_current_ref()
{
	// The ref is several fields wide; the lock keeps a reader from seeing half of an
	// update_buffer.
	UTL_spin_locker lock(m_lock);
	return m_ref;
}

void gfx_vk_managed_buffer::record_device_address()
{
	// Without device addresses the resource keeps no address at all.
	if (vk_device()->get_enabled_features12().bufferDeviceAddress)
		set_address(vk_device()->get_device_address(m_device_buffer));
}

void gfx_vk_managed_buffer::set_state_locked(int state)
{
	// Takes m_lock itself. Code already inside the lock calls update_state directly, as
	// switch_to_host does.
	UTL_spin_locker lock(m_lock);
	update_state(State(state));
}

VkBufferCreateInfo gfx_vk_managed_buffer::get_buffer_create_info(bool host) const
{
	VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
	info.size = m_size;
	info.usage = GFX_vk_buffer_usage_with_copies(vk_device(), m_vk_usage);
	// Host buffers never get the sparse flag, because Vulkan lets a sparse buffer be bound only
	// through a queue, and the host side uses bind_buffer.
	if (!host && vk_device()->has_sparse_bindings())
		info.flags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT;
	GFX_vk_set_buffer_sharing(vk_device(), info);
	return info;
}

void* gfx_vk_managed_buffer::begin_specify_internal()
{
	return m_host_allocation->get_mapped_data();
}

void gfx_vk_managed_buffer::switch_to_host()
{
	// New contents live in the host buffer; a device copy would be stale from now on.
	VkBuffer stale = VK_NULL_HANDLE;
	gfx_vk_allocation* stale_allocation = nullptr;
	// Readers are pointed at the host buffer before the device pair is taken away below.
	gfx_object_handle<gfx_usage_probe> probe = update_memory(host_ref());
	{
		UTL_spin_locker lock(m_lock);
		if (get_state() == state_device)
		{
			stale = m_device_buffer;
			stale_allocation = m_device_allocation;
			m_device_buffer = VK_NULL_HANDLE;
			m_device_allocation = nullptr;
		}
		// During a transfer neither the device pair nor the state is touched here; the transfer's
		// own last step sets the state.
		if (get_state() != state_in_transfer)
			update_state(state_host);
	}
	set_address(0);
	// With a probe the old copy outlives it and only then waits for the queues; without one the
	// wait for idle queues is enough.
	if (stale && probe)
	{
		gfx_vk_logical_device* device = vk_device();
		probe->add_continuation(UTL_make_continuation(ctx_inline, [device, stale, stale_allocation] {
			GFX_vk_destroy_buffer_after_idle(device, stale, stale_allocation);
		}));
	}
	else
		GFX_vk_destroy_buffer_after_idle(vk_device(), stale, stale_allocation);
	// Signalled once, with the first contents; later rewrites find it already signalled.
	if (!is_signalled())
		signal();
}

void gfx_vk_managed_buffer::end_specify()
{
	// The CPU's writes are flushed before the switch makes the host buffer the one that is read.
	m_host_allocation->flush();
	switch_to_host();
}

void gfx_vk_managed_buffer::provide_storage()
{
	switch_to_host();
}

// The request keeps a bare this and may be answered later on another thread, so the caller must
// hold a reference until then has run, as transfer_to_device does with retain().
void gfx_vk_managed_buffer::create_buffer(bool host, std::function<void(VkBuffer, gfx_vk_allocation*)>&& then)
{
	gfx_vk_logical_device* device = vk_device();
	const VkBufferCreateInfo info = get_buffer_create_info(host);
	VkBuffer buffer = VK_NULL_HANDLE;
	GFX_VK_CHECK(vkCreateBuffer(device->get_device(), &info, g_vk_allocation_callbacks, &buffer));
	if (!get_name().empty())
		device->set_object_name(buffer, VK_OBJECT_TYPE_BUFFER,
			host ? (get_name() + " - host").c_str() : get_name().c_str());
	gfx_vk_memory_request request;
	request.fill_requirements(device->get_device(), buffer);
	request.pool = 0;
	request.usage = host ? VMA_MEMORY_USAGE_CPU_COPY : VMA_MEMORY_USAGE_GPU_ONLY;
	// Device memory is asked for within the budget, so a full heap makes the request wait in the
	// controller's queue instead of overrunning it.
	request.flags = host ? VMA_ALLOCATION_CREATE_MAPPED_BIT : VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT;
	// Only a device buffer on hardware with sparse bindings may be pieced together from several
	// pages.
	request.single_page = host || !device->has_sparse_bindings();
	request.for_buffer = true;
	request.track_allocation = true;
	request.callback = [this, host, buffer, then = std::move(then)](gfx_vk_allocation* allocation) {
		if (allocation)
		{
			// Memory is bound before then runs, so the receiver can record copies at once.
			if (host)
				GFX_VK_CHECK(allocation->bind_buffer(buffer));
			else
				bind_memory(buffer, allocation);
		}
		then(buffer, allocation);
	};
	device->get_vk_memory_controller()->allocate_memory(std::move(request));
}

void gfx_vk_managed_buffer::bind_memory(VkBuffer buffer, gfx_vk_allocation* allocation)
{
	gfx_vk_logical_device* device = vk_device();
	// Without sparse bindings the allocation is one piece and is bound directly; otherwise its
	// page list goes to each queue that get_queue_per_family returns.
	if (!device->has_sparse_bindings())
	{
		GFX_VK_CHECK(allocation->bind_buffer(buffer));
		return;
	}
	const std::vector<VkSparseMemoryBind> binds = allocation->sparse_binds();
	VkSparseBufferMemoryBindInfo info{};
	info.buffer = buffer;
	info.bindCount = uint32_t(binds.size());
	info.pBinds = binds.data();
	for (gfx_vk_queue* queue : device->get_queue_per_family())
		queue->bind_sparse(this, info);
}

void gfx_vk_managed_buffer::transfer_to_device(const gfx_memory_ref& source)
{
	// Balanced by one release() on each way out: in the failure branch below or in
	// finish_device_transfer.
	retain();
	create_buffer(false, [this, source](VkBuffer buffer, gfx_vk_allocation* allocation) {
		if (!allocation)
		{
			// No device memory now: stay on the host and let the controller ask again later.
			vkDestroyBuffer(vk_device()->get_device(), buffer, g_vk_allocation_callbacks);
			skyvane_log_write(LOG_WARN, "GFX/VK", "No device memory for managed buffer %s; it stays in host memory",
				get_name().c_str());
			set_state_locked(state_host);
			release();
			return;
		}
		{
			UTL_spin_locker lock(m_lock);
			m_device_buffer = buffer;
			m_device_allocation = allocation;
		}
		// Large buffers switch refs first and copy on the root pipe. Others copy on the transfer
		// queue and switch refs only when the copy is done, so readers stay on the host buffer
		// meanwhile.
		if (is_large())
		{
			transfer_to_device_right_meow(source);
			return;
		}
		m_device->get_transfer_coordinator()->encode_transfers(gfx_transfer_execution_transfer_queue,
			[this, source](gfx_transfer_encoder* encoder) {
				encoder->copy_buffer(source, device_ref(), m_size);
				encoder->add_dependency(this);
				encoder->add_continuation(UTL_make_continuation(ctx_inline, [this] {
					record_device_address();
					gfx_object_handle<gfx_usage_probe> probe = update_memory(device_ref());
					finish_device_transfer(probe);
				}));
			});
	});
}

void gfx_vk_managed_buffer::transfer_to_device_right_meow(const gfx_memory_ref& source)
{
	// The probe is taken at the switch, outside the encoding step, and handed through to the end
	// of the copy.
	gfx_object_handle<gfx_usage_probe> probe = update_memory(device_ref());
	m_device->get_transfer_coordinator()->encode_transfers(gfx_transfer_execution_root,
		[this, source, probe](gfx_transfer_encoder* encoder) {
			encoder->copy_buffer(source, device_ref(), m_size);
			encoder->add_dependency(this);
			finish_transfer_to_device_right_meow(encoder, probe);
		});
}

void gfx_vk_managed_buffer::finish_transfer_to_device_right_meow(gfx_transfer_encoder* encoder,
	const gfx_object_handle<gfx_usage_probe>& probe)
{
	gfx_object_handle<gfx_usage_probe> held = probe;
	encoder->add_visibility_continuation(UTL_make_continuation(ctx_inline, [this, held]() mutable {
		record_device_address();
		finish_device_transfer(held);
		// Lets go of the probe as soon as it has been used, not when the continuation itself is
		// destroyed.
		held.reset();
	}));
}

void gfx_vk_managed_buffer::finish_device_transfer(const gfx_object_handle<gfx_usage_probe>& probe)
{
	// The release comes last, since it may drop the final reference and with it this object.
	auto step = [this] {
		set_state_locked(state_device);
		release();
	};
	if (probe)
		probe->add_continuation(UTL_make_continuation(ctx_inline, std::move(step)));
	else
		step();
}

// Nothing is copied back: the host buffer still holds the contents, so the source is not needed.
// The address is cleared because it belongs to the copy about to go.
void gfx_vk_managed_buffer::transfer_to_host(const gfx_memory_ref&)
{
	retain();
	gfx_object_handle<gfx_usage_probe> probe = update_memory(host_ref());
	set_address(0);
	finish_host_transfer(probe);
}

void gfx_vk_managed_buffer::finish_host_transfer(const gfx_object_handle<gfx_usage_probe>& probe)
{
	auto step = [this] {
		VkBuffer buffer;
		gfx_vk_allocation* allocation;
		{
			// The pair is taken out and the state changed under one lock, so nobody sees
			// state_device without a buffer; destruction is queued outside it.
			UTL_spin_locker lock(m_lock);
			buffer = m_device_buffer;
			allocation = m_device_allocation;
			m_device_buffer = VK_NULL_HANDLE;
			m_device_allocation = nullptr;
			update_state(state_host);
		}
		GFX_vk_destroy_buffer_after_idle(vk_device(), buffer, allocation);
		release();
	};
	if (probe)
		probe->add_continuation(UTL_make_continuation(ctx_inline, std::move(step)));
	else
		step();
}

bool gfx_vk_managed_buffer::begin_defragmentation()
{
	UTL_spin_locker lock(m_lock);
	// Only state_device can be exchanged; a buffer on the host or in transfer gives false and
	// stays out of the pass.
	int expected = state_device;
	return m_state.compare_exchange_strong(expected, state_defragmenting);
}

void gfx_vk_managed_buffer::update_buffer(VkBuffer buffer)
{
	gfx_vk_logical_device* device = vk_device();
	{
		UTL_spin_locker lock(m_lock);
		m_ref = {reinterpret_cast<uint64_t>(buffer), m_size, 0, 0};
		m_device_buffer = buffer;
	}
	if (!get_name().empty())
		device->set_object_name(buffer, VK_OBJECT_TYPE_BUFFER, get_name().c_str());
	set_address(device->get_device_address(buffer));
}

void gfx_vk_managed_buffer::finish_defragmenter()
{
	UTL_spin_locker lock(m_lock);
	// If the state has changed since begin_defragmentation, for instance through new contents, the
	// exchange fails and that newer state stands.
	int expected = state_defragmenting;
	m_state.compare_exchange_strong(expected, state_device);
}

void gfx_vk_managed_buffer::fill_defragmenter(gfx_vk_memory_defragmenter* defragmenter)
{
	defragmenter->offer_managed_buffer(this);
}
