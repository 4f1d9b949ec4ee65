#include "core/gfx/gfx_query.h"
#include "core/types/UTL_stat.h"

#include "core/gfx/gfx_assert.h"

gfx_query::gfx_query(gfx_logical_device* device, std::string_view name, gfx_query_type type, uint32_t slot_count)
	: gfx_resource(device, name), m_type(type), m_slot_count(slot_count), m_results(slot_count)
{
}

// Slot numbers come from the callers' own bookkeeping (ring positions of the GPU timers); one past
// the end would read or write beyond the results, so every slot and range is checked first.
bool gfx_query::has_result(uint32_t slot) const
{
	GFX_ASSERT(slot < m_slot_count);
	return m_results[slot].available;
}

bool gfx_query::can_write(uint32_t slot) const
{
	GFX_ASSERT(slot < m_slot_count);
	return !m_results[slot].written;
}

uint64_t gfx_query::get_value(uint32_t index) const
{
	GFX_ASSERT(index < m_slot_count);
	GFX_ASSERT_MSG(m_results[index].available, "Query needs to have a result to be read");
	return m_results[index].value;
}

std::pair<double, uint64_t> gfx_query::get_duration(uint32_t start_slot, uint32_t end_slot) const
{
	const uint64_t start = get_value(start_slot);
	const uint64_t end = get_value(end_slot);
	GFX_ASSERT(end >= start);
	return resolve_duration(end - start);
}

std::pair<double, uint64_t> gfx_query::resolve_duration(uint64_t ticks) const
{
	return {static_cast<double>(ticks) * m_tick_period / 1e9, ticks};
}

void gfx_query::reset_query(uint32_t first, uint32_t count)
{
	// Written so that first + count cannot wrap round past the check.
	GFX_ASSERT(first <= m_slot_count && count <= m_slot_count - first);
	for (uint32_t index = first; index < first + count; ++index)
	{
		GFX_ASSERT(m_results[index].written && m_results[index].available);
		m_results[index].written = false;
		m_results[index].available = false;
	}
}

std::pair<uint32_t, uint32_t> gfx_query::get_edge_index_in_range(uint32_t start, uint32_t count) const
{
	GFX_ASSERT(start <= m_slot_count && count <= m_slot_count - start);
	std::pair<uint32_t, uint32_t> edges{0xFFFFFFFFu, 0xFFFFFFFFu};
	for (uint32_t i = start; i < start + count; ++i)
	{
		const uint64_t v = m_results[i].value;
		if (edges.first == 0xFFFFFFFFu || v <= m_results[edges.first].value)
			edges.first = i;
		if (edges.second == 0xFFFFFFFFu || v >= m_results[edges.second].value)
			edges.second = i;
	}
	return edges;
}

void gfx_query::mark_written(uint32_t slot)
{
	GFX_ASSERT(slot < m_slot_count);
	m_results[slot].written = true;
}

void gfx_query::set_result(uint32_t slot, uint64_t value)
{
	GFX_ASSERT(slot < m_slot_count);
	m_results[slot] = result{value, true, true};
}

// The stat lives in the ground layer; reading its query needs the device layer.
void UTL_gpu_timer_stat::collect_data()
{
	while (!m_pending.empty() && m_query)
	{
		auto [first, count] = m_pending.front();
		if (count == 0)
		{
			m_value = 0.0f;
			m_pending.erase(m_pending.begin());
			continue;
		}
		auto slot = [&](uint32_t i) { return (first + i) % m_slot_count; };
		// Consume a batch only once all of it is in: reset slots never report a result again,
		// so a half-consumed batch would block every later one.
		for (uint32_t i = 0; i < count; i += 2)
			if (!m_query->has_result(slot(i)) || !m_query->has_result((slot(i) + 1) % m_slot_count))
				return;
		double sum = 0.0;
		for (uint32_t i = 0; i < count; i += 2)
		{
			uint32_t e = slot(i), h = (e + 1) % m_slot_count;
			sum += m_query->get_duration(e, h).first;
			if (h == e + 1)
				m_query->reset_query(e, 2);
			else
			{
				m_query->reset_query(e, 1);
				m_query->reset_query(h, 1);
			}
			if (!m_first_slot_known)
			{
				m_first_slot = e;
				m_first_slot_known = true;
			}
		}
		m_value = (float)sum;
		m_pending.erase(m_pending.begin());
	}
}
