#pragma once
// The profiler: per-thread fixed buffers of timed events, profile tokens naming the profiled
// work, and the mask of active profiling domains. Events are stored only while a recording runs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum pfx_profile_domain : int32_t
{
	pfx_domain_misc = 1,
	pfx_domain_io = 2,
	pfx_domain_gfx = 4,
	pfx_domain_atc = 8,
	pfx_domain_yqlm = 16,
	pfx_domain_render = 32,
	pfx_domain_physics = 64,
	pfx_domain_net = 128,
};

struct pfx_profile_token
{
	typedef int32_t event_weight;

	pfx_profile_token(pfx_profile_domain domain, const std::string_view& name, const char* label,
		event_weight weight);
	pfx_profile_token(pfx_profile_domain domain, const std::string_view& name, const char* label,
		event_weight weight, unsigned extra);

	event_weight weight;
	pfx_profile_domain domain;
	std::string name;

	static uint32_t s_active_domain_mask;
};

enum pfx_event_class : uint8_t
{
	pfx_class_none = 0,
	pfx_class_marker = 1,
	pfx_class_start = 2,
	pfx_class_end = 3,
	pfx_class_send = 4,
	pfx_class_receive = 5,
};

enum pfx_event_type : uint8_t
{
	pfx_type_none = 0,
	pfx_type_frame_boundary = 1,
	pfx_type_task = 2,
	pfx_type_rendering_pass = 3,
	pfx_type_blocking = 4,
	pfx_type_spinning = 5,
	pfx_type_swarm = 6,
	pfx_type_any = 7,
};

extern const char* const k_event_class_strings[6];
extern const char* const k_event_type_strings[8];

struct pfx_record_event
{
	uint64_t time;  // microseconds of the monotonic clock
	uint8_t event_class;
	uint8_t event_type;
	const void* object;  // for a start event: its end event once that is stored
	const char* name;
};

// One per registered thread, allocated as one block with its events following the header.
struct pfx_record_buffer
{
	int32_t capacity;
	int32_t count;

	pfx_record_event* events() { return reinterpret_cast<pfx_record_event*>(this + 1); }
	const pfx_record_event* events() const { return reinterpret_cast<const pfx_record_event*>(this + 1); }
};
static_assert(sizeof(pfx_record_buffer) % alignof(pfx_record_event) == 0);

void pfx_init(int capacity);
void pfx_init_thread(int capacity);
void pfx_exit();
void pfx_exit_thread();
void pfx_update_symbols();
void pfx_set_thread_name(const char* name);
void pfx_track_allocation(void* pointer, size_t size, const char* name);
void pfx_track_free(void* pointer, const char* name);
void pfx_mark_end_of_frame();

// The domain mask for a "--pfx_domains" value; empty means every domain.
uint32_t pfx_parse_domain_mask(const std::string& value);

// The token for (name, category pointer), made on first use; tokens live until process exit.
pfx_profile_token* pfx_find_profile_token(const std::string& name, const char* category,
	pfx_profile_token::event_weight weight);

void pfx_start_recording(void (*stop)(void*), void* ref);
void pfx_start_recording_max_frames(int frames, void (*stop)(void*), void* ref);
void pfx_start_recording_max_time(double microseconds, void (*stop)(void*), void* ref);
void pfx_start_recording_long_frame(double microseconds, void (*stop)(void*), void* ref);
void pfx_stop_recording();
bool pfx_is_recording();

// Marks the end of a frame on the main thread and applies the recording's limits.
void pfx_record_frame_boundary();

// Recorders: store an event in the calling thread's buffer when recording and there is room.
// pfx_record_start returns the stored start event (null when nothing was stored);
// pfx_record_end closes it and links the pair.
pfx_record_event* pfx_record(pfx_event_class event_class, pfx_event_type type, const void* object,
	const char* name);
pfx_record_event* pfx_record_start(pfx_event_type type, const void* object, const char* name);
void pfx_record_end(pfx_record_event* start);

void pfx_clear_recording();
void pfx_get_recording(std::vector<pfx_record_buffer*>& out);
void pfx_dump_recording();
