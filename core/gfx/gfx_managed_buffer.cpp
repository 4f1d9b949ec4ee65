/*
 * Pages buffers between host and device memory according to their use. fetch_ref() marks a buffer
 * hot and asks for the device at once, hint_future_usage() turns a cold one warm, and
 * do_per_frame_work() lowers the usage again and shares out the warm budget. Residency and usage
 * are separate atomics; the thread that wins a change also adjusts the statistics. A buffer with a
 * controller is not deleted on its last release but goes to that controller, which lets it go once
 * nobody else holds it.
 */
#include "core/gfx/gfx_managed_buffer.h"

#include <algorithm>

#include "core/gfx/gfx_assert.h"
#include "core/types/UTL_thread.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/UTL_stat.h"
#include "core/types/ytim_state.h"

namespace {

struct size_stats
{
	UTL_stat bytes;
	UTL_stat count;

	void add(uint64_t size, float sign)
	{
		bytes.m_value += sign * float(size);
		count.m_value += sign;
	}
};

UTL_stat s_count("gfx/managed_buffers/count", UTL_stat_measure, 0.0f);
size_stats s_host{{"gfx/managed_buffers/host/bytes", UTL_stat_measure, 0.0f},
	{"gfx/managed_buffers/host/count", UTL_stat_measure, 0.0f}};
size_stats s_device{{"gfx/managed_buffers/device/bytes", UTL_stat_measure, 0.0f},
	{"gfx/managed_buffers/device/count", UTL_stat_measure, 0.0f}};
size_stats s_hot{{"gfx/managed_buffers/hot/bytes", UTL_stat_measure, 0.0f},
	{"gfx/managed_buffers/hot/count", UTL_stat_measure, 0.0f}};
size_stats s_warm{{"gfx/managed_buffers/warm/bytes", UTL_stat_measure, 0.0f},
	{"gfx/managed_buffers/warm/count", UTL_stat_measure, 0.0f}};
size_stats s_cold{{"gfx/managed_buffers/cold/bytes", UTL_stat_measure, 0.0f},
	{"gfx/managed_buffers/cold/count", UTL_stat_measure, 0.0f}};
size_stats s_missed{{"gfx/managed_buffers/missed/bytes", UTL_stat_measure, 0.0f},
	{"gfx/managed_buffers/missed/count", UTL_stat_measure, 0.0f}};
size_stats s_agp{{"gfx/managed_buffers/agp/bytes", UTL_stat_measure, 0.0f},
	{"gfx/managed_buffers/agp/count", UTL_stat_measure, 0.0f}};
UTL_stat s_paging_enabled("gfx/managed_buffers/paging_enabled", UTL_stat_tunable, 1.0f);
UTL_stat s_max_movement_bytes("gfx/managed_buffers/max_movement_bytes", UTL_stat_tunable, 104857600.0f);

// Null for a buffer in transfer, which has no total of its own; callers then leave the statistics
// alone.
size_stats* residency_stats(int state)
{
	switch (state)
	{
	case gfx_managed_buffer::state_host: return &s_host;
	case gfx_managed_buffer::state_device: return &s_device;
	}
	return nullptr;
}

size_stats& usage_stats(int usage)
{
	switch (usage)
	{
	case gfx_managed_buffer::usage_hot: return s_hot;
	case gfx_managed_buffer::usage_warm: return s_warm;
	}
	return s_cold;
}

double frame_now() { return ytim_clock().real_time; }

bool paging_enabled() { return s_paging_enabled.m_value != 0.0f; }

// A hot buffer's last move is left to settle this long before the pass looks at it again, and a
// use this recent wants the device.
constexpr double k_hot_window = 0.5;
// The same for warm buffers and announcements.
constexpr double k_warm_window = 1.0;

}  // namespace

gfx_managed_buffer::gfx_managed_buffer(gfx_logical_device* device, std::string_view name,
	gfx_managed_buffer_controller* controller, gfx_buffer_usage usage, uint64_t size)
	: gfx_buffer_static(device, name, nullptr, gfx_memory_region_host, usage, size),
	  m_controller(controller),
	  m_large(size >= k_large_size ? 1 : 0)
{
	// Counted as host and cold from birth; the destructor takes the buffer out of whichever totals
	// it has reached by then.
	s_count.m_value += 1.0f;
	s_host.add(size, 1.0f);
	s_cold.add(size, 1.0f);
	if (m_controller)
		m_controller->register_buffer(this);
}

gfx_managed_buffer::~gfx_managed_buffer()
{
	if (m_state.load() == state_in_transfer)
		GFX_ABORT("Managed buffer is in transfer state at the end of its life");
	s_count.m_value -= 1.0f;
	if (size_stats* stats = residency_stats(m_counted.load()))
		stats->add(m_size, -1.0f);
	usage_stats(m_usage_state.load()).add(m_size, -1.0f);
}

// The compare-and-swap fails when another thread changed the usage first, for example when
// fetch_ref() makes the buffer hot during a demotion. That change stands and the statistics stay
// untouched.
bool gfx_managed_buffer::change_usage_state(UsageState from, UsageState to)
{
	int expected = from;
	if (!m_usage_state.compare_exchange_strong(expected, to))
		return false;
	usage_stats(from).add(m_size, -1.0f);
	usage_stats(to).add(m_size, 1.0f);
	return true;
}

// Asks for a transfer but returns whatever ref is stored at the end. Until update_memory() puts in
// a new one, that is the host ref, and the caller uses the buffer from there.
gfx_memory_ref gfx_managed_buffer::fetch_ref()
{
	m_use_time.store(frame_now());
	const int previous = m_usage_state.exchange(usage_hot);
	if (previous != usage_hot)
	{
		usage_stats(previous).add(m_size, -1.0f);
		s_hot.add(m_size, 1.0f);
	}
	if (m_state.load() == state_host)
	{
		s_agp.add(m_size, 1.0f);
		if (paging_enabled())
			request_transfer_to_device();
	}
	UTL_spin_locker lock(m_lock);
	return m_ref;
}

// Only a cold buffer changes state. A hot one still has the time recorded, which counts once it
// has cooled to warm.
void gfx_managed_buffer::hint_future_usage()
{
	m_hint_time.store(frame_now());
	change_usage_state(usage_cold, usage_warm);
}

void gfx_managed_buffer::touch() { m_use_time.store(frame_now()); }

void gfx_managed_buffer::update_state(State state)
{
	// A failed exchange reloads old, so the loop also ends when another thread has already set the
	// same state.
	int old = m_state.load();
	while (old != state && !m_state.compare_exchange_weak(old, state))
	{
	}
	if (old == state)
		return;
	size_stats* to = residency_stats(state);
	if (!to)
		return;
	// Counted under the residency it left until now, which a transfer does not change.
	const int counted = m_counted.exchange(state);
	// Going from host through a transfer to device moves the bytes between the totals once, at the
	// end. A transfer that falls back to host finds counted equal to state and changes no total.
	if (counted != state)
	{
		if (size_stats* from = residency_stats(counted))
			from->add(m_size, -1.0f);
		to->add(m_size, 1.0f);
	}
	update_region(state == state_device ? gfx_memory_region_device : gfx_memory_region_host);
}

gfx_object_handle<gfx_usage_probe> gfx_managed_buffer::update_memory(const gfx_memory_ref& ref)
{
	{
		UTL_spin_locker lock(m_lock);
		m_ref = ref;
	}
	return gfx_usage_probe_factory::make_probe(m_device, {});
}

// Tells the last release whether it may delete the buffer. The first time the controller takes it
// over and the answer is no; m_controller is null after that, so the release from the pending list
// gets a yes.
bool gfx_managed_buffer::will_delete()
{
	gfx_managed_buffer_controller* controller = m_controller;
	if (!controller)
		return true;
	m_controller = nullptr;
	controller->register_buffer_for_deletion(this);
	return false;
}

// The compare-and-swap admits one transfer at a time, and only from the opposite side. A request
// for the side the buffer is already on, or one made during a transfer, does nothing.
void gfx_managed_buffer::request_transfer(bool to_device)
{
	gfx_object_handle<gfx_managed_buffer> hold(this);
	int expected = to_device ? state_host : state_device;
	if (!m_state.compare_exchange_strong(expected, state_in_transfer))
		return;
	// Copied under the lock but used after it is released, since update_memory() takes the same
	// lock.
	gfx_memory_ref ref;
	{
		UTL_spin_locker lock(m_lock);
		m_transfer_time.store(frame_now());
		ref = m_ref;
	}
	if (to_device)
		transfer_to_device(ref);
	else
		transfer_to_host(ref);
}

gfx_managed_buffer_controller::gfx_managed_buffer_controller(gfx_logical_device* device) : m_device(device)
{
	GFX_ASSERT(device);
	m_infinite_transfers = cmdline.has_option("--gfx_agp_infinite_transfers");
}

gfx_managed_buffer_controller::~gfx_managed_buffer_controller()
{
	std::vector<gfx_managed_buffer*> pending;
	{
		UTL_spin_locker lock(m_lock);
		pending.swap(m_pending_deletions);
		// Their last release must not reach a controller that is gone.
		for (gfx_managed_buffer* buffer : m_buffers)
			buffer->m_controller = nullptr;
		m_buffers.clear();
	}
	// Still held by a transfer: that holder deletes them now that they have no controller.
	for (gfx_managed_buffer* buffer : pending)
		buffer->release();
}

void gfx_managed_buffer_controller::register_buffer(gfx_managed_buffer* buffer)
{
	UTL_spin_locker lock(m_lock);
	m_buffers.push_back(buffer);
}

// Moves the buffer from the live list to the pending one under a single lock. The last live entry
// fills the gap, so the order in which do_per_frame_work() shares out the budget can change.
void gfx_managed_buffer_controller::register_buffer_for_deletion(gfx_managed_buffer* buffer)
{
	UTL_spin_locker lock(m_lock);
	m_pending_deletions.push_back(buffer);
	auto iterator = std::find(m_buffers.begin(), m_buffers.end(), buffer);
	GFX_ASSERT(iterator != m_buffers.end());
	*iterator = m_buffers.back();
	m_buffers.pop_back();
}

size_t gfx_managed_buffer_controller::pending_deletion_count()
{
	UTL_spin_locker lock(m_lock);
	return m_pending_deletions.size();
}

// fn runs with the lock held, so it must not create a buffer on this controller or drop a last
// reference: both would take the lock again.
void gfx_managed_buffer_controller::get_buffers(const std::function<void(const std::vector<gfx_managed_buffer*>&)>& fn)
{
	UTL_spin_locker lock(m_lock);
	fn(m_buffers);
}

void gfx_managed_buffer_controller::demote(gfx_managed_buffer* buffer,
	std::vector<gfx_object_handle<gfx_managed_buffer>>& held)
{
	buffer->change_usage_state(gfx_managed_buffer::usage_warm, gfx_managed_buffer::usage_cold);
	if (paging_enabled())
	{
		held.emplace_back(buffer);
		buffer->request_transfer_to_host();
	}
}

void gfx_managed_buffer_controller::do_per_frame_work()
{
	// Buffers a transfer was requested for stay held until the lock is gone: a last release in
	// here would hand the buffer back to this controller while it holds its own lock.
	std::vector<gfx_object_handle<gfx_managed_buffer>> held;
	{
		UTL_spin_locker lock(m_lock);

		for (size_t i = 0; i < m_pending_deletions.size();)
		{
			gfx_managed_buffer* buffer = m_pending_deletions[i];
			// A count of 1 is the pending list's own reference. Anything above it is another
			// holder, such as a transfer, and the buffer waits for a later frame.
			if (buffer->get_ref_count() != 1)
			{
				++i;
				continue;
			}
			// The last entry fills the gap, so i stays put to look at that one next.
			m_pending_deletions[i] = m_pending_deletions.back();
			m_pending_deletions.pop_back();
			buffer->release();
		}

		const double now = frame_now();
		s_missed.bytes.m_value = 0.0f;
		s_missed.count.m_value = 0.0f;
		const bool paging = paging_enabled();
		const uint64_t max_movement = uint64_t(s_max_movement_bytes.m_value);
		// accepted is held against the warm budget and moved against the frame's movement limit;
		// hot buffers are charged to neither.
		uint64_t accepted = 0;
		uint64_t moved = 0;
		uint64_t moves = 0;

		for (gfx_managed_buffer* buffer : m_buffers)
		{
			const uint64_t size = buffer->m_size;
			switch (buffer->get_usage_state())
			{
			case gfx_managed_buffer::usage_cold: break;

			case gfx_managed_buffer::usage_hot:
			{
				if (now - buffer->m_transfer_time.load() <= k_hot_window)
					break;
				const double unused = now - buffer->m_use_time.load();
				const int desired = unused <= k_hot_window ? gfx_managed_buffer::state_device
														   : gfx_managed_buffer::state_host;
				int state;
				{
					UTL_spin_locker buffer_lock(buffer->m_lock);
					state = buffer->m_state.load();
				}
				if (state == desired || state == gfx_managed_buffer::state_in_transfer)
					break;
				// On the device but unused for too long: the buffer only steps down to warm, and
				// its memory stays put until a later pass judges it as warm.
				if (unused > k_hot_window)
					buffer->change_usage_state(gfx_managed_buffer::usage_hot, gfx_managed_buffer::usage_warm);
				else if (paging)
				{
					held.emplace_back(buffer);
					buffer->request_transfer_to_device();
				}
				break;
			}

			case gfx_managed_buffer::usage_warm:
			{
				bool keep = now - buffer->m_transfer_time.load() <= k_warm_window;
				if (!keep)
				{
					const double unannounced = now - buffer->m_hint_time.load();
					const int desired = unannounced <= k_warm_window ? gfx_managed_buffer::state_device
																	 : gfx_managed_buffer::state_host;
					int state;
					{
						UTL_spin_locker buffer_lock(buffer->m_lock);
						state = buffer->m_state.load();
					}
					keep = state == desired || state == gfx_managed_buffer::state_in_transfer;
					if (!keep)
					{
						// On the device with its announcement expired, so it goes cold and back to
						// host memory.
						if (unannounced > k_warm_window)
						{
							demote(buffer, held);
							break;
						}
						// In host memory and announced lately: move it if the budget takes it.
						if (accepted + size <= m_warm_budget)
						{
							const uint64_t would_move = moved + size;
							// The test on moves lets the first move through whatever its size.
							// With the default limit of 104857600, a buffer of 150000000 bytes
							// still moves, and the next candidate waits; without the test it would
							// wait forever.
							if (would_move > max_movement && moves > 0 && !m_infinite_transfers)
								break;	// the frame's movement is used up; next frame
							if (paging)
							{
								held.emplace_back(buffer);
								buffer->request_transfer_to_device();
							}
							accepted += size;
							moves += 1;
							moved = would_move;
						}
						else
						{
							s_missed.add(size, 1.0f);
							demote(buffer, held);
						}
						break;
					}
				}
				// Buffers that stay put use up budget too, in list order. With a budget of 100 and
				// sizes 60, 30 and 20, the first two fit and the third is demoted.
				if (accepted + size <= m_warm_budget)
					accepted += size;
				else
					demote(buffer, held);
				break;
			}
			}
		}
	}
}
