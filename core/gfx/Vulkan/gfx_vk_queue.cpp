/*
 * Submits command buffers, sparse memory binds and presentations to one VkQueue and tracks by
 * fence what is still in flight. Sparse binds collect in a batch that is flushed ahead of the next
 * submission, and two timeline semaphores order the flush and that submission on the GPU.
 * Completion has two stages: under m_lock the finished entries move into a token, and after the
 * lock is released the token's commit signals fences and finishes command buffers. The spin lock
 * m_lock guards access to the VkQueue and the in-flight and fence lists, and methods that expect
 * it held by the caller must not be entered without it.
 */
#include "core/gfx/Vulkan/gfx_vk_queue.h"

#include <algorithm>
#include <utility>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_fence.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/gfx_assert.h"
#include "core/types/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/log.h"

namespace {

const VkTimelineSemaphoreSubmitInfo* find_timeline_info(const void* chain)
{
	// Every structure in a pNext chain begins with sType and pNext, so the chain can be walked
	// without knowing its types. An empty chain gives null.
	for (auto* s = static_cast<const VkBaseInStructure*>(chain); s; s = s->pNext)
		if (s->sType == VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO)
			return reinterpret_cast<const VkTimelineSemaphoreSubmitInfo*>(s);
	return nullptr;
}

}  // namespace

// Runs without the queue lock: the fence continuation set in flush_sparse_binds takes that lock
// and, with no thread pool, is made to run inline. Each release here drops the reference the token
// took over or added when the entry was collected.
void gfx_vk_completion_token::commit()
{
	if (!m_fences.empty())
	{
		gfx_vk_fence::signal_and_reset_fences(m_device, m_fences);
		for (gfx_vk_fence* f : m_fences)
			f->release();
		m_fences.clear();
	}
	// The list is emptied before any buffer is finished, so the token holds nothing that is
	// already being completed.
	std::vector<gfx_vk_command_buffer*> buffers;
	buffers.swap(m_command_buffers);
	for (gfx_vk_command_buffer* cb : buffers)
	{
		cb->finish_execution();
		cb->release();
	}
}

// Adds one wait on the sparse semaphore and one signal of the graphics semaphore to a caller's
// submission. The result points into out, including at out.timeline, so out must stay alive and in
// place until the submit call returns.
void GFX_vk_merge_sparse_submit(const VkSubmitInfo& info, VkSemaphore graphics, uint64_t graphics_value,
	VkSemaphore sparse, uint64_t sparse_value, gfx_vk_merged_submit& out)
{
	out.submit = info;
	const VkTimelineSemaphoreSubmitInfo* found = find_timeline_info(info.pNext);
	out.signal_semaphores.assign(info.pSignalSemaphores, info.pSignalSemaphores + info.signalSemaphoreCount);
	// Value arrays must match the semaphore counts once a timeline structure is present. Binary
	// semaphores ignore their value, so 0 fills the gaps: two plain signals end up with the values
	// {0, 0, graphics_value}.
	out.signal_values.assign(info.signalSemaphoreCount, 0);
	out.wait_semaphores.assign(info.pWaitSemaphores, info.pWaitSemaphores + info.waitSemaphoreCount);
	out.wait_stages.assign(info.pWaitDstStageMask, info.pWaitDstStageMask + info.waitSemaphoreCount);
	out.wait_values.assign(info.waitSemaphoreCount, 0);
	if (found)
	{
		for (uint32_t i = 0; i < found->signalSemaphoreValueCount && i < info.signalSemaphoreCount; ++i)
			out.signal_values[i] = found->pSignalSemaphoreValues[i];
		for (uint32_t i = 0; i < found->waitSemaphoreValueCount && i < info.waitSemaphoreCount; ++i)
			out.wait_values[i] = found->pWaitSemaphoreValues[i];
	}
	out.signal_semaphores.push_back(graphics);
	out.signal_values.push_back(graphics_value);
	out.wait_semaphores.push_back(sparse);
	// The whole submission is held back, as any stage might touch memory that is being bound.
	out.wait_stages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
	out.wait_values.push_back(sparse_value);

	// A caller's timeline structure is filled in place, wherever it sits in the chain (a chain may
	// hold only one); without one, ours goes to the front.
	VkTimelineSemaphoreSubmitInfo* filled = &out.timeline;
	// The caller's structure is then left pointing into out, so it must not be used again after
	// out is gone.
	if (found)
		filled = const_cast<VkTimelineSemaphoreSubmitInfo*>(found);
	else
	{
		out.timeline = VkTimelineSemaphoreSubmitInfo{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
		out.timeline.pNext = info.pNext;
		out.submit.pNext = &out.timeline;
	}
	// Pointers are taken only now that the last element has been pushed, because a growing vector
	// moves its storage.
	filled->waitSemaphoreValueCount = uint32_t(out.wait_values.size());
	filled->pWaitSemaphoreValues = out.wait_values.data();
	filled->signalSemaphoreValueCount = uint32_t(out.signal_values.size());
	filled->pSignalSemaphoreValues = out.signal_values.data();
	out.submit.waitSemaphoreCount = uint32_t(out.wait_semaphores.size());
	out.submit.pWaitSemaphores = out.wait_semaphores.data();
	out.submit.pWaitDstStageMask = out.wait_stages.data();
	out.submit.signalSemaphoreCount = uint32_t(out.signal_semaphores.size());
	out.submit.pSignalSemaphores = out.signal_semaphores.data();
}

bool gfx_vk_sparse_batch::needs_flush_before(gfx_object* object) const
{
	// An object already in the batch forces a flush, which also keeps references paired: add
	// retains on each call, while the set holds an object once. The count is tested before adding,
	// so 19 held binds plus 8 new ones still make one batch of 27.
	return m_objects.count(object) != 0 || m_memory_binds.size() >= 20;
}

void gfx_vk_sparse_batch::add(gfx_object* object, const VkSparseBufferMemoryBindInfo& info)
{
	// This reference keeps the object alive until the binds have executed; flush_sparse_binds
	// arranges the release.
	object->retain();
	VkSparseBufferMemoryBindInfo copy = info;
	// Until the flush the bind pointer holds the index of the first memory bind.
	copy.pBinds = reinterpret_cast<const VkSparseMemoryBind*>(uintptr_t(m_memory_binds.size()));
	// The caller's binds are copied, so its array need not outlive the call. The index is needed
	// because this insert may move the storage: with 5 binds already held, the stored value is 5
	// and resolve turns it into data() + 5.
	m_memory_binds.insert(m_memory_binds.end(), info.pBinds, info.pBinds + info.bindCount);
	m_buffer_binds.push_back(copy);
	m_objects.insert(object);
	m_binds_pending = true;
}

void gfx_vk_sparse_batch::add(gfx_object* object, const VkSparseImageOpaqueMemoryBindInfo& info)
{
	object->retain();
	VkSparseImageOpaqueMemoryBindInfo copy = info;
	// An index in place of a pointer, as in the buffer overload; both kinds share m_memory_binds.
	copy.pBinds = reinterpret_cast<const VkSparseMemoryBind*>(uintptr_t(m_memory_binds.size()));
	m_memory_binds.insert(m_memory_binds.end(), info.pBinds, info.pBinds + info.bindCount);
	m_image_binds.push_back(copy);
	m_objects.insert(object);
	m_binds_pending = true;
}

// Turns the stored indices into real pointers. It may run once per batch, since a second pass
// would treat pointers as indices, and nothing may be added before the submission, as that could
// move the arrays info refers to.
void gfx_vk_sparse_batch::resolve(VkBindSparseInfo& info)
{
	for (auto& b : m_buffer_binds)
		b.pBinds = m_memory_binds.data() + reinterpret_cast<uintptr_t>(b.pBinds);
	for (auto& b : m_image_binds)
		b.pBinds = m_memory_binds.data() + reinterpret_cast<uintptr_t>(b.pBinds);
	info.bufferBindCount = uint32_t(m_buffer_binds.size());
	info.pBufferBinds = m_buffer_binds.data();
	info.imageOpaqueBindCount = uint32_t(m_image_binds.size());
	info.pImageOpaqueBinds = m_image_binds.data();
	info.imageBindCount = 0;
	info.pImageBinds = nullptr;
}

// Empties the batch and hands over its objects still retained; the caller has to release them once
// the GPU has finished with the binds.
std::unordered_set<gfx_object*> gfx_vk_sparse_batch::clear()
{
	m_memory_binds.clear();
	m_buffer_binds.clear();
	m_image_binds.clear();
	m_binds_pending = false;
	std::unordered_set<gfx_object*> objects;
	objects.swap(m_objects);
	return objects;
}

gfx_vk_queue::gfx_vk_queue(gfx_vk_logical_device* device, const gfx_vk_queue_descriptor& descriptor)
	: gfx_queue(descriptor.queue_class), m_device(device), m_descriptor(descriptor)
{
}

gfx_vk_queue::~gfx_vk_queue()
{
	// Semaphores, in-flight fences and pools live as long as the device; nothing pending is
	// run. Recycled fences are not in flight and go.
	for (gfx_vk_fence* f : m_free_fences)
		f->release();
	delete m_sparse_submitted;
}

void gfx_vk_queue::retrieve_queue(VkDevice device)
{
	vkGetDeviceQueue(device, m_descriptor.family_index, 0, &m_queue);
	// The semaphores exist only on devices with sparse bindings, and a null m_sparse_semaphore is
	// what sends submit_command_buffer down its plain path.
	if (m_device && m_device->has_sparse_bindings())
	{
		m_sparse_submitted = new UTL_continuable;
		m_sparse_semaphore = new gfx_vk_timeline_semaphore(m_device, "Sparse timeline semaphore");
		m_graphics_semaphore = new gfx_vk_timeline_semaphore(m_device, "Graphics timeline semaphore");
	}
}

void gfx_vk_queue::set_sparse_semaphores(gfx_vk_timeline_semaphore* sparse, gfx_vk_timeline_semaphore* graphics)
{
	// The continuable is needed as soon as the semaphores are set, because flush_sparse_binds
	// signals it.
	if (!m_sparse_submitted)
		m_sparse_submitted = new UTL_continuable;
	m_sparse_semaphore = sparse;
	m_graphics_semaphore = graphics;
}

void gfx_vk_queue::submit_command_buffer(const VkSubmitInfo& info, const gfx_vk_command_buffer_data& data)
{
	UTL_spin_locker lock(m_lock);
	if (!m_sparse_semaphore)
	{
		__GFX_vk_error_check(vkQueueSubmit(m_queue, 1, &info, data.fence->get_fence()),
			"vkQueueSubmit(m_queue, 1, &info, data.fence->get_fence())", __FILE__, __LINE__);
	}
	else
	{
		// Pending binds go to the queue first, so this submission can wait for them.
		flush_sparse_binds();
		gfx_vk_merged_submit merged;
		const VkSubmitInfo* submit = &info;
		// UINT64_MAX means no flush is waiting to be picked up. Otherwise, with the graphics value
		// at 4 and a flush that signalled sparse 3, this submission waits for sparse 3 and signals
		// graphics 5, which the next flush then waits for.
		if (m_last_sparse_value != UINT64_MAX)
		{
			m_graphics_semaphore->m_value += 1;
			GFX_vk_merge_sparse_submit(info, m_graphics_semaphore->get_semaphore(), m_graphics_semaphore->m_value,
				m_sparse_semaphore->get_semaphore(), m_last_sparse_value, merged);
			submit = &merged.submit;
			// One submission takes up the wait; later ones go out unchanged until another flush
			// sets a value.
			m_last_sparse_value = UINT64_MAX;
		}
		__GFX_vk_error_check(vkQueueSubmit(m_queue, 1, submit, data.fence->get_fence()),
			"vkQueueSubmit(m_queue, 1, &submit, data.fence->get_fence())", __FILE__, __LINE__);
	}
	// This reference passes to the completion token and is dropped in its commit.
	data.fence->retain();
	m_inflight_buffers.push_back(data);
	// The device-loss report reads the in-flight command buffers' checkpoints from here.
	gfx_vk_command_buffer* object = data.buffer_container ? data.buffer_container->m_object : nullptr;
	// Null entries are pushed too, so that index i means the same submission in both lists.
	m_inflight_checkpoints.push_back(object ? object->get_checkpoint_allocator() : nullptr);
}

// Moves finished submissions and fences into the token without running any callbacks. The caller
// holds m_lock and commits the token after releasing it.
void gfx_vk_queue::complete_inflight_buffers_internal_no_lock(gfx_vk_completion_token& token)
{
	token.m_device = m_device;
	// The index advances only past entries that stay, as an erase pulls the next one into place.
	// With the first and third of three finished, both are collected in one pass and the second
	// remains. Entries may therefore complete out of submission order.
	for (size_t i = 0; i < m_inflight_buffers.size();)
	{
		const gfx_vk_command_buffer_data& data = m_inflight_buffers[i];
		const VkResult result = vkGetFenceStatus(m_device->get_device(), data.fence->get_fence());
		// Negative results are errors such as a lost device. The entry stays in flight, so its
		// command buffer is not reported as completed.
		if (result < 0)
		{
			__GFX_vk_error_check(result, "result", __FILE__, __LINE__);
			++i;
			continue;
		}
		if (result != VK_SUCCESS)
		{
			++i;
			continue;
		}
		gfx_vk_command_buffer* object = data.buffer_container->m_object;
		// Retained for the token before the buffer goes back to its pool. The fence below needs no
		// extra reference, as the one taken at submission moves along.
		object->retain();
		token.m_command_buffers.push_back(object);
		token.m_fences.push_back(data.fence);
		gfx_vk_command_pool* pool = data.pool_container->get_pool();
		pool->lock();
		// This must come before the erase, because data refers to the element about to be removed.
		pool->return_command_buffer_locked(data);
		pool->unlock();
		m_inflight_buffers.erase(m_inflight_buffers.begin() + ptrdiff_t(i));
		if (i < m_inflight_checkpoints.size())
			m_inflight_checkpoints.erase(m_inflight_checkpoints.begin() + ptrdiff_t(i));
	}
	for (size_t i = 0; i < m_inflight_fences.size();)
	{
		gfx_vk_fence* fence = m_inflight_fences[i];
		const VkResult result = vkGetFenceStatus(m_device->get_device(), fence->get_fence());
		if (result < 0)
			__GFX_vk_error_check(result, "result", __FILE__, __LINE__);
		if (result != VK_SUCCESS)
		{
			++i;
			continue;
		}
		// Unlike the submission fences, these were not retained when they went in flight. The
		// extra reference balances the release in commit and leaves the original one for the free
		// list.
		fence->retain();
		token.m_fences.push_back(fence);
		m_inflight_fences.erase(m_inflight_fences.begin() + ptrdiff_t(i));
	}
}

void gfx_vk_queue::complete_inflight_buffers()
{
	gfx_vk_completion_token token;
	UTL_spin_lock(m_lock);
	complete_inflight_buffers_internal_no_lock(token);
	UTL_spin_unlock(m_lock);
	token.commit();
	// The generations retire after the commit marked their command buffers completed. Work that
	// waits for the GPU waits on these generation callbacks, as a command buffer's continuable
	// signals its submission, not its completion: retired first, the work this pass found finished
	// would complete only at some later pass, where completing the command buffer completes it now.
	gfx_queue::complete_inflight_buffers();
}

// Vulkan requires access to a queue to be serialised, so m_lock stays held for the whole wait and
// other threads cannot submit meanwhile.
void gfx_vk_queue::wait_idle()
{
	UTL_spin_locker lock(m_lock);
	__wait_idle_no_lock();
}

void gfx_vk_queue::__wait_idle_no_lock()
{
	__GFX_vk_error_check(vkQueueWaitIdle(m_queue), "vkQueueWaitIdle(m_queue)", __FILE__, __LINE__);
}

// Returns with m_lock still held, so the caller can work on an idle queue that nobody else submits
// to. It must call unlock afterwards, and commit the token only then.
void gfx_vk_queue::wait_idle_and_lock(gfx_vk_completion_token& token)
{
	UTL_spin_lock(m_lock);
	__wait_idle_no_lock();
	complete_inflight_buffers_internal_no_lock(token);
}

void gfx_vk_queue::unlock() { UTL_spin_unlock(m_lock); }

// The function runs under m_lock and so may use only what does not take it, such as return_fence.
void gfx_vk_queue::perform_locked(std::function<void()>&& fn)
{
	UTL_spin_locker lock(m_lock);
	fn();
}

gfx_vk_command_pool* gfx_vk_queue::create_command_pool(uint32_t size_value, bool flag)
{
	UTL_spin_locker lock(m_lock);
	auto* pool = new gfx_vk_command_pool(this, 10, size_value, flag);
	m_command_pools.push_back(pool);
	return pool;
}

// Pools not in the list are ignored, so a pool already removed by destroy_all_command_pools is not
// deleted twice.
void gfx_vk_queue::destroy_command_pool(gfx_vk_command_pool* pool)
{
	UTL_spin_locker lock(m_lock);
	auto it = std::find(m_command_pools.begin(), m_command_pools.end(), pool);
	if (it == m_command_pools.end())
		return;
	delete pool;
	m_command_pools.erase(it);
}

void gfx_vk_queue::destroy_all_command_pools()
{
	std::vector<gfx_vk_command_pool*> pools;
	{
		// The list is taken under the lock and the pools are deleted after it is released.
		UTL_spin_locker lock(m_lock);
		pools.swap(m_command_pools);
	}
	for (gfx_vk_command_pool* pool : pools)
		delete pool;
}

// Stores the presentation until perform_presentations. The pending list is not covered by m_lock,
// so the caller must keep queueing and performing from overlapping.
void gfx_vk_queue::queue_presentation(gfx_vk_presentation_target* swapchain, uint32_t image_index,
	VkSemaphore render_finished, UTL_continuation&& continuation, std::function<void()>&& submit_first)
{
	m_pending_presentations.push_back(
		{swapchain, image_index, render_finished, std::move(continuation), std::move(submit_first)});
}

bool gfx_vk_queue::has_queued_presentations_for_swapchain(gfx_vk_presentation_target* swapchain) const
{
	for (const gfx_vk_presentation_info& p : m_pending_presentations)
		if (p.swapchain == swapchain)
			return true;
	return false;
}

void gfx_vk_queue::perform_presentations()
{
	if (m_pending_presentations.empty())
		return;
	std::vector<gfx_vk_presentation_info> pending;
	// Taken out first, so a presentation queued by a callback below goes to the next call and does
	// not disturb this loop.
	pending.swap(m_pending_presentations);
	std::vector<VkSemaphore> waits;
	std::vector<VkSwapchainKHR> swapchains;
	std::vector<uint32_t> indices;
	std::vector<VkResult> results(pending.size(), VK_SUCCESS);
	for (gfx_vk_presentation_info& p : pending)
	{
		// Runs before the swapchain handle is read and outside m_lock, so it can submit to this
		// queue itself. The exchange clears the stored function, so it is called once.
		if (p.submit_first)
			std::exchange(p.submit_first, nullptr)();
		waits.push_back(p.wait_semaphore);
		swapchains.push_back(p.swapchain->get_vk_swapchain());
		indices.push_back(p.image_index);
	}
	// One call presents the whole batch. The semaphore, swapchain, index and result arrays are
	// parallel, entry i belonging to pending[i].
	VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
	info.waitSemaphoreCount = uint32_t(waits.size());
	info.pWaitSemaphores = waits.data();
	info.swapchainCount = uint32_t(swapchains.size());
	info.pSwapchains = swapchains.data();
	info.pImageIndices = indices.data();
	info.pResults = results.data();
	{
		UTL_spin_locker lock(m_lock);
		// The per-swapchain results are the report that is used.
		(void)vkQueuePresentKHR(m_queue, &info);
	}
	for (size_t i = 0; i < pending.size(); ++i)
	{
		// The swapchain learns its result before the continuation runs, so the continuation sees
		// the finished state.
		pending[i].swapchain->finish_present_with_result(results[i]);
		if (pending[i].continuation)
			pending[i].continuation.call();
	}
}

// The flush check and the add happen under one lock, so no other thread can put the same object
// into the batch between them.
void gfx_vk_queue::bind_sparse_common(gfx_object* object, const std::function<void()>& add)
{
	GFX_ASSERT_MSG(m_descriptor.properties.queueFlags & VK_QUEUE_SPARSE_BINDING_BIT,
		"gfx_vk_queue::bind_sparse() called, but queue doesn't support sparse bindings");
	UTL_spin_locker lock(m_lock);
	if (m_sparse.needs_flush_before(object))
		flush_sparse_binds();
	add();
}

void gfx_vk_queue::bind_sparse(gfx_object* object, const VkSparseBufferMemoryBindInfo& info)
{
	bind_sparse_common(object, [&] { m_sparse.add(object, info); });
}

void gfx_vk_queue::bind_sparse(gfx_object* object, const VkSparseImageOpaqueMemoryBindInfo& info)
{
	bind_sparse_common(object, [&] { m_sparse.add(object, info); });
}

// The continuation is signalled when a batch of binds has been handed to the queue, not when the
// GPU has executed it. m_sparse_submitted must exist, through retrieve_queue on a sparse device or
// set_sparse_semaphores.
void gfx_vk_queue::add_sparse_completion(UTL_continuation&& c)
{
	UTL_spin_locker lock(m_lock);
	m_sparse_submitted->add_continuation(std::move(c));
}

// Submits the collected binds as one batch; an empty batch leaves the semaphore values alone. The
// caller holds m_lock, which keeps the timeline values rising in the order of the submissions.
void gfx_vk_queue::flush_sparse_binds()
{
	if (m_sparse.empty())
		return;
	VkBindSparseInfo info{VK_STRUCTURE_TYPE_BIND_SPARSE_INFO};
	VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
	// The binds wait for the last value given to a graphics submission, so memory is not rebound
	// under that work.
	const uint64_t wait_value = m_graphics_semaphore->m_value;
	m_sparse_semaphore->m_value += 1;
	const uint64_t signal_value = m_sparse_semaphore->m_value;
	// Leaves the value for submit_command_buffer, which makes the next submission wait for it.
	m_last_sparse_value = signal_value;
	VkSemaphore wait = m_graphics_semaphore->get_semaphore();
	VkSemaphore signal = m_sparse_semaphore->get_semaphore();
	timeline.waitSemaphoreValueCount = 1;
	timeline.pWaitSemaphoreValues = &wait_value;
	timeline.signalSemaphoreValueCount = 1;
	timeline.pSignalSemaphoreValues = &signal_value;
	info.pNext = &timeline;
	info.waitSemaphoreCount = 1;
	info.pWaitSemaphores = &wait;
	info.signalSemaphoreCount = 1;
	info.pSignalSemaphores = &signal;
	m_sparse.resolve(info);
	gfx_vk_fence* fence = dequeue_fence();
	(void)vkQueueBindSparse(m_queue, 1, &info, fence->get_fence());
	// Cleared only after the bind call, because info points into the batch's arrays.
	std::unordered_set<gfx_object*> objects = m_sparse.clear();
	// Signalling releases whoever waits for this batch, and unsignalling at once re-arms the
	// continuable for the next one.
	m_sparse_submitted->signal();
	m_sparse_submitted->unsignal();
	// Objects stay retained until the fence shows that the GPU has executed the binds; only then
	// does the fence return to the free list. As m_lock is still held, no completion pass can
	// collect the fence before this continuation is attached.
	fence->add_continuation(UTL_make_continuation(g_threadpool ? ctx_pool_background : ctx_inline,
		[this, fence, objects = std::move(objects)] {
			for (gfx_object* o : objects)
				o->release();
			perform_locked([this, fence] { return_fence(fence); });
		}));
}

// Reuses a recycled fence or makes one, and lists it as in flight at once. The caller holds m_lock
// and must submit the fence before letting go.
gfx_vk_fence* gfx_vk_queue::dequeue_fence()
{
	gfx_vk_fence* fence;
	if (!m_free_fences.empty())
	{
		fence = m_free_fences.back();
		m_free_fences.pop_back();
	}
	else
		fence = new gfx_vk_fence(m_device, "queue fence");
	m_inflight_fences.push_back(fence);
	return fence;
}

// The caller holds m_lock. The fence has already left m_inflight_fences by then, as the completion
// pass removed it on finding it signalled.
void gfx_vk_queue::return_fence(gfx_vk_fence* fence) { m_free_fences.push_back(fence); }

// Returns the checkpoints of the oldest submission in flight that has some, or an empty result. It
// takes no lock, so the caller must keep submissions and completions from changing the list
// meanwhile.
gfx_vk_executing_checkpoints gfx_vk_queue::get_executing_checkpoints_really_bad_dont_use() const
{
	for (const gfx_vk_checkpoint_allocator* allocator : m_inflight_checkpoints)
	{
		if (!allocator)
			continue;
		gfx_vk_executing_checkpoints found = allocator->get_executing_checkpoints();
		if (!found.empty())
			return found;
	}
	return {};
}

// Classifies a queue family by its flags. Graphics with transfer is generic, compute without
// graphics is async compute even if it can also transfer, and transfer alone is transfer. Graphics
// without the transfer bit, or none of the three, returns false and leaves out untouched.
bool gfx_vk_queue::estimate_queue_class(unsigned queue_flags, gfx_queue_class& out)
{
	const bool graphics = queue_flags & VK_QUEUE_GRAPHICS_BIT;
	const bool compute = queue_flags & VK_QUEUE_COMPUTE_BIT;
	const bool transfer = queue_flags & VK_QUEUE_TRANSFER_BIT;
	if (graphics && transfer)
		out = gfx_queue_class_generic;
	else if (compute && !graphics)
		out = gfx_queue_class_async_compute;
	else if (transfer && !graphics)
		out = gfx_queue_class_transfer;
	else
		return false;
	return true;
}
