#pragma once
// One VkQueue of the logical device: command submissions, batched sparse binds, the frame's
// presentations, the registry of command pools made for it, and completion by fence polling.
// Finished work is handed to a completion token, which commits after the queue lock is released.
#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/gfx_queue.h"
#include "core/thread/UTL_continuation.h"

class gfx_object;
class gfx_vk_command_buffer;
class gfx_vk_fence;
class gfx_vk_logical_device;
class gfx_vk_timeline_semaphore;

struct gfx_vk_queue_descriptor
{
	gfx_queue_class queue_class = gfx_queue_class_generic;
	uint32_t family_index = 0;
	VkQueueFamilyProperties properties{};
	bool can_present = false;
};

// What a presentation needs of a swapchain.
class gfx_vk_presentation_target
{
public:
	virtual ~gfx_vk_presentation_target() = default;
	virtual VkSwapchainKHR get_vk_swapchain() const = 0;
	// Out of date, suboptimal or success as the present reported it.
	virtual void finish_present_with_result(VkResult result) = 0;
};

struct gfx_vk_presentation_info
{
	gfx_vk_presentation_target* swapchain = nullptr;
	uint32_t image_index = 0;
	VkSemaphore wait_semaphore = VK_NULL_HANDLE;
	UTL_continuation continuation;
	// Run just before the present call: the submission that signals wait_semaphore when it is
	// not the window's own.
	std::function<void()> submit_first;
};

// Fences and command buffers found complete; committing resets the fences in one call, signals
// them and finishes the command buffers. Commits only with no queue lock held.
class gfx_vk_completion_token
{
public:
	gfx_vk_completion_token() = default;
	~gfx_vk_completion_token() { commit(); }
	gfx_vk_completion_token(const gfx_vk_completion_token&) = delete;
	gfx_vk_completion_token& operator=(const gfx_vk_completion_token&) = delete;

	void commit();

	gfx_vk_logical_device* m_device = nullptr;
	std::vector<gfx_vk_fence*> m_fences;  // each holds a reference
	std::vector<gfx_vk_command_buffer*> m_command_buffers;  // each holds a reference
};

// A submission extended for sparse binds: the caller's structure stays untouched, its timeline
// values are kept and the two semaphores go last. The storage owns every array the result uses.
struct gfx_vk_merged_submit
{
	VkSubmitInfo submit{};
	VkTimelineSemaphoreSubmitInfo timeline{};
	std::vector<VkSemaphore> wait_semaphores;
	std::vector<VkPipelineStageFlags> wait_stages;
	std::vector<uint64_t> wait_values;
	std::vector<VkSemaphore> signal_semaphores;
	std::vector<uint64_t> signal_values;
};
// A timeline structure further down the caller's chain than its head is filled in place.
void GFX_vk_merge_sparse_submit(const VkSubmitInfo& info, VkSemaphore graphics, uint64_t graphics_value,
	VkSemaphore sparse, uint64_t sparse_value, gfx_vk_merged_submit& out);

// Sparse binds collected until the next flush.
class gfx_vk_sparse_batch
{
public:
	// Whether the batch must be flushed before a bind for this object goes in.
	bool needs_flush_before(gfx_object* object) const;
	void add(gfx_object* object, const VkSparseBufferMemoryBindInfo& info);
	void add(gfx_object* object, const VkSparseImageOpaqueMemoryBindInfo& info);
	bool empty() const { return !m_binds_pending; }
	// Points the infos into the memory binds and fills the bind info's arrays.
	void resolve(VkBindSparseInfo& info);
	// Empties the batch; the objects (each holding a reference) go to the caller.
	std::unordered_set<gfx_object*> clear();

	std::vector<VkSparseMemoryBind> m_memory_binds;
	std::vector<VkSparseBufferMemoryBindInfo> m_buffer_binds;
	std::vector<VkSparseImageOpaqueMemoryBindInfo> m_image_binds;
	std::unordered_set<gfx_object*> m_objects;
	bool m_binds_pending = false;
};

class gfx_vk_queue : public gfx_queue
{
public:
	// The class a family with these flags serves; false for a family that fits no class.
	static bool estimate_queue_class(unsigned queue_flags, gfx_queue_class& out);

	gfx_vk_queue(gfx_vk_logical_device* device, const gfx_vk_queue_descriptor& descriptor);
	~gfx_vk_queue() override;

	// Fetches queue 0 of the family; with sparse bindings also makes the sparse objects.
	void retrieve_queue(VkDevice device);

	uint32_t get_queue_family_index() const { return m_descriptor.family_index; }
	uint32_t get_family_index() const { return m_descriptor.family_index; }
	const gfx_vk_queue_descriptor& get_descriptor() const { return m_descriptor; }
	VkQueueFlags get_flags() const { return m_descriptor.properties.queueFlags; }
	VkQueue get_queue() const { return m_queue; }
	gfx_vk_logical_device* get_vk_device() const { return m_device; }

	void submit_command_buffer(const VkSubmitInfo& info, const gfx_vk_command_buffer_data& data);
	void complete_inflight_buffers() override;
	void complete_inflight_buffers_internal_no_lock(gfx_vk_completion_token& token);
	void wait_idle() override;
	void __wait_idle_no_lock();
	// Returns with the lock held.
	void wait_idle_and_lock(gfx_vk_completion_token& token);
	void unlock();
	void perform_locked(std::function<void()>&& fn);

	gfx_vk_command_pool* create_command_pool(uint32_t size_value, bool flag);
	void destroy_command_pool(gfx_vk_command_pool* pool);
	// At process exit, with the GPU idle.
	void destroy_all_command_pools();

	void queue_presentation(gfx_vk_presentation_target* swapchain, uint32_t image_index, VkSemaphore render_finished,
		UTL_continuation&& continuation, std::function<void()>&& submit_first = {});
	bool has_queued_presentations_for_swapchain(gfx_vk_presentation_target* swapchain) const;
	void perform_presentations();

	void bind_sparse(gfx_object* object, const VkSparseBufferMemoryBindInfo& info);
	void bind_sparse(gfx_object* object, const VkSparseImageOpaqueMemoryBindInfo& info);
	void add_sparse_completion(UTL_continuation&& c);
	// The caller holds the lock.
	void flush_sparse_binds();
	gfx_vk_fence* dequeue_fence();
	void return_fence(gfx_vk_fence* fence);

	size_t get_inflight_count() const { return m_inflight_buffers.size(); }
	uint64_t get_last_sparse_value() const { return m_last_sparse_value; }
	// Sparse semaphores without going through retrieve_queue (tests, devices made by hand).
	void set_sparse_semaphores(gfx_vk_timeline_semaphore* sparse, gfx_vk_timeline_semaphore* graphics);

	// The first in-flight command buffer's checkpoints that are not empty; an empty record when
	// none has any. Reads without locking.
	gfx_vk_executing_checkpoints get_executing_checkpoints_really_bad_dont_use() const;

	// One entry per in-flight command buffer, in step with the in-flight list (submission adds,
	// completion removes); null for one without a checkpoint allocator.
	std::vector<const gfx_vk_checkpoint_allocator*> m_inflight_checkpoints;

private:
	void bind_sparse_common(gfx_object* object, const std::function<void()>& add);

	gfx_vk_timeline_semaphore* m_sparse_semaphore = nullptr;
	uint64_t m_last_sparse_value = UINT64_MAX;
	gfx_vk_timeline_semaphore* m_graphics_semaphore = nullptr;
	std::vector<gfx_vk_presentation_info> m_pending_presentations;
	gfx_vk_sparse_batch m_sparse;
	UTL_continuable* m_sparse_submitted = nullptr;
	gfx_vk_logical_device* m_device;
	gfx_vk_queue_descriptor m_descriptor;
	VkQueue m_queue = VK_NULL_HANDLE;
	std::atomic<int32_t> m_lock{0};
	std::vector<gfx_vk_fence*> m_free_fences;
	std::vector<gfx_vk_command_pool*> m_command_pools;
	std::vector<gfx_vk_command_buffer_data> m_inflight_buffers;
	std::vector<gfx_vk_fence*> m_inflight_fences;
};
