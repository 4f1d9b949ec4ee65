#pragma once
// A device queue numbers the command buffers it runs by generation, retires them strictly in
// generation order once the GPU is done with them, and runs callbacks when a generation retires.
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/thread/UTL_continuation.h"

class gfx_command_buffer;

enum gfx_queue_class : uint32_t
{
	gfx_queue_class_generic = 0,		// graphics and transfers; the device's root queue
	gfx_queue_class_async_compute = 1,	// compute without graphics
	gfx_queue_class_transfer = 2,		// transfers only
};

// Kinds of command buffer a queue accepts.
typedef uint32_t gfx_queue_type;
enum : gfx_queue_type
{
	gfx_queue_type_transfer = 2,
	gfx_queue_type_graphics = 4,
	gfx_queue_type_async_compute = 8,
};

class gfx_queue
{
public:
	explicit gfx_queue(gfx_queue_class queue_class);
	virtual ~gfx_queue();
	gfx_queue(const gfx_queue&) = delete;
	gfx_queue& operator=(const gfx_queue&) = delete;

	// Retires the completed command buffers at the front of the in-flight list, in order.
	virtual void complete_inflight_buffers();
	virtual void wait_idle() {}

	gfx_queue_class get_class() const { return m_class; }
	gfx_queue_type get_accepted_types() const { return m_accepted_types; }
	uint64_t get_next_generation() const { return m_next_generation.load(); }
	uint64_t get_committed_generation() const { return m_committed_generation.load(); }

	// Holds a reference to the command buffer until it retires; returns its generation (the first is 1).
	uint64_t track_command_buffer(gfx_command_buffer* cb);
	bool has_executing_buffers();
	// Runs at once when the generation has retired, else when it does.
	void add_generation_callback(uint64_t generation, UTL_continuation&& c);
	void fire_generation_callouts(uint64_t generation);

protected:
	gfx_queue_class m_class;
	gfx_queue_type m_accepted_types;
	std::atomic<uint64_t> m_next_generation{0};
	std::atomic<uint64_t> m_committed_generation{0};
	std::atomic<int32_t> m_callback_lock{0};
	std::vector<std::pair<uint64_t, UTL_continuable*>> m_callbacks;
	std::atomic<int32_t> m_inflight_lock{0};
	std::vector<gfx_command_buffer*> m_inflight;
};
