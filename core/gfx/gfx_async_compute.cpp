/*
 * Moves compute tasks from a queue into batches and hands their results back to graphics. A task
 * is queued, taken by run_tasks for its phase and recorded into a new command buffer, whose end
 * signals a value on the async semaphore. That value, the work token, ties the task to its batch
 * until wait_for_task makes a graphics command buffer wait for it. The async buffer is submitted
 * from a continuation of the graphics buffer passed to run_tasks, so tokens exist at recording
 * time but count as submitted only later.
 */
#include "core/gfx/gfx_async_compute.h"

#include <algorithm>
#include <string>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/types/UTL_stat.h"

namespace {

// Read at each run and wait, so it can change while batches are still outstanding.
UTL_stat s_disable_async_compute("gfx/disable_async_compute", UTL_stat_tunable, 0.0f);

void begin_compute_pass(gfx_command_buffer* cb, const std::string& name)
{
	cb->set_in_compute_pass(true);
	cb->push_marker(name);
	gfx_command_begin_compute_pass record{};
	record.opcode = gfx_op_begin_compute_pass;
	record.name.set(name);
	cb->encode_command(record, sizeof(record));
}

// Undoes begin_compute_pass in reverse order, so the end record still falls inside the marker and
// the pass.
void end_compute_pass(gfx_command_buffer* cb)
{
	gfx_command_end_compute_pass record{};
	record.opcode = gfx_op_end_compute_pass;
	cb->encode_command(record, sizeof(record));
	cb->pop_marker();
	cb->set_in_compute_pass(false);
}

gfx_logical_device* calling_device()
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	GFX_ASSERT_MSG(device != nullptr, "Async compute needs the calling thread's device");
	return device;
}

}  // namespace

void gfx_async_compute_executor::set_queues(gfx_queue* root_queue, gfx_queue* async_queue)
{
	m_root_queue_exec = root_queue;
	m_async_compute_queue_exec = async_queue;
	// Without an async queue the semaphores stay empty, and tasks are run inline.
	if (!async_queue)
		return;
	gfx_logical_device* device = calling_device();
	m_graphics_semaphore = device->create_timeline_semaphore("Async Compute Graphics Semaphore");
	m_async_semaphore = device->create_timeline_semaphore("Async Compute Semaphore");
}

// Keeps just the pointer: the task must outlive its queueing and, when it runs async, its batch.
void gfx_async_compute_executor::queue_task(gfx_async_compute_task* task)
{
	GFX_ASSERT_MSG(task->m_is_queued == false, "Can't queue an already queued task");
	task->m_is_queued = true;
	task->m_work_token = gfx_async_compute_task::k_token_queued;
	m_queued_tasks.push_back(task);
}

bool gfx_async_compute_executor::has_finished_execution(gfx_async_compute_task* task)
{
	GFX_ASSERT_MSG(task->is_queued(), "Task must be queued");
	if (task->m_work_token == gfx_async_compute_task::k_token_finished)
		return true;
	// Not yet run (or no async queue to run on): it cannot have finished.
	if (task->m_work_token < 0 || !m_async_semaphore)
		return false;
	// Timeline values only grow, so a task with token 7 is done once the semaphore reads 7 or
	// more.
	return m_async_semaphore->get_value() >= static_cast<uint64_t>(task->m_work_token);
}

bool gfx_async_compute_executor::runs_inline() const
{
	return !m_async_compute_queue_exec || s_disable_async_compute.m_value != 0.0f;
}

void gfx_async_compute_executor::run_inline(const std::vector<gfx_async_compute_task*>& tasks, gfx_command_buffer* cb)
{
	begin_compute_pass(cb, "Inlined compute");
	for (gfx_async_compute_task* task : tasks)
	{
		// The returned images are ignored, as the work stays on the same queue and no ownership
		// changes.
		task->encode_work(cb);
		task->m_is_queued = false;
	}
	end_compute_pass(cb);
}

void gfx_async_compute_executor::run_tasks(uint32_t phase, gfx_command_buffer* cb, uint32_t count)
{
	std::vector<gfx_async_compute_task*> tasks;
	size_t kept = 0;
	// Picks tasks and closes the gaps in one pass. With phases 1, 2, 1 and a count of 1 for phase
	// 1, the first is taken and the other two move to slots 0 and 1; the resize then drops the
	// stale third slot.
	for (gfx_async_compute_task* task : m_queued_tasks)
		if (tasks.size() < count && task->m_phase == phase)
			tasks.push_back(task);
		else
			m_queued_tasks[kept++] = task;
	m_queued_tasks.resize(kept);
	if (tasks.empty())
		return;

	if (runs_inline())
	{
		run_inline(tasks, cb);
		return;
	}

	bool released = false;
	for (gfx_async_compute_task* task : tasks)
	{
		// Remembered for the acquire on the async side, which must name the same images as this
		// release.
		task->m_images = task->collect_resources();
		for (gfx_bindable_image* image : task->m_images)
		{
			cb->image_release(image, m_async_compute_queue_exec);
			released = true;
		}
	}

	bool has_wait = false;
	uint64_t wait_value = 0;
	gfx_command_buffer* releasing = nullptr;
	if (released)
	{
		// Signalled after the releases, so a wait for this value also covers them.
		wait_value = cb->semaphore_signal(m_graphics_semaphore.get());
		has_wait = true;
		releasing = cb;
	}
	else if (m_graphics_signal_pending)
	{
		// No image changed hands, but a buffer passed to synchronize_with_command_buffer since the
		// last batch still has to come first.
		wait_value = m_last_graphics_signal_value;
		has_wait = true;
	}
	m_graphics_signal_pending = false;

	gfx_logical_device* device = calling_device();
	const std::string name = "Async compute " + std::to_string(phase);
	gfx_object_handle<gfx_command_buffer> async = device->create_command_buffer(gfx_queue_type_async_compute, name);
	async->begin();
	if (has_wait)
		async->semaphore_wait(m_graphics_semaphore.get(), wait_value);

	begin_compute_pass(async.get(), name);
	device->push_command_buffer(async.get());
	// Completes the ownership transfer for the whole batch before any task records work.
	for (gfx_async_compute_task* task : tasks)
		for (gfx_bindable_image* image : task->m_images)
			async->image_acquire(image, m_root_queue_exec);
	for (gfx_async_compute_task* task : tasks)
	{
		// Replaces the collected list: from here on it holds the images complete_batch must
		// acquire for graphics.
		task->m_images = task->encode_work(async.get());
		for (gfx_bindable_image* image : task->m_images)
			async->image_release(image, m_root_queue_exec);
	}
	device->pop_command_buffer();
	end_compute_pass(async.get());

	// One signal after all the work, so the whole batch shares one token.
	const uint64_t work_token = async->semaphore_signal(m_async_semaphore.get());
	for (gfx_async_compute_task* task : tasks)
		task->m_work_token = static_cast<int64_t>(work_token);
	async->end();

	// The async work must never reach the GPU before the graphics work that released its images.
	cb->add_submit_continuation(UTL_make_continuation(ctx_inline, [this, async = std::move(async), work_token]() mutable {
		async->submit();
		// k_no_work is the largest uint64_t, so no token could ever exceed it; the first
		// submission needs its own test.
		if (m_highest_work_token == k_no_work || work_token > m_highest_work_token)
			m_highest_work_token = work_token;
		async.reset();
	}));

	m_work_batches.push_back(work_batch{std::move(tasks), work_token, releasing});
}

void gfx_async_compute_executor::complete_batch(const work_batch& batch, gfx_command_buffer* command_buffer)
{
	// The batch is submitted only after the buffer that released its images. If that same buffer
	// waited for the batch, neither could go ahead.
	GFX_ASSERT_MSG(batch.releasing_command_buffer != command_buffer,
		"Command buffer releasing async work can't be the same as the one waiting for it! Split your work up");
	// Copied because wait_for_task erases the batch before the continuation runs.
	const uint64_t work_token = batch.work_token;
	// Checked at submission, not now: the batch may be recorded already and still be submitted in
	// between.
	command_buffer->add_submit_continuation(UTL_make_continuation(ctx_inline, [this, work_token] {
		GFX_ASSERT_MSG(m_highest_work_token != (18446744073709551615UL) && m_highest_work_token >= work_token,
			"Waiting for a batch that hasn't been submitted yet!");
	}));
	command_buffer->semaphore_wait(m_async_semaphore.get(), work_token);
	for (gfx_async_compute_task* task : batch.tasks)
	{
		// Set for the whole batch, so a later wait for a sibling task skips the search and just
		// clears its queued flag.
		task->m_work_token = gfx_async_compute_task::k_token_finished;
		for (gfx_bindable_image* image : task->m_images)
			command_buffer->image_acquire(image, m_async_compute_queue_exec);
	}
}

void gfx_async_compute_executor::wait_for_task(gfx_async_compute_task* task, gfx_command_buffer* cb)
{
	if (!m_async_compute_queue_exec)
		return;
	// Batches made before the switch was turned on must still be waited for, so this returns early
	// only when none are left.
	if (s_disable_async_compute.m_value != 0.0f && m_work_batches.empty())
		return;
	GFX_ASSERT_MSG(task->m_is_queued, "Task must be queued to be able to wait on it");
	if (task->m_work_token != gfx_async_compute_task::k_token_finished)
	{
		// A task that has not been run has a negative token and matches no batch, so waiting
		// before run_tasks ends in the abort below.
		auto it = std::find_if(m_work_batches.begin(), m_work_batches.end(),
			[&](const work_batch& b) { return task->m_work_token >= 0 && b.work_token == uint64_t(task->m_work_token); });
		if (it == m_work_batches.end())
			GFX_ABORT("Couldn't find the work batch for the async compute task");
		complete_batch(*it, cb);
		m_work_batches.erase(it);
	}
	task->m_is_queued = false;
}

void gfx_async_compute_executor::synchronize_with_command_buffer(gfx_command_buffer* cb)
{
	if (!m_async_compute_queue_exec)
		return;
	// Kept for the next batch that releases no images; one that does waits for its own signal
	// instead.
	m_last_graphics_signal_value = cb->semaphore_signal(m_graphics_semaphore.get());
	m_graphics_signal_pending = true;
}

void gfx_async_compute_executor::synchronize_with_async_compute(gfx_command_buffer* cb)
{
	if (!m_async_compute_queue_exec || m_highest_work_token == k_no_work)
		return;
	// The highest token covers the lower ones. This orders the work only: images are not taken
	// back and batches stay listed until wait_for_task.
	cb->semaphore_wait(m_async_semaphore.get(), m_highest_work_token);
}
