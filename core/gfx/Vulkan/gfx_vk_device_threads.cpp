// The device's per-thread records, its frame marks, idle waits and the per-thread factory slots
// (streaming allocators, command buffers and the command-buffer stack).
#include <algorithm>
#include <ctime>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_buffer_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"
#include "core/gfx/Vulkan/gfx_vk_event.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_per_thread_data.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_immediate.h"
#include "core/types/UTL_thread.h"
#include "core/types/ytim_state.h"

// Gives each thread its own record of command pools, streaming allocators and pushed command
// buffers, found through a thread-local key and owned by the device's list under a spin lock.
// Factories that need a pool or an allocator take it from the calling thread's record and make it
// on first use. The end of a frame marks the caller's own allocators at once and leaves the other
// records a pending mark, which their threads settle at their next allocator request. The idle
// wait alternates between flushing transfers and delivering completions until no work is left.
gfx_vk_per_thread_data::gfx_vk_per_thread_data(gfx_vk_logical_device* device,
	const std::vector<gfx_vk_command_pool*>& pools)
	: m_command_pools(pools), m_device(device)
{
	m_command_buffer_stack.reserve(8);
}

gfx_vk_per_thread_data::~gfx_vk_per_thread_data()
{
	// The stack owns one reference per entry, taken by push_command_buffer. Buffers that are still
	// pushed when the record goes away give theirs back here.
	for (gfx_command_buffer* cb : m_command_buffer_stack)
		cb->release();
	m_command_buffer_stack.clear();
	m_device_allocators.clear();
	m_host_allocators.clear();
}

void gfx_vk_per_thread_data::mark_frame()
{
	for (auto& a : m_host_allocators)
		a->mark_end_of_frame();
	for (auto& a : m_device_allocators)
		a->mark_end_of_frame();
}

// Runs on the record's own thread, from thread_allocator. The exchange reads and clears the count
// in one step, so a frame end deferred just afterwards stays counted for the next request instead
// of being lost.
void gfx_vk_per_thread_data::catch_up_frames()
{
	// One pass covers any number of missed frame ends: chunks are judged by queue generations.
	if (m_pending_frames.exchange(0, std::memory_order_acq_rel) != 0)
		mark_frame();
}

// An allocator fits when its usage holds every requested bit, and the first such one wins. One
// made for vertex and index serves a request for index alone, but one made for vertex does not
// serve vertex and index together. Null tells thread_allocator to make a new one.
gfx_buffer_allocator* gfx_vk_per_thread_data::find_allocator(bool device_local, gfx_buffer_usage usage) const
{
	for (const auto& a : device_local ? m_device_allocators : m_host_allocators)
		if ((a->get_usage() & usage) == usage)
			return a.get();
	return nullptr;
}

gfx_buffer_allocator* gfx_vk_per_thread_data::add_allocator(bool device_local,
	gfx_object_handle<gfx_buffer_allocator>&& allocator)
{
	// The record keeps the owning handle and the caller gets a bare pointer. Growth of the list
	// moves handles, not allocators, so the pointer stays good until the record is destroyed.
	auto& list = device_local ? m_device_allocators : m_host_allocators;
	list.push_back(std::move(allocator));
	return list.back().get();
}

// Null for a thread that has not entered or has already left. Code that needs a record goes
// through entered_record instead.
gfx_vk_per_thread_data* gfx_vk_logical_device::get_thread_data() const
{
	return static_cast<gfx_vk_per_thread_data*>(UTL_tls_get(m_thread_key));
}

size_t gfx_vk_logical_device::get_thread_record_count()
{
	UTL_spin_locker lock(m_thread_lock);
	return m_thread_data.size();
}

void gfx_vk_logical_device::enter_thread()
{
	UTL_spin_locker lock(m_thread_lock);
	// One pool slot per queue family, all null until get_thread_command_pool fills the one it
	// needs.
	const size_t families = m_physical->get_queue_families().size();
	auto record = std::make_unique<gfx_vk_per_thread_data>(this, std::vector<gfx_vk_command_pool*>(families, nullptr));
	// The key gets the bare pointer before the unique_ptr moves into the list. The move leaves the
	// record at the same address, so the key and the list refer to one object.
	UTL_tls_set(m_thread_key, record.get());
	m_thread_data.push_back(std::move(record));
	gfx_logical_device::enter_thread();
}

// Destroys the caller's record together with its allocators and whatever is left on its
// command-buffer stack. The key is cleared before the erase, so get_thread_data cannot return a
// destroyed record. A thread without a record erases nothing, but the base class still hears of
// the exit.
void gfx_vk_logical_device::exit_thread()
{
	UTL_spin_locker lock(m_thread_lock);
	gfx_vk_per_thread_data* record = get_thread_data();
	UTL_tls_set(m_thread_key, nullptr);
	auto it = std::find_if(m_thread_data.begin(), m_thread_data.end(),
		[&](const std::unique_ptr<gfx_vk_per_thread_data>& r) { return r.get() == record; });
	if (record && it != m_thread_data.end())
		m_thread_data.erase(it);
	gfx_logical_device::exit_thread();
}

void gfx_vk_logical_device::come_to_life()
{
	// Comes first so that the starting thread already has its record if a later step asks for a
	// pool or an allocator.
	enter_thread();
	GFX_immediate_mode_init();
	// A second start keeps the coordinator: a new one would strand, never submitted, the
	// transfers already encoded on the first (the "Empty" buffer below is simply replaced).
	if (!m_transfer_coordinator)
		m_transfer_coordinator = new gfx_vk_transfer_coordinator(this, m_generic_queue, m_vk_transfer_queue);
	// No storage provider is involved for this small buffer, so its memory is requested directly
	// right after it is made.
	m_empty_buffer = gfx_object_handle<gfx_buffer_static>::adopt(new gfx_vk_buffer_static(this, "Empty", nullptr, 256,
		gfx_buffer_usage_vertex | gfx_buffer_usage_index | gfx_buffer_usage_storage, 1, gfx_memory_pool(2)));
	m_empty_buffer->provide_storage();
	// The depth probes' shared resolve pass and shader must exist, once per device, before any
	// probe resolves, and no other start step makes them: this is the device's last one.
	gfx_vk_depth_probe_init(this);
	m_has_come_to_life = true;
}

// Each queue flushes under its own lock. Without sparse bindings no lock is taken at all.
void gfx_vk_logical_device::flush_sparse_binds()
{
	if (!has_sparse_bindings())
		return;
	for (gfx_vk_queue* q : m_all_queues)
		q->perform_locked([q] { q->flush_sparse_binds(); });
}

void gfx_vk_logical_device::mark_start_of_frame(gfx_frame_capture* capture)
{
	// Finished command buffers are completed before the pool's clean-up, the same order
	// flush_async_work uses. The other way round, whatever a completion hands back would have to
	// wait for a later clean-up.
	for (gfx_vk_queue* q : m_all_queues)
		q->complete_inflight_buffers();
	flush_sparse_binds();
	if (m_resource_pool)
	{
		m_resource_pool->clean_up();
		m_resource_pool->update_generation(0);
	}
	// The managed buffers were paged by the resource pool's generation update above, before the
	// memory controller's budget work.
	if (m_memory_controller)
		m_memory_controller->do_per_frame_work();
	gfx_logical_device::mark_start_of_frame(capture);
}

namespace {

// Microseconds from a clock that does not follow changes of the wall time, so the difference of
// two readings is not negative. 2 s and 5000999 ns give 2005000, the rest being cut off. A failed
// read gives 0.
int64_t monotonic_usec()
{
	timespec ts{};
	if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
		return 0;
	return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

void gfx_vk_logical_device::mark_end_of_frame()
{
	const int64_t before = monotonic_usec();
	if (m_presentation_queue)
		m_presentation_queue->perform_presentations();
	// The time spent presenting is added to the running total in seconds: 2500 microseconds add
	// 0.0025. As int32_t the span holds a little over 35 minutes.
	const int32_t spent = int32_t(monotonic_usec() - before);
	ytim_clock().gpu_wait_total += double(float(spent) / 1000000.0f);

	// Other threads may be streaming right now: their allocators are marked by their owners at
	// the next allocator request, never from here.
	{
		// Held over the whole walk, because enter_thread and exit_thread change the list from
		// other threads. If the caller has no record, own is null and every record is deferred.
		UTL_spin_locker lock(m_thread_lock);
		gfx_vk_per_thread_data* own = get_thread_data();
		for (auto& record : m_thread_data)
		{
			if (record.get() == own)
				record->mark_frame();
			else
				record->defer_frame();
		}
	}
	gfx_logical_device::mark_end_of_frame();
}

// Moves pending work along without asking a queue or the device to go idle, as wait_idle does.
// Transfers are flushed first, then finished buffers are completed, and the pool is cleaned last.
void gfx_vk_logical_device::flush_async_work()
{
	if (m_transfer_coordinator)
		m_transfer_coordinator->flush();
	for (gfx_vk_queue* q : m_all_queues)
		q->complete_inflight_buffers();
	if (m_resource_pool)
		m_resource_pool->clean_up();
}

// Checks the coordinator as well as the queues, since it may hold transfers that no queue is
// executing yet. The answer is momentary: nothing here keeps another thread from submitting right
// after it. Work that needs the device to stay idle belongs in the function given to wait_idle.
bool gfx_vk_logical_device::is_idle() const
{
	if (m_transfer_coordinator && m_transfer_coordinator->has_work())
		return false;
	for (gfx_vk_queue* q : m_all_queues)
		if (q->has_executing_buffers())
			return false;
	return true;
}

void gfx_vk_logical_device::wait_idle() { wait_idle([] {}); }

// Runs fn while the device is idle and all queues are locked, so no submission can slip in through
// them. Completions gathered in the token are delivered only after the queues are unlocked,
// because they may encode or submit more work.
void gfx_vk_logical_device::wait_idle(std::function<void()>&& fn)
{
	// Sent before the first wait, so that the wait covers the binds too.
	flush_sparse_binds();
	for (gfx_vk_queue* q : m_all_queues)
		q->wait_idle();
	gfx_vk_completion_token token;
	// Completions may encode further transfers: pass until one ends with nothing left, and leave
	// with every queue still locked.
	for (;;)
	{
		if (m_transfer_coordinator)
			m_transfer_coordinator->flush();
		for (gfx_vk_queue* q : m_all_queues)
			q->wait_idle_and_lock(token);
		// Asked while the queues are locked, so that leaving the loop keeps them so. With one
		// transfer pending, the first pass flushes it and waits, but it still counts as work until
		// retire_generations has run. If its completion encodes nothing new, the second pass finds
		// no work and stops.
		if (!m_transfer_coordinator || !m_transfer_coordinator->has_work())
			break;
		for (gfx_vk_queue* q : m_all_queues)
			q->unlock();
		token.commit();
		retire_generations();
	}
	// Vulkan wants no other thread to use any of the device's queues during this call, which the
	// locks held since the loop ensure.
	GFX_VK_CHECK(vkDeviceWaitIdle(m_device));
	if (m_resource_pool)
		m_resource_pool->clean_up();
	fn();
	for (gfx_vk_queue* q : m_all_queues)
		q->unlock();
	// The last pass left the loop before its own commit, so its completions are delivered here,
	// after the unlock.
	token.commit();
	retire_generations();
}

// A command buffer's own continuable signals its submission, so work that waits for the GPU
// (transfer encoders, textures) waits on the queue's generation callbacks: a commit delivers
// completions only with this retirement after it. Without it the idle wait's loop would never
// see the transfer pipes' work counted done.
void gfx_vk_logical_device::retire_generations()
{
	// The qualified name runs the base class's version, even where gfx_vk_queue has one of its
	// own.
	for (gfx_vk_queue* q : m_all_queues)
		q->gfx_queue::complete_inflight_buffers();
}

// ---- per-thread factory slots ----

uint64_t gfx_vk_logical_device::get_alignment_for_buffer_usage(gfx_buffer_usage usage) const
{
	const VkPhysicalDeviceLimits& limits = m_physical->m_properties.limits;
	// Vulkan's offset alignments are powers of two, so rounding up to each in turn gives a value
	// that suits all of them. A constant buffer needing 64 that is also a storage buffer needing
	// 16 stays at 64; with 16 and 64 it becomes 64. A requirement of 0 leaves the value alone
	// instead of dividing by zero.
	auto round_up = [](uint64_t v, uint64_t m) { return m ? (v + m - 1) / m * m : v; };
	uint64_t alignment = (usage & gfx_buffer_usage_constant) ? limits.minUniformBufferOffsetAlignment : 1;
	if (usage & gfx_buffer_usage_vertex)
		alignment = round_up(alignment, 4);
	if (usage & gfx_buffer_usage_index)
		alignment = round_up(alignment, 4);
	if (usage & gfx_buffer_usage_storage)
		alignment = round_up(alignment, limits.minStorageBufferOffsetAlignment);
	if (usage & gfx_buffer_usage_indirect)
		alignment = round_up(alignment, 4);
	if (usage & gfx_buffer_usage_descriptor)
		alignment = round_up(alignment, m_physical->m_descriptor_buffer_properties.descriptorBufferOffsetAlignment);
	return alignment;
}

namespace {

// A thread that records without having been entered has no record to take its pools and
// allocators from (a null record would be read); it is entered now.
gfx_vk_per_thread_data* entered_record(gfx_vk_logical_device* device)
{
	gfx_vk_per_thread_data* record = device->get_thread_data();
	if (!record)
	{
		device->enter_thread();
		record = device->get_thread_data();
	}
	return record;
}

}  // namespace

// Works only on the calling thread's record, so the allocator lists need no lock. Missed frame
// ends are settled before the lookup, so that an existing allocator is up to date when it is
// handed out. A new one gets just the requested usage; a later request for more bits makes
// another.
static gfx_buffer_allocator* thread_allocator(gfx_vk_logical_device* device, bool device_local,
	gfx_buffer_usage usage)
{
	gfx_vk_per_thread_data* record = entered_record(device);
	record->catch_up_frames();
	if (gfx_buffer_allocator* found = record->find_allocator(device_local, usage))
		return found;
	return record->add_allocator(device_local,
		gfx_object_handle<gfx_buffer_allocator>::adopt(new gfx_vk_buffer_allocator(device, usage, device_local, 0)));
}

gfx_buffer_allocator* gfx_vk_logical_device::get_host_buffer_allocator(gfx_buffer_usage usage)
{
	return thread_allocator(this, false, usage);
}

gfx_buffer_allocator* gfx_vk_logical_device::get_device_buffer_allocator(gfx_buffer_usage usage)
{
	return thread_allocator(this, true, usage);
}

// Vulkan forbids using a command pool from two threads at once, hence one per thread and queue
// family. Queues of the same family share the pool, and size_value counts only on the call that
// creates it.
gfx_vk_command_pool* gfx_vk_logical_device::get_thread_command_pool(gfx_vk_queue* queue, uint32_t size_value)
{
	gfx_vk_per_thread_data* record = entered_record(this);
	const uint32_t family = queue->get_queue_family_index();
	if (family >= record->m_command_pools.size())
		record->m_command_pools.resize(family + 1, nullptr);
	// This reference is taken after the resize, which may move the slots.
	gfx_vk_command_pool*& pool = record->m_command_pools[family];
	if (!pool)
		pool = queue->create_command_pool(size_value, false);
	return pool;
}

// The graphics bit wins in any combination, while the other two types must match exactly. Transfer
// combined with async compute therefore ends at the generic queue.
gfx_vk_queue* gfx_vk_logical_device::get_queue_for_type(uint32_t type) const
{
	if (type & gfx_queue_type_graphics)
		return m_generic_queue;
	if (type == gfx_queue_type_transfer)
		return m_vk_transfer_queue;
	if (type == gfx_queue_type_async_compute && m_vk_async_compute_queue)
		return m_vk_async_compute_queue;
	// Nothing else is asked for; the generic queue can do anything.
	return m_generic_queue;
}

gfx_object_handle<gfx_command_buffer> gfx_vk_logical_device::create_command_buffer(uint32_t type, std::string_view name)
{
	gfx_vk_queue* queue = get_queue_for_type(type);
	// The smaller value is used only when transfers have a queue of their own. If both pointers
	// name the same queue, its pool also serves graphics work and gets the larger one.
	const uint32_t size_value = queue == m_vk_transfer_queue && queue != m_generic_queue ? 30 : 195;
	return gfx_object_handle<gfx_command_buffer>::adopt(
		new gfx_vk_command_buffer(get_thread_command_pool(queue, size_value), name));
}

gfx_object_handle<gfx_command_buffer> gfx_vk_logical_device::create_command_buffer(gfx_vk_queue* queue,
	std::string_view name)
{
	return gfx_object_handle<gfx_command_buffer>::adopt(
		new gfx_vk_command_buffer(get_thread_command_pool(queue, 30), name));
}

// The stack takes its own reference, so the caller may drop its handle while the buffer is pushed.
// Each push needs a pop on the same thread, as the stack belongs to the thread's record.
void gfx_vk_logical_device::push_command_buffer(gfx_command_buffer* cb)
{
	gfx_vk_per_thread_data* record = entered_record(this);
	cb->retain();
	record->m_command_buffer_stack.push_back(cb);
}

void gfx_vk_logical_device::pop_command_buffer()
{
	gfx_vk_per_thread_data* record = entered_record(this);
	GFX_ASSERT(!record->m_command_buffer_stack.empty());
	// The entry leaves the stack before its reference is dropped, since the release may destroy
	// the buffer.
	gfx_command_buffer* cb = record->m_command_buffer_stack.back();
	record->m_command_buffer_stack.pop_back();
	cb->release();
}

// Only looks: a thread that has not entered gets null and no record is made for it.
gfx_command_buffer* gfx_vk_logical_device::get_active_command_buffer()
{
	gfx_vk_per_thread_data* record = get_thread_data();
	return record && !record->m_command_buffer_stack.empty() ? record->m_command_buffer_stack.back() : nullptr;
}

gfx_object_handle<gfx_event> gfx_vk_logical_device::create_event(std::string_view name)
{
	return gfx_object_handle<gfx_event>::adopt(new gfx_vk_event(this, name));
}

gfx_object_handle<gfx_timeline_semaphore> gfx_vk_logical_device::create_timeline_semaphore(std::string_view name)
{
	return gfx_object_handle<gfx_timeline_semaphore>::adopt(new gfx_vk_timeline_semaphore(this, name));
}

gfx_object_handle<gfx_readback_buffer> gfx_vk_logical_device::create_readback_buffer(uint64_t size,
	gfx_buffer_usage usage, std::string_view name)
{
	return gfx_object_handle<gfx_readback_buffer>::adopt(new gfx_vk_readback_buffer(this, name, size, usage));
}

// ---- textures, framebuffers and attachments ----

gfx_object_handle<gfx_texture> gfx_vk_logical_device::create_texture_with_desc(const gfx_texture_desc& desc,
	const gfx_sampler_desc& sampler_desc, const std::string_view& name, gfx_storage_provider* provider, bool flag)
{
	auto texture = gfx_object_handle<gfx_texture>::adopt(new gfx_vk_texture(this, name, nullptr, desc, sampler_desc));
	// Without a provider, nothing here arranges memory for the texture.
	if (provider)
		provider->add_texture(texture.get(), flag);
	return texture;
}

gfx_object_handle<gfx_framebuffer> gfx_vk_logical_device::create_framebuffer(const gfx_framebuffer_desc& desc,
	gfx_storage_provider* provider, std::string_view name)
{
	// Unlike a texture, a framebuffer must come with a provider.
	GFX_ASSERT(provider);
	auto framebuffer = gfx_object_handle<gfx_framebuffer>::adopt(new gfx_vk_framebuffer(this, name, desc));
	provider->add_framebuffer(framebuffer.get());
	return framebuffer;
}

gfx_object_handle<gfx_framebuffer_attachment> gfx_vk_logical_device::create_framebuffer_attachment(
	const gfx_texture_desc& desc, std::string_view name)
{
	// Gets a default sampler description and no build_sampler call; the overload that takes a
	// sampler description makes that call.
	return gfx_object_handle<gfx_framebuffer_attachment>::adopt(
		new gfx_vk_image_attachment(this, name, VK_IMAGE_LAYOUT_UNDEFINED, desc, gfx_sampler_desc{}));
}

gfx_object_handle<gfx_framebuffer_attachment> gfx_vk_logical_device::create_framebuffer_attachment(
	const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc, std::string_view name)
{
	auto* attachment = new gfx_vk_image_attachment(this, name, VK_IMAGE_LAYOUT_UNDEFINED, desc, sampler_desc);
	attachment->build_sampler(sampler_desc);
	return gfx_object_handle<gfx_framebuffer_attachment>::adopt(attachment);
}
