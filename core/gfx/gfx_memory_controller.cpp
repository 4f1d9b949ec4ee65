/*
 * Turns the budget of a linked backend into descending thresholds and grades the allocated amount
 * against them as a pressure level. Linking a backend computes the limits, then the pressure, then
 * the preferred allocation behaviours; afterwards the backend repeats the first two through
 * update_limits, or the pressure alone through memory_did_change. The spin lock is held while the
 * backend's figures are read and while notifications go out, so neither may call back into a
 * locking method. Allocation exceptions stand apart from this: they are a count per thread, kept
 * without the lock.
 */
#include "core/gfx/gfx_memory_controller.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_physical_device.h"
#include "core/types/UTL_thread.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/hl_string.h"

namespace {

constexpr uint64_t k_mib = 1024ull * 1024ull;
constexpr uint64_t k_gib = 1024ull * k_mib;
// Budgets that move less than this keep their thresholds, so per-frame jitter does not reprint.
constexpr uint64_t k_budget_change = 128 * k_mib;
// The physical device kind of a GPU outside the machine: paging over its link costs too much.
constexpr int32_t k_external_gpu_class = 3;

uint64_t minus_saturating(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

} // namespace

// Each threshold is taken off the one before it. With a budget of 8 GiB the first record gives
// heavy 7680 MiB, slight 7424, none 6912 and negative 6400, with a hysteresis of 256 MiB.
const gfx_memory_thresholds s_gfx_memory_controller_thresholds[3] = {
	{6 * k_gib, 512 * k_mib, 256 * k_mib, 512 * k_mib},
	{4 * k_gib, 256 * k_mib, 512 * k_mib, 256 * k_mib},
	{0, 128 * k_mib, 64 * k_mib, 128 * k_mib},
};

// Relies on the descending order of the table: 6 GiB exactly takes the first record, 5 GiB the
// second. The last minimum is 0, so the loop finds a record for every budget.
const gfx_memory_thresholds& gfx_memory_controller_get_thresholds_for_budget(uint64_t budget)
{
	for (const gfx_memory_thresholds& r : s_gfx_memory_controller_thresholds)
		if (budget >= r.min_budget)
			return r;
	return s_gfx_memory_controller_thresholds[2];
}

const char* gfx_memory_pressure_to_str(gfx_memory_pressure pressure)
{
	switch (pressure)
	{
	case gfx_memory_pressure_negative: return "negative_pressure";
	case gfx_memory_pressure_none: return "no_pressure";
	case gfx_memory_pressure_slight: return "slight_pressure";
	case gfx_memory_pressure_heavy: return "heavy_pressure";
	default: return "Unknown";
	}
}

// ---- gfx_allocation_exception_handle ----

gfx_allocation_exception_handle::gfx_allocation_exception_handle(gfx_allocation_exception_handle&& o) noexcept
	: m_controller(std::exchange(o.m_controller, nullptr))
{
}

gfx_allocation_exception_handle& gfx_allocation_exception_handle::operator=(
	gfx_allocation_exception_handle&& o) noexcept
{
	// Without this test a self-move would release the exception and still keep the pointer, so the
	// destructor would release it a second time.
	if (this != &o)
	{
		if (m_controller)
			m_controller->release_allocation_exception();
		m_controller = std::exchange(o.m_controller, nullptr);
	}
	return *this;
}

// A moved-from or default handle has no controller and releases nothing. Destroy a handle on the
// thread that made the exception, because the release lowers the calling thread's count.
gfx_allocation_exception_handle::~gfx_allocation_exception_handle()
{
	if (m_controller)
		m_controller->release_allocation_exception();
}

// ---- gfx_memory_controller ----

gfx_memory_controller::gfx_memory_controller(gfx_logical_device* device)
	: m_device(device), m_exception_key(UTL_tls_allocate())
{
}

gfx_memory_controller::~gfx_memory_controller() {}

// With null the limits become invalid, while the pressure level and the behaviours keep their last
// values.
void gfx_memory_controller::link_backend(gfx_memory_controller_backend* backend)
{
	{
		UTL_spin_locker lock(m_lock);
		m_backend = backend;
	}
	// Must follow the block above, as calculate_limits takes the same lock.
	calculate_limits();
	if (backend)
		setup_behaviours();
}

void gfx_memory_controller::set_backend(gfx_memory_controller_backend* backend) { link_backend(backend); }

void gfx_memory_controller::setup_behaviours()
{
	gfx_physical_device* physical = m_device ? m_device->get_physical_device() : nullptr;
	gfx_allocation_behavior objects =
		physical && physical->m_device_class == k_external_gpu_class ? gfx_allocation_device : gfx_allocation_managed;
	gfx_allocation_behavior scenery = gfx_allocation_managed;
	// The options are applied after the device check and can only force device memory; neither
	// turns an external GPU's objects back to managed.
	if (cmdline.has_option("--gfx_tile_in_vram"))
		scenery = gfx_allocation_device;
	if (cmdline.has_option("--gfx_obj_in_vram"))
		objects = gfx_allocation_device;

	UTL_spin_locker lock(m_lock);
	m_behaviour[0] = objects;
	m_behaviour[1] = scenery;
}

gfx_allocation_behavior gfx_memory_controller::get_preferred_allocation_behaviour(gfx_allocation_type type)
{
	switch (type)
	{
	case gfx_allocation_type_object:
	case gfx_allocation_type_scenery:
	{
		UTL_spin_locker lock(m_lock);
		// The type doubles as the index: 0 for objects, 1 for scenery, matching the order
		// setup_behaviours writes.
		return m_behaviour[type];
	}
	case gfx_allocation_type_device: return gfx_allocation_device;
	default: GFX_ASSERT(true == false);
	}
	return gfx_allocation_device;
}

void gfx_memory_controller::calculate_limits()
{
	// Filled under the lock and printed after it, so threads spinning on the lock do not wait for
	// console output.
	std::string line;
	{
		UTL_spin_locker lock(m_lock);
		if (!m_backend)
		{
			m_limits_valid = false;
			return;
		}
		const uint64_t budget = m_backend->get_memory_budget();
		// The distance is measured from the last budget that set the thresholds, not the last one
		// seen, so slow drift adds up: three steps of 50 MiB reach 150 MiB and trigger a
		// recompute. Subtracting the smaller from the larger avoids unsigned wrap.
		const uint64_t moved = budget > m_last_budget ? budget - m_last_budget : m_last_budget - budget;
		// Limits dropped while unlinked are recomputed even when the budget did not move.
		if (m_last_budget == 0 || moved >= k_budget_change || !m_limits_valid)
		{
			const gfx_memory_thresholds& r = gfx_memory_controller_get_thresholds_for_budget(budget);
			// Small budgets saturate at 0 rather than wrap: wrapped thresholds are near 2^64, and
			// every amount, even one past the budget, would count as negative pressure.
			m_heavy_threshold = minus_saturating(budget, r.heavy_margin);
			m_slight_threshold = minus_saturating(m_heavy_threshold, r.slight_step);
			m_none_threshold = minus_saturating(m_slight_threshold, r.pressure_step);
			m_negative_threshold = minus_saturating(m_none_threshold, r.pressure_step);
			m_hysteresis = r.pressure_step / 2;
			m_limits_valid = true;
			m_last_budget = budget;

			char buf[512];
			std::snprintf(buf, sizeof(buf),
				"Device budget changed to %s. Memory thresholds are now: heavy: %s, slight: %s, none: %s, "
				"negative: %s. Current: %s\n",
				str_format_bytes(static_cast<long>(budget)).c_str(), gfx_format_memory_size(m_heavy_threshold).c_str(),
				gfx_format_memory_size(m_slight_threshold).c_str(), gfx_format_memory_size(m_none_threshold).c_str(),
				gfx_format_memory_size(m_negative_threshold).c_str(),
				gfx_format_memory_size(m_backend->get_allocated_memory()).c_str());
			line = buf;
		}
	}
	if (!line.empty())
	{
		std::fputs(line.c_str(), stdout);
		std::fflush(stdout);
	}
	// Runs even when the thresholds stayed put, since the allocated amount may have moved. It
	// takes the lock itself, so it has to come after the block.
	calculate_pressure();
}

void gfx_memory_controller::calculate_pressure()
{
	UTL_spin_locker lock(m_lock);
	if (!m_limits_valid || !m_backend)
		return;
	const uint64_t a = m_backend->get_allocated_memory();
	gfx_memory_pressure level;
	// Outside the middle band the amount alone decides; between negative and slight the previous
	// level counts too. With the 8 GiB figures, negative lasts until 7168 MiB (none plus
	// hysteresis), and slight or heavy lasts until the amount falls to 7168. Heavy at 7300 MiB
	// therefore stays heavy rather than easing to slight, while no pressure holds across the whole
	// band.
	if (a <= m_negative_threshold)
		level = gfx_memory_pressure_negative;
	else if (a > m_slight_threshold)
		level = a > m_heavy_threshold ? gfx_memory_pressure_heavy : gfx_memory_pressure_slight;
	else if (m_pressure == gfx_memory_pressure_negative)
		level = a < m_none_threshold + m_hysteresis ? gfx_memory_pressure_negative : gfx_memory_pressure_none;
	else if (m_pressure == gfx_memory_pressure_none)
		level = gfx_memory_pressure_none;
	else
		level = a > m_none_threshold + m_hysteresis ? m_pressure : gfx_memory_pressure_none;

	if (level != m_pressure)
	{
		// Stored before the notifications, which go out only on a change, to the backend first and
		// then to the subclass.
		m_pressure = level;
		m_backend->receive_memory_pressure_notification(level);
		receive_memory_pressure_notification(level);
	}
}

int64_t gfx_memory_controller::calculate_change_to_equal_pressure()
{
	UTL_spin_locker lock(m_lock);
	if (!m_limits_valid || !m_backend)
		return 0;
	// Signed arithmetic, because the result turns negative once the none threshold is passed: 6912
	// MiB less 6000 allocated and 200 carved out leaves 712, but with 7000 allocated it is -288.
	return static_cast<int64_t>(m_none_threshold) - static_cast<int64_t>(m_backend->get_allocated_memory()) -
		static_cast<int64_t>(m_carved_out_space);
}

uint64_t gfx_memory_controller::get_allocated_memory()
{
	UTL_spin_locker lock(m_lock);
	return m_limits_valid && m_backend ? m_backend->get_allocated_memory() : 0;
}

uint64_t gfx_memory_controller::get_memory_budget()
{
	UTL_spin_locker lock(m_lock);
	return m_limits_valid && m_backend ? m_backend->get_memory_budget() : 0;
}

uint64_t gfx_memory_controller::get_total_device_memory()
{
	UTL_spin_locker lock(m_lock);
	return m_limits_valid && m_backend ? m_backend->get_total_device_memory() : 0;
}

void gfx_memory_controller::carve_out_space(uint64_t size)
{
	UTL_spin_locker lock(m_lock);
	m_carved_out_space += size;
}

void gfx_memory_controller::return_carved_out_space(uint64_t size)
{
	UTL_spin_locker lock(m_lock);
	// Returning more than was carved out would wrap the unsigned total to nearly 2^64.
	GFX_ASSERT(size <= m_carved_out_space);
	m_carved_out_space -= size;
}

uint64_t gfx_memory_controller::get_carved_out_space()
{
	UTL_spin_locker lock(m_lock);
	return m_carved_out_space;
}

void gfx_memory_controller::clear_memory_pool(gfx_memory_pool pool)
{
	if (m_backend)
		m_backend->clear_memory_pool(pool);
}

void gfx_memory_controller::destroy_memory_pool(gfx_memory_pool pool)
{
	if (m_backend)
		m_backend->destroy_memory_pool(pool);
}

gfx_allocation_exception_handle gfx_memory_controller::make_allocation_exception()
{
	// The thread's slot holds the count itself, cast to a pointer, so nothing is allocated. Nested
	// exceptions add up, and the thread stays exempt until its last handle is gone.
	const intptr_t n = reinterpret_cast<intptr_t>(UTL_tls_get(m_exception_key));
	UTL_tls_set(m_exception_key, reinterpret_cast<void*>(n + 1));
	return gfx_allocation_exception_handle(this);
}

bool gfx_memory_controller::has_allocation_exception()
{
	return reinterpret_cast<intptr_t>(UTL_tls_get(m_exception_key)) > 0;
}

void gfx_memory_controller::release_allocation_exception()
{
	const intptr_t n = reinterpret_cast<intptr_t>(UTL_tls_get(m_exception_key));
	UTL_tls_set(m_exception_key, reinterpret_cast<void*>(n - 1));
}

gfx_memory_pressure gfx_memory_controller::get_memory_pressure()
{
	UTL_spin_locker lock(m_lock);
	return m_pressure;
}

bool gfx_memory_controller::limits_valid()
{
	UTL_spin_locker lock(m_lock);
	return m_limits_valid;
}

// Copied under one lock, so the five values belong to the same computation.
void gfx_memory_controller::get_thresholds(uint64_t* heavy, uint64_t* slight, uint64_t* none, uint64_t* negative,
	uint64_t* hysteresis)
{
	UTL_spin_locker lock(m_lock);
	*heavy = m_heavy_threshold;
	*slight = m_slight_threshold;
	*none = m_none_threshold;
	*negative = m_negative_threshold;
	*hysteresis = m_hysteresis;
}

// ---- gfx_memory_controller_backend ----

void gfx_memory_controller_backend::clear_memory_pool(gfx_memory_pool pool)
{
	GFX_ASSERT_MSG(pool != gfx_memory_pool_main, "can't clear the main memory pool");
}

void gfx_memory_controller_backend::destroy_memory_pool(gfx_memory_pool pool)
{
	GFX_ASSERT_MSG(pool != gfx_memory_pool_main, "can't clear the main memory pool");
}

void gfx_memory_controller_backend::set_client_controller(gfx_memory_controller* controller)
{
	// Set before linking, because linking can already send this backend a pressure notification.
	// Null clears this side only.
	m_client = controller;
	if (controller)
		controller->link_backend(this);
}

void gfx_memory_controller_backend::update_limits()
{
	if (m_client)
		m_client->calculate_limits();
}

// Takes the client's lock twice, once to compute and once to read, so the level returned may
// already reflect another thread's later update.
gfx_memory_pressure gfx_memory_controller_backend::memory_did_change()
{
	if (!m_client)
		return gfx_memory_pressure_negative;
	m_client->calculate_pressure();
	return m_client->get_memory_pressure();
}
