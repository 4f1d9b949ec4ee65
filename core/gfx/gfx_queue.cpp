/*
 * Numbers command buffers as they are tracked, retires them in that order and runs the callbacks
 * waiting on the retired numbers. Tracking appends to the in-flight list;
 * complete_inflight_buffers() takes the completed front off it, publishes the new committed
 * generation and only then fires the callouts. The in-flight list and the callback list have
 * separate spin locks, and neither is held while buffers are released or callbacks run.
 */
#include "core/gfx/gfx_queue.h"

#include <llvm/ADT/SmallVector.h>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/types/UTL_thread.h"

namespace {

gfx_queue_type accepted_types(gfx_queue_class c)
{
	switch (c)
	{
	case gfx_queue_class_generic: return gfx_queue_type_transfer | gfx_queue_type_graphics | gfx_queue_type_async_compute;
	case gfx_queue_class_async_compute: return gfx_queue_type_async_compute;
	case gfx_queue_class_transfer: return gfx_queue_type_transfer;
	}
	return 0;
}

}  // namespace

gfx_queue::gfx_queue(gfx_queue_class queue_class) : m_class(queue_class), m_accepted_types(accepted_types(queue_class))
{
}

gfx_queue::~gfx_queue()
{
	for (gfx_command_buffer* cb : m_inflight)
		cb->release();
	for (auto& entry : m_callbacks)
		delete entry.second;
}

uint64_t gfx_queue::track_command_buffer(gfx_command_buffer* cb)
{
	UTL_spin_locker lock(m_inflight_lock);
	// The number is drawn under the same lock as the push, so list order is generation order,
	// which complete_inflight_buffers() asserts.
	const uint64_t generation = m_next_generation.fetch_add(1) + 1;
	cb->retain();
	m_inflight.push_back(cb);
	return generation;
}

bool gfx_queue::has_executing_buffers()
{
	UTL_spin_locker lock(m_inflight_lock);
	for (gfx_command_buffer* cb : m_inflight)
		if (cb->get_state() == gfx_cb_executing)
			return true;
	return false;
}

void gfx_queue::complete_inflight_buffers()
{
	UTL_spin_lock(m_inflight_lock);
	const uint64_t start = m_committed_generation.load();
	uint64_t committed = start;
	size_t retired = 0;
	// Stops at the first buffer that has not completed: with 5 done, 6 running and 7 done, only 5
	// retires and 7 waits for 6.
	while (retired < m_inflight.size() && m_inflight[retired]->get_state() == gfx_cb_completed)
	{
		const uint64_t next = m_inflight[retired]->get_generation();
		GFX_ASSERT(next == committed + 1);
		committed = next;
		++retired;
	}
	llvm::SmallVector<gfx_command_buffer*, 8> done(m_inflight.begin(), m_inflight.begin() + retired);
	m_inflight.erase(m_inflight.begin(), m_inflight.begin() + retired);
	uint64_t expected = start;
	if (!m_committed_generation.compare_exchange_strong(expected, committed))
		GFX_ABORT("Queue generation changed under us, what happened?");
	UTL_spin_unlock(m_inflight_lock);
	// Released outside the lock: a last release may run arbitrary clean-up.
	for (gfx_command_buffer* cb : done)
		cb->release();
	fire_generation_callouts(committed);
}

void gfx_queue::add_generation_callback(uint64_t generation, UTL_continuation&& c)
{
	if (m_committed_generation.load() >= generation)
	{
		c.call();
		return;
	}
	// A retire publishes its generation before its callouts take this lock, so a callback stored
	// after the second check is still found by them.
	UTL_spin_lock(m_callback_lock);
	// Retired meanwhile: the callouts for it may already have run.
	if (m_committed_generation.load() >= generation)
	{
		UTL_spin_unlock(m_callback_lock);
		c.call();
		return;
	}
	for (auto& entry : m_callbacks)
		if (entry.first == generation)
		{
			entry.second->add_continuation(std::move(c));
			UTL_spin_unlock(m_callback_lock);
			return;
		}
	auto* waiting = new UTL_continuable;
	waiting->add_continuation(std::move(c));
	m_callbacks.emplace_back(generation, waiting);
	UTL_spin_unlock(m_callback_lock);
}

void gfx_queue::fire_generation_callouts(uint64_t generation)
{
	// A retire with up to eight due entries allocates nothing, least of all under the spin lock.
	llvm::SmallVector<UTL_continuable*, 8> due;
	{
		// Due entries leave the list under the lock and are signalled after it, so a continuation
		// may itself add a callback. Entries 3, 5 and 4 with generation 4 give 3 and 4 as due and
		// keep 5.
		UTL_spin_locker lock(m_callback_lock);
		size_t kept = 0;
		for (auto& entry : m_callbacks)
			if (entry.first <= generation)
				due.push_back(entry.second);
			else
				m_callbacks[kept++] = entry;
		m_callbacks.resize(kept);
	}
	for (UTL_continuable* c : due)
	{
		c->signal();
		delete c;
	}
}
