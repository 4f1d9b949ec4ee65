#include "core/gfx/gfx_query.h"

#include "core/types/assert.h"

gfx_query::gfx_query(unsigned slot_count, double tick_period_ns)
	: m_results(slot_count), m_tick_period_ns(tick_period_ns)
{
}

bool gfx_query::has_result(unsigned slot) const
{
	YQ_ASSERT(slot < m_results.size());
	return m_results[slot].available;
}

double gfx_query::get_duration(unsigned first, unsigned second) const
{
	YQ_ASSERT(first < m_results.size() && second < m_results.size());
	const result& a = m_results[first];
	const result& b = m_results[second];
	YQ_ASSERT_MSG(a.available && b.available, "GPU query %u or %u has no result", first, second);
	YQ_ASSERT_MSG(b.ticks >= a.ticks, "GPU query %u ends before it starts", second);
	return static_cast<double>(b.ticks - a.ticks) * m_tick_period_ns / 1e9;
}

void gfx_query::reset_query(unsigned first, unsigned count)
{
	YQ_ASSERT(first <= m_results.size() && count <= m_results.size() - first);
	for (unsigned i = first; i < first + count; ++i)
	{
		result& r = m_results[i];
		YQ_ASSERT_MSG(r.written && r.available, "GPU query %u reset before its result came back", i);
		r = result();
	}
}

void gfx_query::mark_written(unsigned slot)
{
	YQ_ASSERT(slot < m_results.size());
	m_results[slot].written = true;
}

void gfx_query::set_result(unsigned slot, uint64_t ticks)
{
	YQ_ASSERT(slot < m_results.size());
	m_results[slot] = result{true, true, ticks};
}
