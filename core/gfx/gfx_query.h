#pragma once
// A set of GPU timestamp query slots. The backend records timestamps into the slots and
// fills in their results; readers poll has_result() and turn pairs of stamps into seconds.
#include <cstdint>
#include <vector>

class gfx_query
{
public:
	struct result
	{
		bool written = false;
		bool available = false;
		uint64_t ticks = 0;
	};

	gfx_query(unsigned slot_count, double tick_period_ns);
	virtual ~gfx_query() = default;

	unsigned get_slot_count() const { return static_cast<unsigned>(m_results.size()); }
	double get_tick_period_ns() const { return m_tick_period_ns; }

	// True when the timestamp of the slot can be read.
	bool has_result(unsigned slot) const;
	// Seconds from the stamp of first to the stamp of second; both must be available and in order.
	double get_duration(unsigned first, unsigned second) const;
	// Frees count slots from first for reuse; each must hold an available result.
	void reset_query(unsigned first, unsigned count);

	// Backend side: the slot's timestamp was recorded into a command buffer...
	void mark_written(unsigned slot);
	// ...and its value came back from the device.
	void set_result(unsigned slot, uint64_t ticks);

protected:
	std::vector<result> m_results;
	double m_tick_period_ns;
};
