#pragma once
// A set of GPU query slots (timestamps or occlusion counts). The backend records into the slots
// and fills in their results; readers poll has_result() and turn pairs of stamps into time.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/gfx/gfx_object.h"

class gfx_command_buffer;

enum gfx_query_type : uint32_t
{
	gfx_query_timestamp = 0,
	gfx_query_occlusion = 1,
};

class gfx_query : public gfx_resource
{
public:
	struct result
	{
		uint64_t value = 0;
		bool written = false;
		bool available = false;
	};

	gfx_query(gfx_logical_device* device, std::string_view name, gfx_query_type type, uint32_t slot_count);

	// Backend: the timestamp at the bottom of the pipe when bottom is true, else at the top.
	virtual void write_timestamp(gfx_command_buffer* cb, uint32_t slot, bool bottom) = 0;
	virtual void begin_query(gfx_command_buffer* cb, uint32_t slot) = 0;
	virtual void end_query(gfx_command_buffer* cb, uint32_t slot) = 0;

	gfx_query_type get_type() const { return m_type; }
	uint32_t get_slot_count() const { return m_slot_count; }
	float get_tick_period() const { return m_tick_period; }

	bool has_result(uint32_t slot) const;
	bool can_write(uint32_t slot) const;
	uint64_t get_value(uint32_t slot) const;
	// (seconds, ticks) from the stamp of start to the stamp of end; both must be available and in order.
	std::pair<double, uint64_t> get_duration(uint32_t start, uint32_t end) const;
	std::pair<double, uint64_t> resolve_duration(uint64_t ticks) const;
	// Frees count slots from first for reuse; each must hold an available result.
	void reset_query(uint32_t first, uint32_t count);
	// (slot of the smallest value, slot of the largest) among count slots from start; later slots
	// win ties; both 0xFFFFFFFF for no slots.
	std::pair<uint32_t, uint32_t> get_edge_index_in_range(uint32_t start, uint32_t count) const;

	// Backend side: the slot was recorded into a command buffer...
	void mark_written(uint32_t slot);
	// ...and its value came back from the device.
	void set_result(uint32_t slot, uint64_t value);
	void set_tick_period(float nanoseconds_per_tick) { m_tick_period = nanoseconds_per_tick; }

protected:
	gfx_query_type m_type;
	uint32_t m_slot_count;
	float m_tick_period = 1.0f;
	std::vector<result> m_results;
};

class gfx_query_factory
{
public:
	virtual ~gfx_query_factory() = default;
	virtual gfx_object_handle<gfx_query> create_query(std::string_view name, gfx_query_type type, uint32_t slots) = 0;
};
