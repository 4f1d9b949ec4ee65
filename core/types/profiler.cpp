/*
 * Records timed events into one fixed-size buffer per thread and lets the caller fetch or print
 * them. A thread must register through pfx_init or pfx_init_thread before its events are kept;
 * from then on pfx_record appends to that thread's buffer while the global recording flag is set.
 * Starting a recording chooses at most one limit, which pfx_record_frame_boundary tests, stopping
 * the recording and running the caller's callback once it is reached. Starting does not empty the
 * buffers; pfx_clear_recording does. Named tokens live apart from this in a registry of their own.
 */
#include "core/types/profiler.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include "core/types/UTL_thread.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/reserve.h"

uint32_t pfx_profile_token::s_active_domain_mask = 0;

const char* const k_event_class_strings[6] = {"none", "marker", "start", "end", "send", "receive"};
const char* const k_event_type_strings[8] = {
	"none", "frame boundary", "task", "rendering pass", "blocking", "spinning", "swarm", "any"};

pfx_profile_token::pfx_profile_token(pfx_profile_domain d, const std::string_view& n, const char*,
	event_weight w)
	: weight(w), domain(d), name(n)
{
}

pfx_profile_token::pfx_profile_token(pfx_profile_domain d, const std::string_view& n, const char*,
	event_weight w, unsigned)
	: weight(w), domain(d), name(n)
{
}

namespace {

// While this is null, because the thread has not registered or the allocation failed, pfx_record
// drops the thread's events.
thread_local pfx_record_buffer* t_buffer = nullptr;

// Buffers in registration order, the main thread first. Threads normally register one at a
// time, but the lock keeps a late registration from racing a walk over the list.
// Buffers and tokens live until process exit, so their registries are never destroyed.
std::mutex s_threads_lock;
std::vector<pfx_record_buffer*>& threads()
{
	static auto* list = new std::vector<pfx_record_buffer*>;
	return *list;
}

std::atomic<int32_t> s_profile_token_lock{0};
// The category half of the key is a pointer compared by address, so equal category texts at two
// addresses give two tokens.
std::map<std::pair<std::string, const char*>, pfx_profile_token*>& profile_tokens()
{
	static auto* tokens = new std::map<std::pair<std::string, const char*>, pfx_profile_token*>;
	return *tokens;
}

// Only this flag is atomic. The limits, boundary pointers and callback below are plain variables,
// so calls that start, stop or mark a frame must not overlap between threads.
std::atomic<int32_t> g_pfx_is_recording{0};
const pfx_record_event* s_first_boundary = nullptr;
const pfx_record_event* s_last_boundary = nullptr;
// Negative means that this limit, like the two below, is off.
int32_t s_frames_to_record = -1;
double s_time_to_record = -1.0;
double s_longest_frame = -1.0;
void (*s_stop_callback)(void*) = nullptr;
void* s_stop_ref = nullptr;

// Microseconds on the monotonic clock, which setting the system time does not move; 3 s and 250000
// ns give 3000250. A failed clock read gives 0.
uint64_t now_usec()
{
	timespec ts;
	if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
		return 0;
	return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Header and events share one allocation, so the capacity is fixed from here on and recording
// itself allocates nothing. A capacity of 0 or less still lists the thread, but with no room for
// events.
void register_thread(int capacity)
{
	if (capacity < 0)
		capacity = 0;
	auto* buffer = static_cast<pfx_record_buffer*>(
		malloc_retry(sizeof(pfx_record_buffer) + sizeof(pfx_record_event) * static_cast<size_t>(capacity)));
	if (!buffer)
		return;
	buffer->capacity = capacity;
	buffer->count = 0;
	t_buffer = buffer;
	std::lock_guard<std::mutex> g(s_threads_lock);
	threads().push_back(buffer);
}

// Resets what the previous recording left, limits included, so a limited start must set its own
// limit after this call.
void begin_recording(void (*stop)(void*), void* ref)
{
	g_pfx_is_recording.exchange(1);
	s_first_boundary = nullptr;
	s_last_boundary = nullptr;
	s_frames_to_record = -1;
	s_time_to_record = -1.0;
	s_longest_frame = -1.0;
	s_stop_callback = stop;
	s_stop_ref = ref;
}

// Profile tokens of the simulator's areas; kept for the names they give, nothing records here.
struct static_token_row
{
	pfx_profile_domain domain;
	const char* name;
};

const static_token_row k_static_tokens[] = {
	{pfx_domain_misc, "Frame Boundary"}, {pfx_domain_misc, "Garmin"}, {pfx_domain_misc, "App Update"},
	{pfx_domain_misc, "Water"}, {pfx_domain_misc, "Prep Frame"}, {pfx_domain_misc, "Panel"},
	{pfx_domain_misc, "Grab Panel"}, {pfx_domain_misc, "Reflections"}, {pfx_domain_misc, "Soundscape"},
	{pfx_domain_misc, "Upload"}, {pfx_domain_misc, "TEX_make_mipmaps"}, {pfx_domain_misc, "Release textures"},
	{pfx_domain_misc, "Grab textures"}, {pfx_domain_misc, "Paging evaluate"},
	{pfx_domain_misc, "Paging collect"}, {pfx_domain_misc, "Water update"},
	{pfx_domain_misc, "REN_water_prep_frame"}, {pfx_domain_misc, "gui begin per frame"},
	{pfx_domain_misc, "gui per frame"}, {pfx_domain_misc, "gui end per frame"},
	{pfx_domain_misc, "sound per frame"}, {pfx_domain_misc, "init_world_rendering_all"},
	{pfx_domain_misc, "ATCInitialize"}, {pfx_domain_misc, "REN_init"},
	{pfx_domain_misc, "REN_airport_load_lights"}, {pfx_domain_misc, "REN_planet_init"},
	{pfx_domain_misc, "OGL_gbuffer_init"}, {pfx_domain_misc, "weather_apply_init"},
	{pfx_domain_misc, "Init Flight"}, {pfx_domain_misc, "Init Aircraft"}, {pfx_domain_misc, "Region Preload"},
	{pfx_domain_misc, "OBJ Build"}, {pfx_domain_misc, "obj_compute_command_geometry"},
	{pfx_domain_misc, "obj_probe_vector"}, {pfx_domain_misc, "obj_draw_manipulator"},
	{pfx_domain_misc, "Degree Beach"}, {pfx_domain_misc, "Degree Forest"}, {pfx_domain_misc, "Degree Facade"},
	{pfx_domain_misc, "Degree Poly"}, {pfx_domain_misc, "Degree Autogen"}, {pfx_domain_misc, "Degree OBJ"},
	{pfx_domain_misc, "wake"}, {pfx_domain_misc, "vbo"}, {pfx_domain_misc, "world update"},
	{pfx_domain_misc, "wxr_region_class::region_per_frame"},
	{pfx_domain_io, "Airport load"}, {pfx_domain_io, "TEX_obj::do_load"}, {pfx_domain_io, "OBJ IO"},
	{pfx_domain_io, "read_tile_file"}, {pfx_domain_io, "io_read_terrain"},
	{pfx_domain_gfx, "Defragment process"}, {pfx_domain_gfx, "Defragment execute"},
	{pfx_domain_gfx, "Defragment retire"}, {pfx_domain_gfx, "Swapchain acquire"},
	{pfx_domain_gfx, "Swapchain present"}, {pfx_domain_gfx, "Swapchain resize"},
	{pfx_domain_gfx, "gfx_vk_framebuffer_capture::complete()"},
	{pfx_domain_atc, "atc per frame"}, {pfx_domain_atc, "atc per frame UI"},
	{pfx_domain_render, "External Cubemap"}, {pfx_domain_render, "Internal Cubemap"},
	{pfx_domain_render, "CSM"}, {pfx_domain_render, "Dome"}, {pfx_domain_render, "Globe"},
	{pfx_domain_render, "Tile Terrain"}, {pfx_domain_render, "World Solid"},
	{pfx_domain_render, "World Blended"}, {pfx_domain_render, "Cabin"}, {pfx_domain_render, "Scene Per Frame"},
	{pfx_domain_render, "Reflection Water"}, {pfx_domain_render, "3D Scenery"},
	{pfx_domain_render, "2D Instruments"}, {pfx_domain_render, "Terrain grid"}, {pfx_domain_render, "Terrain"},
	{pfx_domain_render, "Airport"}, {pfx_domain_render, "Clutter"}, {pfx_domain_render, "Collector Sort"},
	{pfx_domain_render, "Collector Draw"}, {pfx_domain_render, "OpenXR Wait For Frame"},
	{pfx_domain_render, "OpenXR End Frame"}, {pfx_domain_render, "Water draw"},
	{pfx_domain_render, "renderGaugeToFBO"}, {pfx_domain_render, "airport_manager::per_render"},
	{pfx_domain_render, "Terrain bucket"}, {pfx_domain_render, "Terrain plot layer"},
	{pfx_domain_physics, "frame_dag"}, {pfx_domain_physics, "airport_manager::per_frame"},
	{pfx_domain_net, "inet_listen"}, {pfx_domain_net, "ack_received"}, {pfx_domain_net, "decode"},
};

std::vector<pfx_profile_token> make_static_tokens()
{
	std::vector<pfx_profile_token> tokens;
	tokens.reserve(std::size(k_static_tokens));
	for (const static_token_row& row : k_static_tokens)
		tokens.emplace_back(row.domain, row.name, nullptr, std::string_view(row.name) == "Frame Boundary" ? 2 : 1);
	return tokens;
}

const std::vector<pfx_profile_token> s_static_tokens = make_static_tokens();

}  // namespace

// Combines the bits of the comma-separated names; an empty value selects all domains. Names must
// match exactly, spaces included, and unknown ones add nothing: "io,foo" gives just the io bit,
// and "foo" alone gives 0.
uint32_t pfx_parse_domain_mask(const std::string& value)
{
	if (value.empty())
		return 0xFFFFFFFFu;
	static const std::pair<const char*, uint32_t> k_names[] = {{"misc", pfx_domain_misc},
		{"io", pfx_domain_io}, {"gfx", pfx_domain_gfx}, {"atc", pfx_domain_atc}, {"yqlm", pfx_domain_yqlm},
		{"render", pfx_domain_render}, {"physics", pfx_domain_physics}, {"net", pfx_domain_net}};
	uint32_t mask = 0;
	size_t start = 0;
	for (;;)
	{
		size_t comma = value.find(',', start);
		const std::string piece = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
		if (piece == "all")
			mask = 0xFFFFFFFFu;
		for (const auto& [name, bit] : k_names)
			if (piece == name)
				mask |= bit;
		if (comma == std::string::npos)
			break;
		start = comma + 1;
	}
	return mask;
}

void pfx_init(int capacity)
{
	register_thread(capacity);
	pfx_profile_token::s_active_domain_mask = pfx_parse_domain_mask(cmdline.get_option("--pfx_domains"));
}

void pfx_init_thread(int capacity) { register_thread(capacity); }

void pfx_exit() {}
void pfx_exit_thread() {}
void pfx_update_symbols() {}
void pfx_set_thread_name(const char*) {}
void pfx_track_allocation(void*, size_t, const char*) {}
void pfx_track_free(void*, const char*) {}
void pfx_mark_end_of_frame() {}

// Returns the same token for the same name and category pointer, creating it at the first request;
// the weight passed by later requests is ignored.
pfx_profile_token* pfx_find_profile_token(const std::string& name, const char* category,
	pfx_profile_token::event_weight weight)
{
	// Lookup and insertion stay under one lock, or two threads asking for a new name could each
	// create a token.
	UTL_spin_lock(s_profile_token_lock);
	auto key = std::make_pair(name, category);
	auto& tokens = profile_tokens();
	auto it = tokens.find(key);
	pfx_profile_token* token;
	if (it != tokens.end())
		token = it->second;
	else
	{
		token = new pfx_profile_token(pfx_domain_misc, name, category, weight);
		tokens.emplace(std::move(key), token);
	}
	UTL_spin_unlock(s_profile_token_lock);
	return token;
}

void pfx_start_recording(void (*stop)(void*), void* ref) { begin_recording(stop, ref); }

void pfx_start_recording_max_frames(int frames, void (*stop)(void*), void* ref)
{
	begin_recording(stop, ref);
	s_frames_to_record = frames;
}

void pfx_start_recording_max_time(double microseconds, void (*stop)(void*), void* ref)
{
	begin_recording(stop, ref);
	s_time_to_record = microseconds;
}

void pfx_start_recording_long_frame(double microseconds, void (*stop)(void*), void* ref)
{
	begin_recording(stop, ref);
	s_longest_frame = microseconds;
}

// Also called by pfx_record_frame_boundary when a limit is reached. The flag is cleared first, so
// the callback finds recording off, and dropping the callback afterwards keeps a second stop from
// calling it again.
void pfx_stop_recording()
{
	g_pfx_is_recording.exchange(0);
	if (s_stop_callback)
		s_stop_callback(s_stop_ref);
	s_stop_callback = nullptr;
	s_stop_ref = nullptr;
}

bool pfx_is_recording() { return g_pfx_is_recording.load() != 0; }

// Returns the new event, or null when recording is off, the thread has no buffer or the buffer is
// full; a full buffer keeps its old events and drops new ones. The name is stored as a pointer, so
// its text must last as long as the event is read.
pfx_record_event* pfx_record(pfx_event_class event_class, pfx_event_type type, const void* object,
	const char* name)
{
	if (g_pfx_is_recording.load() == 0)
		return nullptr;
	pfx_record_buffer* buffer = t_buffer;
	if (!buffer || buffer->count >= buffer->capacity)
		return nullptr;
	pfx_record_event* e = buffer->events() + buffer->count++;
	e->time = now_usec();
	e->event_class = event_class;
	e->event_type = type;
	e->object = object;
	e->name = name;
	return e;
}

pfx_record_event* pfx_record_start(pfx_event_type type, const void* object, const char* name)
{
	return pfx_record(pfx_class_start, type, object, name);
}

// Links the pair: the end event takes over the start's object, then the start's object becomes the
// address of the end event, or null if the end could not be recorded. A null start, which
// pfx_record_start returns when nothing was recorded, is ignored.
void pfx_record_end(pfx_record_event* start)
{
	if (!start)
		return;
	start->object = pfx_record(
		pfx_class_end, static_cast<pfx_event_type>(start->event_type), start->object, start->name);
}

void pfx_record_frame_boundary()
{
	const pfx_record_event* e = pfx_record(pfx_class_marker, pfx_type_frame_boundary, nullptr, "frame");
	// A boundary that could not be recorded counts towards no limit.
	if (!e)
		return;
	// The first boundary only opens the measured span, so a limit of 2 frames stops at the third
	// boundary.
	if (!s_first_boundary)
	{
		s_first_boundary = e;
		s_last_boundary = e;
		return;
	}
	s_last_boundary = e;
	if (s_frames_to_record >= 0)
	{
		if (--s_frames_to_record == 0)
			pfx_stop_recording();
		return;
	}
	if (s_time_to_record >= 0.0)
	{
		// Time is tested only at boundaries, so the recording runs on to the first one past the
		// limit.
		if (static_cast<double>(e->time - s_first_boundary->time) > s_time_to_record)
			pfx_stop_recording();
		return;
	}
	if (s_longest_frame >= 0.0)
	{
		// The first boundary's slot holds the main thread's first event of this frame,
		// because the buffers are emptied at every boundary.
		if (static_cast<double>(e->time) - static_cast<double>(s_first_boundary->time) > s_longest_frame)
		{
			pfx_stop_recording();
			return;
		}
		// A frame within the limit is discarded, which frees the buffers' full capacity for the
		// next one.
		pfx_clear_recording();
	}
}

// Only the counts are reset; the memory and the old event contents stay until new events overwrite
// them.
void pfx_clear_recording()
{
	std::lock_guard<std::mutex> g(s_threads_lock);
	for (pfx_record_buffer* b : threads())
		b->count = 0;
}

// Hands out the buffer pointers, not copies of the events, so later recording or clearing shows
// through them. The buffers stay owned by the profiler.
void pfx_get_recording(std::vector<pfx_record_buffer*>& out)
{
	std::lock_guard<std::mutex> g(s_threads_lock);
	if (&out != &threads())
		out = threads();
}

void pfx_dump_recording()
{
	std::lock_guard<std::mutex> g(s_threads_lock);
	if (threads().empty())
		return;
	bool have_base = false;
	uint64_t base = 0;
	// Each buffer is filled in time order, so its first event is its earliest; the smallest of
	// these becomes time zero for all threads.
	for (const pfx_record_buffer* b : threads())
		if (b->count > 0 && (!have_base || b->events()[0].time < base))
		{
			base = b->events()[0].time;
			have_base = true;
		}
	int index = 0;
	for (const pfx_record_buffer* b : threads())
	{
		std::printf("-----Thread %d-------\n", index++);
		for (int i = 0; i < b->count; ++i)
		{
			const pfx_record_event& e = b->events()[i];
			// Class and type values past the name tables print as entry 0, "none". Times are in
			// microseconds after base.
			std::printf("% 12.3lf %20s %20s %10p %s\n", static_cast<double>(e.time) - static_cast<double>(base),
				k_event_class_strings[e.event_class < 6 ? e.event_class : 0],
				k_event_type_strings[e.event_type < 8 ? e.event_type : 0], e.object, e.name ? e.name : "");
		}
	}
}
