#pragma once
// Named statistics and tunables. A stat is a global value with a "/"-separated name in a
// program-wide registry; the code that owns it reads and writes m_value (or m_int_value)
// directly. Declare stats at namespace scope; they live until the process ends.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Registry list of a stat. Only tunables (5) have behaviour of their own (the dump).
typedef int32_t UTL_stat_type;
enum : UTL_stat_type
{
	UTL_stat_measure = 0,
	UTL_stat_per_frame = 2,
	UTL_stat_wait_time = 4,
	UTL_stat_tunable = 5,
	UTL_stat_type_count = 6,
};

class UTL_stat
{
public:
	typedef void (*float_setter)(UTL_stat*, float);
	typedef void (*int_setter)(UTL_stat*, int);
	typedef std::function<float(float)> float_filter;
	typedef std::function<int(int)> int_filter;

	// Holds its own float value, starting at the default. A null setter means SetFloat.
	UTL_stat(const char* name, UTL_stat_type type, float def, float_setter setter = nullptr);
	UTL_stat(const char* name, UTL_stat_type type, float def, float_filter filter, float_setter setter);
	// Bound to an outside variable.
	UTL_stat(float* value, const char* name, UTL_stat_type type, float_setter setter = nullptr);
	UTL_stat(float* value, const char* name, UTL_stat_type type, float_filter filter, float_setter setter);
	UTL_stat(int* value, const char* name, UTL_stat_type type, int_setter setter = nullptr);
	UTL_stat(int* value, const char* name, UTL_stat_type type, int_filter filter, int_setter setter);
	// Leaves the registry, so stats made at run time may be destroyed safely.
	~UTL_stat();
	UTL_stat(const UTL_stat&) = delete;
	UTL_stat& operator=(const UTL_stat&) = delete;

	union
	{
		float m_value;
		int32_t m_int_value;
	};

	const char* name() const { return m_name; }
	UTL_stat_type type() const { return m_type; }
	bool is_int() const { return (m_value_ref & 1) != 0; }
	float* float_ptr() const { return is_int() ? nullptr : reinterpret_cast<float*>(m_value_ref); }
	int* int_ptr() const { return is_int() ? reinterpret_cast<int*>(m_value_ref & ~uintptr_t(1)) : nullptr; }
	bool is_modified() const { return (m_link & k_modified) != 0; }
	bool is_plugin() const { return (m_link & k_plugin) != 0; }
	void set_plugin(bool owned_by_plugin);
	UTL_stat* next() const { return reinterpret_cast<UTL_stat*>(m_link & ~k_flag_mask); }

	// Change the value through the stat's setter.
	void set_float(float v);
	void set_int(int v);
	void mark_as_changed();

	static void SetFloat(UTL_stat* stat, float value);
	static void SetInt(UTL_stat* stat, int value);
	static float GetFloat(const UTL_stat* stat);
	static int GetInt(const UTL_stat* stat);
	// Per-frame amounts as per-second rates, over the smoothed frame period.
	static float GetFloatScaled(const UTL_stat* stat);
	static int GetIntScaled(const UTL_stat* stat);

	// Most recently constructed stat of a type; walk on with next(). Not for use while
	// stats are made or destroyed on another thread.
	static UTL_stat* first(UTL_stat_type type);
	static UTL_stat* find(const char* name);

	static void subscribe(class UTL_stat_subscriber* subscriber);
	static void unsubscribe(class UTL_stat_subscriber* subscriber);
	// Tells the subscribers, then zeroes the own value of every stat of the type.
	static void reset_stats(UTL_stat_type type);
	// Writes the modified tunables into the log's raw stream.
	static void dump_modified();
	static bool has_user_modified_controls();

	static void init_stats() {}
	static void publish() {}
	static void register_as_dvars() {}
	static void update_microprofile_tokens() {}

	// While true on a thread, changes made on it do not mark stats modified.
	static thread_local bool s_set_from_prefs;
	static bool s_any_is_user_modified;

private:
	static constexpr uintptr_t k_modified = 1;
	static constexpr uintptr_t k_plugin = 2;
	static constexpr uintptr_t k_flag_mask = 3;

	void init(void* value, bool is_int, const char* name, UTL_stat_type type);
	void set_modified_bit();

	UTL_stat_type m_type = 0;
	uintptr_t m_link = 0;      // next stat of the type, flags in the low bits
	uintptr_t m_value_ref = 0; // value pointer, bit 0 set for an integer stat
	const char* m_name = nullptr;
	union
	{
		float_setter f;
		int_setter i;
	} m_setter;
	struct filter_block
	{
		float_filter f;
		int_filter i;
	};
	filter_block* m_filters = nullptr;
};

// Setters for stats that plug-ins must not change; behave as SetFloat and SetInt.
extern UTL_stat::float_setter UTL_stat_float_plugin_write_protected;
extern UTL_stat::int_setter UTL_stat_int_plugin_write_protect;

// Told when a type of stats is reset.
class UTL_stat_subscriber
{
public:
	UTL_stat_subscriber() { UTL_stat::subscribe(this); }
	virtual ~UTL_stat_subscriber() { UTL_stat::unsubscribe(this); }
	virtual void on_stats_reset(UTL_stat_type type) = 0;
};

// Adds the monotonic time between start() and stop() to the stat's value, in seconds.
// Consecutive stop() calls measure consecutive intervals.
class UTL_cpu_timer_stat : public UTL_stat
{
public:
	UTL_cpu_timer_stat(const char* name, UTL_stat_type type) : UTL_stat(name, type, 0.0f) {}
	void start();
	void stop();
	int64_t m_start_usec = 0;
};

class UTL_avg_cpu_timer_stat : public UTL_stat
{
public:
	UTL_avg_cpu_timer_stat(const char* name, UTL_stat_type type) : UTL_stat(name, type, 0.0f) {}
	void start();
	void stop();
	float m_last_interval = 0.0f;
	int64_t m_start_usec = 0;
};

class gfx_query;
class gfx_command_buffer;

// GPU time of a pass: batches of timestamp pairs in a query set, summed into the value once
// every pair of a batch has its result.
class UTL_gpu_timer_stat : public UTL_stat
{
public:
	explicit UTL_gpu_timer_stat(const char* name) : UTL_stat(name, UTL_stat_per_frame, 0.0f) {}
	void start(gfx_command_buffer*) {}
	void stop(gfx_command_buffer*) {}
	void collect_data();

	gfx_query* m_query = nullptr;
	uint32_t m_first_slot = 0;
	uint32_t m_slot_count = 60;
	bool m_first_slot_known = true;
	std::vector<std::pair<uint32_t, uint32_t>> m_pending; // first slot, number of slots
};

// Microseconds of the monotonic clock; 0 when it cannot be read.
int64_t UTL_stat_clock_usec();

// A named command that a remote tool could trigger; publishing does nothing here.
class UTL_remote_cmd
{
public:
	UTL_remote_cmd(const char* name, std::function<void()> action);
	UTL_remote_cmd* next = nullptr;
	std::function<void()> action;
	const char* name;

	static UTL_remote_cmd* cmd_list;
	static void init_remote_cmds() {}
	static void publish() {}
};

inline void UTL_profiler_init() {}
inline void UTL_profiler_start(const char*) {}
inline void UTL_profiler_stop() {}
