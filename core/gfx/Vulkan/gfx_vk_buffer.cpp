/*
 * Creates GPU buffers, gives them memory and moves contents into and out of them. A static buffer
 * either gets mapped storage in its constructor or waits until end_specify() or provide_storage()
 * asks for memory. Staged contents go from begin_specify_internal() into a staging buffer, then
 * through request_memory() and upload() to the final buffer, and m_ref names the staging buffer
 * until the copy is done. Each asynchronous step retains the buffer and releases it at its end.
 * Aliasing buffers live in memory they do not own, and readback buffers wrap a host-side static
 * buffer.
 */
#include "core/gfx/Vulkan/gfx_vk_buffer.h"

#include <utility>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "core/gfx/gfx_assert.h"

namespace {

constexpr VkBufferUsageFlags k_descriptor_buffer_bits =
	VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT | VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT;

VkBufferUsageFlags static_buffer_usage(const gfx_vk_logical_device* device, gfx_buffer_usage usage)
{
	return GFX_vk_buffer_usage_with_copies(device, GFX_vk_translate_buffer_usage(usage));
}

}  // namespace

// Usages without a Vulkan counterpart, such as gfx_buffer_usage_respecifiable, are dropped here
// and have to be tested on the original bits.
VkBufferUsageFlags GFX_vk_translate_buffer_usage(gfx_buffer_usage usage)
{
	VkBufferUsageFlags flags = 0;
	if (usage & gfx_buffer_usage_vertex)
		flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
	if (usage & gfx_buffer_usage_index)
		flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
	if (usage & gfx_buffer_usage_storage)
		flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
	if (usage & gfx_buffer_usage_constant)
		flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
	if (usage & gfx_buffer_usage_indirect)
		flags |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
	if (usage & gfx_buffer_usage_descriptor)
		flags |= k_descriptor_buffer_bits;
	return flags;
}

// Not an exact inverse: transfer and device-address bits are lost, and either one of the two
// descriptor bits is enough to give gfx_buffer_usage_descriptor.
gfx_buffer_usage GFX_vk_translate_buffer_usage(VkBufferUsageFlags usage)
{
	uint32_t bits = 0;
	if (usage & VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)
		bits |= gfx_buffer_usage_vertex;
	if (usage & VK_BUFFER_USAGE_INDEX_BUFFER_BIT)
		bits |= gfx_buffer_usage_index;
	if (usage & VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)
		bits |= gfx_buffer_usage_storage;
	if (usage & VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)
		bits |= gfx_buffer_usage_constant;
	if (usage & VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT)
		bits |= gfx_buffer_usage_indirect;
	if (usage & k_descriptor_buffer_bits)
		bits |= gfx_buffer_usage_descriptor;
	return gfx_buffer_usage(bits);
}

// Only the two usages named here count as host memory; VMA_MEMORY_USAGE_CPU_TO_GPU, for one, is
// reported as device memory.
gfx_memory_region GFX_vk_memory_region_for_usage(uint32_t memory_usage)
{
	return memory_usage == VMA_MEMORY_USAGE_CPU_ONLY || memory_usage == VMA_MEMORY_USAGE_GPU_TO_CPU
		? gfx_memory_region_host
		: gfx_memory_region_device;
}

// All four conditions must hold. Since sparse rules pooling out, register_with_pool() does nothing
// for a buffer whose device has sparse bindings.
bool GFX_vk_buffer_is_poolable(uint32_t memory_usage, gfx_memory_pool pool, uint32_t usage, bool sparse)
{
	return memory_usage == VMA_MEMORY_USAGE_GPU_ONLY && pool == gfx_memory_pool_main &&
		!(usage & gfx_buffer_usage_respecifiable) && !sparse;
}

// Uploads write to the buffer and readbacks read from it, so both transfer bits are added whatever
// the caller asked for. Vulkan accepts the device-address bit only with the bufferDeviceAddress
// feature enabled.
VkBufferUsageFlags GFX_vk_buffer_usage_with_copies(const gfx_vk_logical_device* device, VkBufferUsageFlags usage)
{
	usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
	if (device->get_enabled_features12().bufferDeviceAddress)
		usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
	return usage;
}

void GFX_vk_set_buffer_sharing(const gfx_vk_logical_device* device, VkBufferCreateInfo& info)
{
	// Concurrent sharing needs at least two queue families. The info only points into this list,
	// so the list must stay alive and unchanged until the buffer has been created.
	const std::vector<uint32_t>& families = device->get_families();
	if (families.size() >= 2)
	{
		info.sharingMode = VK_SHARING_MODE_CONCURRENT;
		info.queueFamilyIndexCount = uint32_t(families.size());
		info.pQueueFamilyIndices = families.data();
	}
	else
		info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
}

VkBufferCreateInfo GFX_vk_placed_buffer_create_info(const gfx_vk_logical_device* device, uint64_t size,
	gfx_buffer_usage usage)
{
	VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
	info.size = size;
	info.usage = static_buffer_usage(device, usage);
	GFX_vk_set_buffer_sharing(device, info);
	return info;
}

// Queues nothing if both handles are null. The buffer goes before its memory, and the callback
// uses device, which must still exist when it runs.
void GFX_vk_destroy_buffer_after_idle(gfx_vk_logical_device* device, VkBuffer buffer, gfx_vk_allocation* allocation)
{
	if (!buffer && !allocation)
		return;
	GFX_perform_after_queue_idle(device, [device, vk_device = device->get_device(), buffer, allocation] {
		if (buffer)
			vkDestroyBuffer(vk_device, buffer, g_vk_allocation_callbacks);
		if (allocation)
			device->get_vk_memory_controller()->free_memory(allocation);
	});
}

// ---------------------------------------------------------------------------------------------
// Static buffers

gfx_vk_buffer_static::gfx_vk_buffer_static(gfx_vk_logical_device* device, std::string_view name,
	gfx_memory_resource* parent, uint64_t size, gfx_buffer_usage usage, uint32_t memory_usage, gfx_memory_pool pool)
	: gfx_buffer_static(device, name, parent, GFX_vk_memory_region_for_usage(memory_usage), usage, size),
	  m_memory_usage(memory_usage), m_vk_usage_bits(usage), m_pool(pool),
	  m_poolable(GFX_vk_buffer_is_poolable(memory_usage, pool, usage, device->has_sparse_bindings()))
{
	// The device's class as rated, so "--gfx_external_gpu" (class 3 for every device) stages too.
	const bool integrated = device->get_vk_physical_device()->m_device_class == 2;
	// GPU-only memory on a card of its own is staged and uploaded once specified.
	if (memory_usage == VMA_MEMORY_USAGE_GPU_ONLY && !integrated)
		return;

	// Other memory usages, and class 2 devices for each usage, get their buffer and memory here,
	// within the constructor.
	VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
	info.size = size;
	info.usage = static_buffer_usage(device, usage);
	info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	GFX_VK_CHECK(vkCreateBuffer(device->get_device(), &info, g_vk_allocation_callbacks, &m_buffer));

	gfx_vk_memory_request request;
	request.fill_requirements(device->get_device(), m_buffer);
	request.single_page = true;
	request.for_buffer = true;
	request.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
	request.usage = memory_usage;
	request.pool = pool;
	request.track_allocation = true;
	m_allocation = device->get_vk_memory_controller()->allocate_memory(request, false);
	GFX_VK_CHECK(m_allocation->bind_buffer(m_buffer));
	device->set_object_name(m_buffer, VK_OBJECT_TYPE_BUFFER, get_name().c_str());
	// Decides how contents arrive: a pointer is handed out directly by begin_specify_internal(),
	// while null leads to staging and an upload into this same buffer.
	m_mapped = m_allocation->get_mapped_data();
	// Comes after the bind, because Vulkan gives a device address only for a non-sparse buffer
	// that has its memory.
	set_ref_to_buffer();
}

// Wraps a range of an existing buffer and creates nothing. With m_owns_storage false the
// destructor leaves both the buffer and the allocation alone, so their owner must outlive this
// object.
gfx_vk_buffer_static::gfx_vk_buffer_static(gfx_vk_logical_device* device, std::string_view name,
	const gfx_memory_ref& ref, gfx_memory_region region, gfx_vk_allocation* allocation, gfx_buffer_usage usage)
	: gfx_buffer_static(device, name, nullptr, region, usage, ref.size), m_allocation(allocation),
	  m_buffer(reinterpret_cast<VkBuffer>(ref.buffer)), m_vk_usage_bits(usage), m_offset(ref.offset),
	  m_owns_storage(false), m_ref(ref)
{
}

gfx_vk_buffer_static::~gfx_vk_buffer_static()
{
	if (m_owns_storage)
		GFX_vk_destroy_buffer_after_idle(get_vk_device(), m_buffer, m_allocation);
	m_staging.reset();
}

gfx_vk_logical_device* gfx_vk_buffer_static::get_vk_device() const
{
	return static_cast<gfx_vk_logical_device*>(m_device);
}

void gfx_vk_buffer_static::set_ref_to_buffer()
{
	const uint64_t address = get_vk_device()->get_device_address(m_buffer);
	set_address(address);
	m_ref = {reinterpret_cast<uint64_t>(m_buffer), m_size, m_offset, address};
}

VkBufferCreateInfo gfx_vk_buffer_static::get_buffer_create_info() const
{
	gfx_vk_logical_device* device = get_vk_device();
	VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
	info.size = m_size;
	// m_vk_usage_bits holds gfx_buffer_usage bits despite its name, hence the cast and the
	// translation.
	info.usage = static_buffer_usage(device, gfx_buffer_usage(m_vk_usage_bits));
	if (device->has_sparse_bindings())
		info.flags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT;
	GFX_vk_set_buffer_sharing(device, info);
	return info;
}

// Returns the memory to write the contents to. A respecifiable buffer keeps one staging buffer for
// all rounds and goes back to unsignalled, as its contents are about to change; other buffers get
// a new staging buffer on each call.
void* gfx_vk_buffer_static::begin_specify_internal()
{
	if (m_mapped)
		return m_mapped;
	gfx_transfer_coordinator* coordinator = m_device->get_transfer_coordinator();
	GFX_ASSERT_MSG(coordinator, "No transfer coordinator to stage buffer contents");
	if (m_vk_usage_bits & gfx_buffer_usage_respecifiable)
	{
		if (!m_staging)
		{
			m_staging = coordinator->create_transfer_buffer(gfx_buffer_usage(m_vk_usage_bits), gfx_transfer_upload,
				m_size, get_name());
			m_ref = m_staging->fetch_ref();
		}
		unsignal();
	}
	else
	{
		m_staging = coordinator->create_transfer_buffer(gfx_buffer_usage(m_vk_usage_bits), gfx_transfer_upload,
			m_size, get_name());
		m_ref = m_staging->fetch_ref();
	}
	return m_staging->get_data_internal(0);
}

void gfx_vk_buffer_static::end_specify()
{
	if (m_mapped)
	{
		// Makes the writes visible to the device where the memory is not host-coherent.
		m_allocation->flush();
		if (!is_signalled())
			signal();
		return;
	}
	if (m_buffer)
	{
		upload();
		return;
	}
	request_memory(true);
}

void gfx_vk_buffer_static::provide_storage()
{
	if (m_buffer)
	{
		if (!is_signalled())
			signal();
		return;
	}
	request_memory(false);
}

// Creates the buffer first, since its requirements shape the memory request. The new handle
// travels in the callback and m_buffer stays null until the memory is there. The retain() keeps
// this object alive until the release() that ends the callback.
void gfx_vk_buffer_static::request_memory(bool for_upload)
{
	gfx_vk_logical_device* device = get_vk_device();
	const VkBufferCreateInfo info = get_buffer_create_info();
	VkBuffer buffer = VK_NULL_HANDLE;
	GFX_VK_CHECK(vkCreateBuffer(device->get_device(), &info, g_vk_allocation_callbacks, &buffer));
	retain();

	gfx_vk_memory_request request;
	request.fill_requirements(device->get_device(), buffer);
	// Without sparse bindings the whole buffer is bound by one bind_buffer() call, so its memory
	// may not be split into pages.
	request.single_page = for_upload || !device->has_sparse_bindings();
	request.for_buffer = !for_upload;
	request.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT;
	request.usage = m_memory_usage;
	request.pool = m_pool;
	request.track_allocation = true;
	request.callback = [this, buffer, for_upload](gfx_vk_allocation* allocation) {
		m_allocation = allocation;
		m_buffer = buffer;
		gfx_vk_logical_device* device = get_vk_device();
		if (for_upload)
		{
			// The contents still sit in the staging buffer, which the reference names until the
			// upload has landed.
			const gfx_memory_ref staged = m_ref;
			// Overwrites m_ref with the still unfilled buffer when there are no sparse bindings,
			// which is why the staged reference is put back right after.
			bind_memory();
			m_ref = staged;
			device->set_object_name(m_buffer, VK_OBJECT_TYPE_BUFFER, get_name().c_str());
			// Second pass: m_buffer is now set and m_mapped is still null, so this call goes on to
			// upload() instead of asking for memory again.
			end_specify();
		}
		else
		{
			m_mapped = allocation->get_page_count() ? allocation->get_mapped_data() : nullptr;
			bind_memory();
			set_ref_to_buffer();
			register_with_pool();
			device->set_object_name(m_buffer, VK_OBJECT_TYPE_BUFFER, get_name().c_str());
			if (!is_signalled())
				signal();
		}
		release();
	};
	device->get_vk_memory_controller()->allocate_memory(std::move(request));
}

void gfx_vk_buffer_static::upload()
{
	// Nothing was specified (end without begin): there is nothing to copy, and copying the
	// buffer onto itself would be invalid.
	if (!m_staging)
	{
		set_ref_to_buffer();
		register_with_pool();
		if (!is_signalled())
			signal();
		return;
	}
	// Keeps this object alive until the continuation has run. In request_memory() it is taken
	// before that function's own reference is released.
	retain();
	const gfx_memory_ref source = m_staging->fetch_ref();
	const gfx_memory_ref destination{reinterpret_cast<uint64_t>(m_buffer), m_size, m_offset, 0};
	m_device->get_transfer_coordinator()->encode_transfers(gfx_transfer_execution_transfer_queue,
		[this, source, destination](gfx_transfer_encoder* encoder) {
			encoder->add_dependency(this);
			encoder->copy_buffer(source, destination, m_size);
			encoder->add_continuation(UTL_make_continuation(ctx_main_runloop, [this] {
				// The reference moves to the final buffer before the staging buffer is dropped and
				// before the signal, so whoever waits for the signal finds m_ref naming the
				// uploaded contents.
				set_ref_to_buffer();
				if (!(m_vk_usage_bits & gfx_buffer_usage_respecifiable))
					m_staging.reset();
				register_with_pool();
				if (!is_signalled())
					signal();
				release();
			}));
		});
}

// Without sparse bindings the memory is bound on return. Otherwise the binds are handed to the
// queues, and finish_sparse_binds() fills in the address later.
void gfx_vk_buffer_static::bind_memory()
{
	gfx_vk_logical_device* device = get_vk_device();
	if (!device->has_sparse_bindings())
	{
		GFX_VK_CHECK(m_allocation->bind_buffer(m_buffer));
		set_ref_to_buffer();
		return;
	}
	const std::vector<VkSparseMemoryBind> binds = m_allocation->sparse_binds();
	VkSparseBufferMemoryBindInfo info{};
	info.buffer = m_buffer;
	info.bindCount = uint32_t(binds.size());
	info.pBinds = binds.data();
	retain();
	// The group completes once each queue has reported its binds done, so finish_sparse_binds()
	// runs once and releases the reference taken above.
	auto group = UTL_continuation_group::create();
	for (gfx_vk_queue* queue : device->get_queue_per_family())
	{
		queue->bind_sparse(this, info);
		queue->add_sparse_completion(UTL_continuation(group));
	}
	group->add_continuation(UTL_make_continuation(ctx_inline, [this] { finish_sparse_binds(); }));
}

void gfx_vk_buffer_static::finish_sparse_binds()
{
	// Only the address: a staged buffer's reference names the staging buffer until the upload
	// has landed, which may be after the binds.
	const uint64_t address = get_vk_device()->get_device_address(m_buffer);
	m_ref.address = address;
	set_address(address);
	release();
}

// Repeated calls register just once. If the device has no pool yet, m_registered stays false and a
// later call tries again.
void gfx_vk_buffer_static::register_with_pool()
{
	if (m_registered || !m_poolable)
		return;
	if (gfx_vk_resource_pool* pool = get_vk_device()->get_resource_pool())
	{
		pool->register_buffer(this);
		m_registered = true;
	}
}

// A registered buffer is passed to the pool and false stops the deletion for now. Clearing
// m_registered first means that the next call, if the base class agrees, returns true and lets the
// deletion go ahead.
bool gfx_vk_buffer_static::will_delete()
{
	if (!gfx_buffer_static::will_delete())
		return false;
	if (m_registered)
	{
		m_registered = false;
		get_vk_device()->get_resource_pool()->register_buffer_for_deletion(this);
		return false;
	}
	return true;
}

void gfx_vk_buffer_static::fill_defragmenter(gfx_vk_memory_defragmenter* defragmenter)
{
	// A mapped buffer's pointer or a buffer placed in another's memory cannot follow a move.
	if (!m_owns_storage || m_mapped || m_offset != 0 || !m_buffer)
		return;
	defragmenter->add_buffer(this);
	defragmenter->add_resource(this);
}

// Swaps in another VkBuffer and keeps the size and offset of the reference. The previous handle is
// not destroyed here.
void gfx_vk_buffer_static::update_buffer(VkBuffer buffer)
{
	m_buffer = buffer;
	const uint64_t address = get_vk_device()->get_device_address(buffer);
	m_ref = {reinterpret_cast<uint64_t>(buffer), m_ref.size, m_ref.offset, address};
	set_address(address);
	get_vk_device()->set_object_name(m_buffer, VK_OBJECT_TYPE_BUFFER, get_name().c_str());
}

// Redirects only the reference and the address. m_buffer and m_allocation stay as they are and
// remain what the destructor lets go.
void gfx_vk_buffer_static::set_buffer(VkBuffer buffer, uint64_t size, uint64_t offset)
{
	const uint64_t address = get_vk_device()->get_device_address(buffer);
	m_ref = {reinterpret_cast<uint64_t>(buffer), size, offset, address};
	set_address(address);
}

// ---------------------------------------------------------------------------------------------
// Aliasing buffers

gfx_vk_aliasing_buffer_static::gfx_vk_aliasing_buffer_static(gfx_vk_logical_device* device, std::string_view name,
	gfx_memory_resource* parent, uint64_t size, gfx_buffer_usage usage, VkDeviceMemory memory, uint64_t offset)
	: gfx_buffer_static(device, name, parent, gfx_memory_region_device, usage, size)
{
	const VkBufferCreateInfo info = GFX_vk_placed_buffer_create_info(device, size, usage);
	GFX_VK_CHECK(vkCreateBuffer(device->get_device(), &info, g_vk_allocation_callbacks, &m_buffer));
	GFX_VK_CHECK(vkBindBufferMemory(device->get_device(), m_buffer, memory, offset));
	const uint64_t address = device->get_device_address(m_buffer);
	set_address(address);
	// The offset is 0 because the placement is already part of the bind: with a memory offset of
	// 4096, byte 0 of this buffer is byte 4096 of the memory.
	m_ref = {reinterpret_cast<uint64_t>(m_buffer), size, 0, address};
}

gfx_vk_aliasing_buffer_static::~gfx_vk_aliasing_buffer_static()
{
	// The memory belongs to the aliasing storage; only the buffer goes, once the GPU is done.
	GFX_vk_destroy_buffer_after_idle(static_cast<gfx_vk_logical_device*>(m_device), m_buffer, nullptr);
}

void* gfx_vk_aliasing_buffer_static::begin_specify_internal()
{
	GFX_ABORT("begin_specify() can't be called on an aliased buffer");
}

void gfx_vk_aliasing_buffer_static::end_specify() { GFX_ABORT("end_specify() can't be called on an aliased buffer"); }

void gfx_vk_aliasing_buffer_static::provide_storage()
{
	GFX_ABORT("provide_storage() can't be called on an aliased buffer");
}

// ---------------------------------------------------------------------------------------------
// Readback buffers

gfx_vk_readback_buffer::gfx_vk_readback_buffer(gfx_vk_logical_device* device, std::string_view name, uint64_t size,
	gfx_buffer_usage usage)
	: gfx_readback_buffer(device, name, nullptr), m_size(size)
{
	set_size(size);
	// Both choices are host memory and neither is VMA_MEMORY_USAGE_GPU_ONLY, so the inner buffer
	// gets its storage within its own constructor.
	const uint32_t memory_usage = usage ? VMA_MEMORY_USAGE_GPU_TO_CPU : VMA_MEMORY_USAGE_CPU_ONLY;
	m_inner = new gfx_vk_buffer_static(device, name, this, size, usage, memory_usage, 1);
	// The inner buffer already has its VkBuffer, so this only signals it.
	m_inner->provide_storage();
}

gfx_vk_readback_buffer::~gfx_vk_readback_buffer()
{
	if (m_inner)
		m_inner->release();
}

gfx_memory_ref gfx_vk_readback_buffer::fetch_ref() { return m_inner->fetch_ref(); }

const void* gfx_vk_readback_buffer::get_ptr_internal()
{
	// Host-cached memory may need the GPU's writes pulled in.
	gfx_vk_allocation* allocation = m_inner->get_allocation();
	// Null offsets and sizes make VMA invalidate each allocation in full.
	if (allocation && allocation->get_page_count())
		vmaInvalidateAllocations(allocation->m_allocator, uint32_t(allocation->m_allocations.size()),
			allocation->m_allocations.data(), nullptr, nullptr);
	return m_inner->get_mapped();
}

void gfx_vk_readback_buffer::readback_buffer(gfx_command_buffer* cb, gfx_buffer* source, uint64_t source_offset,
	UTL_continuation&& done)
{
	auto* vk_cb = static_cast<gfx_vk_command_buffer*>(cb);
	const gfx_memory_ref ref = source->fetch_ref();
	VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
	barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
	barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
	vk_cb->encode_pipeline_barrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, barrier);
	// The copy is recorded straight into the Vulkan command buffer, so the barrier has to be
	// written there before it.
	vk_cb->flush_barriers();
	const gfx_memory_ref inner = m_inner->fetch_ref();
	VkBufferCopy region{};
	// Both offsets count: a source placed at 256 in its VkBuffer and read from source_offset 64 is
	// copied from byte 320. The copy takes m_size bytes, so the source must hold that many from
	// source_offset on.
	region.srcOffset = ref.offset + source_offset;
	region.dstOffset = inner.offset;
	region.size = m_size;
	vkCmdCopyBuffer(vk_cb->get_command_buffer(), reinterpret_cast<VkBuffer>(ref.buffer),
		reinterpret_cast<VkBuffer>(inner.buffer), 1, &region);
	// The command buffer's own continuable signals at submission; the GPU is done with its generation.
	cb->get_queue()->add_generation_callback(cb->get_generation(), std::move(done));
}
