#pragma once
// Compute work that need not run in line with rendering. Tasks of one phase run as a batch in a
// command buffer of their own on the async compute queue; the graphics command buffer that needs
// the results waits for the batch. Two timeline semaphores order the queues, and the images a
// task uses change queue ownership both ways around the batch. Without an async compute queue
// (or with "gfx/disable_async_compute" set) the tasks are recorded inline instead.
#include <cstdint>
#include <vector>

#include <llvm/ADT/SmallVector.h>

#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_sync.h"

class gfx_bindable_image;
class gfx_command_buffer;
class gfx_queue;

typedef llvm::SmallVector<gfx_bindable_image*, 1> gfx_async_compute_images;

class gfx_async_compute_task
{
public:
	explicit gfx_async_compute_task(uint32_t phase) : m_phase(phase) {}
	virtual ~gfx_async_compute_task() = default;

	// The images the task will use on the async queue; the graphics queue releases them first.
	virtual gfx_async_compute_images collect_resources() = 0;
	// Records the work; returns the images to hand back to the graphics queue afterwards.
	virtual gfx_async_compute_images encode_work(gfx_command_buffer* cb) = 0;

	bool is_queued() const { return m_is_queued; }
	uint32_t get_phase() const { return m_phase; }
	int64_t get_work_token() const { return m_work_token; }

	static constexpr int64_t k_token_queued = -2;	 // queued, not yet run
	static constexpr int64_t k_token_finished = -1;  // finished and handed back

	uint32_t m_phase;
	bool m_is_queued = false;
	// Otherwise the value of the async semaphore that marks the end of the task's batch.
	int64_t m_work_token = 0;
	gfx_async_compute_images m_images;
};

class gfx_async_compute_executor
{
public:
	struct work_batch
	{
		std::vector<gfx_async_compute_task*> tasks;
		uint64_t work_token = 0;
		// The graphics command buffer that released the batch's images; null when none moved.
		gfx_command_buffer* releasing_command_buffer = nullptr;
	};

	static constexpr uint64_t k_no_work = ~uint64_t(0);

	gfx_async_compute_executor() = default;
	virtual ~gfx_async_compute_executor() = default;
	gfx_async_compute_executor(const gfx_async_compute_executor&) = delete;
	gfx_async_compute_executor& operator=(const gfx_async_compute_executor&) = delete;

	// With an async queue, makes the two semaphores through the calling thread's device.
	void set_queues(gfx_queue* root_queue, gfx_queue* async_queue);
	void queue_task(gfx_async_compute_task* task);
	bool has_finished_execution(gfx_async_compute_task* task);
	// Runs up to count queued tasks of the phase (0xFFFFFFFF: all), in queue order.
	void run_tasks(uint32_t phase, gfx_command_buffer* cb, uint32_t count);
	// Makes cb wait for the task's batch and take its images back.
	void wait_for_task(gfx_async_compute_task* task, gfx_command_buffer* cb);
	// Called for every presenting command buffer: async work begun later waits for it.
	void synchronize_with_command_buffer(gfx_command_buffer* cb);
	// cb waits for every batch submitted so far.
	void synchronize_with_async_compute(gfx_command_buffer* cb);

	gfx_queue* get_executor_async_queue() const { return m_async_compute_queue_exec; }
	gfx_timeline_semaphore* get_graphics_semaphore() const { return m_graphics_semaphore.get(); }
	gfx_timeline_semaphore* get_async_semaphore() const { return m_async_semaphore.get(); }
	uint64_t get_highest_work_token() const { return m_highest_work_token; }
	const std::vector<gfx_async_compute_task*>& get_queued_tasks() const { return m_queued_tasks; }
	const std::vector<work_batch>& get_work_batches() const { return m_work_batches; }

private:
	bool runs_inline() const;
	void run_inline(const std::vector<gfx_async_compute_task*>& tasks, gfx_command_buffer* cb);
	void complete_batch(const work_batch& batch, gfx_command_buffer* command_buffer);

	std::vector<gfx_async_compute_task*> m_queued_tasks;
	std::vector<work_batch> m_work_batches;
	gfx_queue* m_async_compute_queue_exec = nullptr;
	gfx_queue* m_root_queue_exec = nullptr;
	gfx_object_handle<gfx_timeline_semaphore> m_graphics_semaphore;
	gfx_object_handle<gfx_timeline_semaphore> m_async_semaphore;
	uint64_t m_highest_work_token = k_no_work;
	uint64_t m_last_graphics_signal_value = 0;
	bool m_graphics_signal_pending = false;
};
