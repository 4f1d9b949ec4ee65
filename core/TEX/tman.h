#pragma once
// The texture manager: the one registry of texture objects. It keeps them in a table addressed
// by index, shares one object between all requests for the same file, destroys an object with
// its last reference, owns the built-in textures and keeps the sticky load-failure flags that
// the per-frame alerts report. Lock order: the manager lock first, then a texture's spin lock.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/TEX/TEX_image_handle.h"
#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/types/UTL_thread.h"
#include "core/types/atomic_reference_counter.h"

class gfx_framebuffer_attachment;
class gfx_perf_report;

// What the path loader is asked for.
struct tman_load_texture_request
{
	const std::string* path = nullptr;
	uint64_t offset = 0;  // where the image starts inside the file
	tex_fail_mode fail_mode = tex_fail_quiet;
	tex_filter_type filter = 0;
	tex_load_time load_time = 0;
	int layers = 1;
	TEX_evaluator* evaluator = nullptr;	 // owned by the manager from the call on
	uint32_t description_tag = 0;
	gfx_channel_mapping channel_mapping = 0;
	bool keep_row_order = false;
};

// Indices 0..396 are chosen by callers; the manager places its own textures from 396 up.
constexpr int k_tman_last_manual_index = 396;
constexpr int k_tman_first_dynamic_index = 396;

// The built-in textures, made by TEX_init.
enum tman_builtin : int
{
	tman_blank_gray,
	tman_blank_gray_array,
	tman_black,
	tman_black_opaque,
	tman_white,	 // solid fills of the 2D drawing layer
	tman_checkerboard,
	tman_new_hud,
	tman_black_arr,
	tman_lines,
	tman_mirror,
	tman_dither_4x4,
	tman_builtin_count
};

// The line texture ("aa-lines") belongs to the drawing layer above, which installs its maker
// (one reference for the caller). Without a maker that built-in stays empty.
void tman_set_lines_texture_maker(TEX_obj* (*maker)());

class tman_class
{
public:
	struct texture_identity
	{
		std::string path;  // normalised
		uint64_t offset = 0;
		tex_filter_type material = 0;  // the filter word's material bit

		bool operator==(const texture_identity&) const = default;
	};
	struct texture_identity_hash
	{
		size_t operator()(const texture_identity& id) const;
	};

	tman_class();
	// Later releases do nothing; registered objects are left alone.
	~tman_class();
	tman_class(const tman_class&) = delete;
	tman_class& operator=(const tman_class&) = delete;

	// Loading. Every call returns one reference for the caller.
	TEX_obj* load_texture_obj(const tman_load_texture_request& request);
	TEX_obj* load_texture_obj(tex_fail_mode fail_mode, tex_filter_type filter, tex_load_time load_time,
		const std::string& path, int layers, TEX_evaluator* evaluator, unsigned description_tag, unsigned long offset);
	safe_handle<TEX_obj*> load_texture_obj_handle(const tman_load_texture_request& request);
	safe_handle<TEX_obj*> load_texture_obj_handle(tex_fail_mode fail_mode, tex_filter_type filter,
		tex_load_time load_time, const std::string& path, int layers, TEX_evaluator* evaluator,
		unsigned description_tag, unsigned long offset);
	// Pixels from malloc; the texture object frees them.
	TEX_obj* load_texture_mem_obj(tex_filter_type filter, unsigned char* pixels, int width, int height, int layers,
		int mip_flag, const std::string& name, unsigned description_tag);
	safe_handle<TEX_obj*> load_texture_mem_obj_handle(tex_filter_type filter, unsigned char* pixels, int width,
		int height, int layers, int mip_flag, const std::string& name, unsigned description_tag);
	// At a caller-chosen index, which must be empty; non-zero when the load succeeded.
	int load_texture_mem_idx(int index, tex_filter_type filter, unsigned char* pixels, int width, int height,
		int layers, int mip_flag, const std::string& name, unsigned description_tag);
	bool load_texture_idx(tex_fail_mode fail_mode, int index, tex_filter_type filter, tex_load_time load_time,
		const std::string& path, int layers, unsigned description_tag);
	bool load_texture(tex_fail_mode fail_mode, int index, tex_filter_type filter, tex_load_time load_time,
		const std::string& path, unsigned description_tag);

	// Releasing.
	void unregister_one_texture_if_needed(TEX_obj* tex, atomic_reference_counter& count);
	// Destroys the texture at a manual index whatever its count.
	void unload_texture(int index);

	// Lookup by index; no reference is taken.
	TEX_obj* get_known_obj(int index);
	TEX_obj* fetch_ref(int index) { return get_known_obj(index); }
	std::string get_path(int index);
	float tex_dx_vis(int index);
	float tex_dy_vis(int index);
	float tex_dx_tot(int index);
	float tex_dy_tot(int index);
	int tex_dz_tot(int index);
	int tex_vram(int index);
	gfx_render_surface_format tex_mode(int index);
	bool has_alpha(int index);
	bool tex_loaded(int index);
	bool tex_err(int index);
	bool tex_exists(int index);
	static bool format_has_alpha(gfx_render_surface_format format);
	// An image was swapped in but takes no GPU memory: the placeholder of a failed load.
	static bool load_failed(TEX_obj* tex);

	// The window's colour bytes plus every texture's GPU bytes.
	int64_t tot_vram();
	void bind_ref(int index, int unit);
	// Queues a reload of every texture from a file that may be scaled and has no evaluator.
	int requeue_textures();
	// Texture resolution factor of "reno/tex_res": 0 -> 1/32, 1 -> 1/16 ... 4 -> 1/2, else 1.
	static float scale_rat();

	// Failure flags. got_ and reset_ return the failed flag's previous value, mute_ the muted
	// flag's; nothing clears a muted flag.
	int got_scene_load_fail() { return flip(m_scene_failed, 0, 1); }
	int got_plane_load_fail() { return flip(m_plane_failed, 0, 1); }
	int got_instl_load_fail() { return flip(m_instl_failed, 0, 1); }
	bool has_scene_load_fail() const { return reports(m_scene_failed, m_scene_muted); }
	bool has_plane_load_fail() const { return reports(m_plane_failed, m_plane_muted); }
	bool has_instl_load_fail() const { return reports(m_instl_failed, m_instl_muted); }
	int reset_scene_load_fail() { return flip(m_scene_failed, 1, 0); }
	int reset_plane_load_fail() { return flip(m_plane_failed, 1, 0); }
	int reset_instl_load_fail() { return flip(m_instl_failed, 1, 0); }
	int mute_scene_load_fail() { return flip(m_scene_muted, 0, 1); }
	int mute_plane_load_fail() { return flip(m_plane_muted, 0, 1); }
	int mute_instl_load_fail() { return flip(m_instl_muted, 0, 1); }

	// The built-in textures; once, on the main thread, with the device current.
	void TEX_init();
	// Drops the built-ins' references, so that a test or an orderly teardown leaves no texture.
	void TEX_cleanup();
	TEX_obj* get_builtin(tman_builtin which) const { return m_builtins[which]; }
	// The 2 x 2, two-layer depth image cleared to 1.0 that stands in for a missing depth map;
	// null on a device that builds no framebuffers.
	gfx_framebuffer_attachment* get_depth_placeholder() const;

	// Every texture by GPU memory, largest first, through a printf-like function.
	void debug_audit(int (*print)(void* context, const char* format, ...), void* context);
	// The performance report's CSV text.
	std::string make_perf_csv();

private:
	static int flip(std::atomic<int32_t>& flag, int32_t from, int32_t to)
	{
		flag.compare_exchange_strong(from, to);
		return from;
	}
	static bool reports(const std::atomic<int32_t>& failed, const std::atomic<int32_t>& muted)
	{
		return muted.load() == 0 && failed.load() == 1;
	}
	// Under the lock: the first empty slot from 396 up, the table grown to hold it.
	int pick_dynamic_slot();
	void grow_to(int index);
	// Under the lock: true when index is empty (the table grown to hold it); else logs that what
	// was not loaded.
	bool claim_manual_slot(int index, const std::string& what);
	// Under the lock: the object at index, or null.
	TEX_obj* slot(int index) const;
	// A copy of the loaded state of the texture at index (empty without one).
	TEX_obj::swappable_data loaded_data(int index);
	void register_console_commands();
	void make_depth_placeholder();
	void make_memory_builtin(tman_builtin which, tex_filter_type filter, int width, int height,
		const unsigned char* texels, size_t bytes, const std::string& name);

	std::vector<TEX_obj*> m_table;
	std::unordered_map<texture_identity, int, texture_identity_hash> m_identity;
	TEX_obj* m_builtins[tman_builtin_count] = {};
	gfx_object_handle<gfx_framebuffer> m_depth_framebuffer;
	std::atomic<int32_t> m_scene_failed{0};
	std::atomic<int32_t> m_scene_muted{0};
	std::atomic<int32_t> m_plane_failed{0};
	std::atomic<int32_t> m_plane_muted{0};
	std::atomic<int32_t> m_instl_failed{0};
	std::atomic<int32_t> m_instl_muted{0};
	UTL_critical_section m_lock;
};

extern tman_class tman;
// Set when the manager is gone: later releases do nothing.
extern bool tman_is_dead;

// Accepts manual indices 0..396; anything else is a fatal alert.
void check_manual_ref(int index, std::string path);

// The "Textures.csv" entry of a memory report.
gfx_object_handle<gfx_perf_report> tman_create_perf_report();

// The main window's size in pixels, whose colour bytes tot_vram counts; the window layer
// installs it. Without one the window counts as 0 x 0. Returns the source it replaces.
typedef void (*tman_window_size_fn)(int* width, int* height);
tman_window_size_fn tman_set_window_size_source(tman_window_size_fn fn);
