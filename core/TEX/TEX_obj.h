#pragma once
// One reference-counted texture: a named image read from a file (or a resource) or handed over as
// pixels, which becomes a GPU image some time after it is requested. Until its own image is in,
// and after a failed load, it presents the process-wide blank placeholder, so that it can be
// bound at any moment. Every request takes a new generation; an image from an older request never
// replaces one from a newer request, and a reload keeps the old image until the new one has
// finished uploading.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/TEX/TEX_image_desc.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/thread/UTL_continuation.h"
#include "core/types/UTL_debug_cookie.h"
#include "core/types/UTL_stat.h"
#include "core/types/atomic_reference_counter.h"

class gfx_bindable_image;
class gfx_texture;
class TEX_obj;
struct TEX_obj_load_data;
struct TEX_obj_load_result;

// Filter-word bits (the colour code and the mip-map filter bits are in TEX_image_desc.h).
enum : tex_filter_type
{
	tex_filter_colour_mask = 0x0000000F,
	tex_filter_kind_mask = 0x00000070,
	tex_filter_mipmapped = 0x00000200,
	tex_filter_nearest = 0x00000400,
	tex_filter_prefer_png = 0x00002000,
	tex_filter_clamp_v = 0x00004000,
	tex_filter_clamp_u = 0x00008000,
	tex_filter_clamp_w = 0x00010000,
	tex_filter_half_float = 0x00020000,
	tex_filter_srgb = 0x00080000,
	tex_filter_render_target = 0x00100000,
	tex_filter_keep_size = 0x00200000,
	tex_filter_quiet_size = 0x00400000,
	tex_filter_double_scale = 0x00800000,
	tex_filter_half_scale = 0x01000000,
	tex_filter_full_scale = 0x02000000,
	tex_filter_gradient = 0x04000000,
	tex_filter_storage = 0x08000000,
	tex_filter_streaming = 0x10000000,
	tex_filter_pageable = 0x20000000,
	tex_filter_material = 0x40000000,
	tex_filter_invalid = 0x80000000,
};

// What a failed load reports.
typedef int32_t tex_fail_mode;
enum : tex_fail_mode
{
	tex_fail_quiet = 0,	  // only the placeholder shows
	tex_fail_scenery = 1,
	tex_fail_aircraft = 2,
	tex_fail_instrument = 3,
	tex_fail_fatal = 4,	  // the program ends with an alert
};

// When a texture is wanted; carried with requests, not used by the manager.
typedef int32_t tex_load_time;

struct TEX_page_request
{
	float scale = 1.0f;
	bool exceed_budget = false;  // the load may go past the GPU memory budget
};

// An optional hook owned by a texture object: it may rewrite the path and scale of every load
// from a file. Nothing in this program implements it.
class TEX_evaluator
{
public:
	virtual ~TEX_evaluator() = default;
	virtual void adjust_load(std::string& path, float& scale) = 0;
	virtual void attach(TEX_obj* texture) = 0;
};

// "textures/good_minify": non-zero shrinks images with the filtered mip-map generator, zero with
// the box filter.
extern UTL_stat g_tex_good_minify;

class TEX_obj
{
public:
	// The part of the state a load replaces as a whole.
	struct swappable_data
	{
		gfx_object_handle<gfx_bindable_image> base_image;
		gfx_object_handle<gfx_bindable_image> view_image;  // the base with the channel mapping, or null
		int usable_width = 0;
		int usable_height = 0;
		int width = 0;
		int height = 0;
		int layers = 0;
		int bytes = 0;	// GPU bytes of the whole uploaded chain
		gfx_render_surface_format format = gfx_render_surface_format::none;

		void swap(swappable_data& other);
	};

	// A texture read from a file. Loads nothing.
	TEX_obj(int index, const std::string& path, unsigned long offset, int layers, tex_filter_type filter,
		tex_fail_mode fail_mode, unsigned description_tag, TEX_evaluator* evaluator, gfx_channel_mapping mapping,
		bool keep_row_order);
	// A texture made from pixels in memory (from malloc; the object owns them from now on).
	// Sizes must be powers of two unless the filter keeps the size. Loads nothing.
	TEX_obj(int index, tex_filter_type filter, unsigned char* pixels, int width, int height, int layers,
		int mip_flag, unsigned description_tag, const std::string& name);
	virtual ~TEX_obj();
	TEX_obj(const TEX_obj&) = delete;
	TEX_obj& operator=(const TEX_obj&) = delete;

	void retain() { m_refs.increment(); }
	// The last release destroys the object (through the texture manager).
	void release();
	void nuke_all_refs() {}

	// Makes tex's base image the placeholder every texture shows while it has none of its own;
	// null drops the placeholder.
	static void init_texes(TEX_obj* tex);
	static gfx_bindable_image* get_placeholder() { return g_gfx_placeholder_image; }
	// Makes image itself the placeholder (retained while it is; null drops it), for images that
	// no texture object holds.
	static void set_placeholder(gfx_bindable_image* image);
	void init_validate();

	// Queues a load on the pool; returns its generation, or 0 when the object is already on its
	// way to destruction.
	unsigned queue_load_async(bool exceed_budget);
	unsigned queue_page_request(const TEX_page_request& request);
	// Loads on the calling thread; 1 loaded, 0 failed.
	int load_now_sync();
	// Installs a newly built image (or the placeholder after a failure) for request g.
	void swap_in_texture(unsigned g, swappable_data& data, int source_width, int source_height,
		OGL_normal_mode mode, gfx_channel_mapping mapping);
	void add_post_disk_continuation(UTL_continuation&& c) { m_post_disk.add_continuation(std::move(c)); }
	void add_post_vram_continuation(UTL_continuation&& c) { m_post_vram.add_continuation(std::move(c)); }

	// Binds the base image (never the view), or the placeholder.
	void bind(int unit);
	// The view if there is one, else the base image, else the placeholder.
	gfx_object_handle<gfx_bindable_image> get_bindable() const;
	gfx_object_handle<gfx_bindable_image> get_base_bindable();
	int get_anisotropic_filter(tex_filter_type) const { return 1; }
	void add_filter_type(tex_filter_type bits);
	void remove_filter_type(tex_filter_type bits) { m_filter.fetch_and(~bits); }
	tex_filter_type get_filter_type() const { return m_filter.load(); }

	// Rewrite the pixels of a loaded texture in place; they need a base image.
	void begin_image_transfer();
	void change_image_sync(const TEX_image_desc& desc, const unsigned char* pixels, int level);
	void end_image_transfer();

	void set_distance(unsigned long frame, float distance);
	float get_distance(unsigned long frame) const;
	float get_distance_now_debug();

	// One load of request `generation`: 1 when it loaded or a newer request superseded it, 0 when
	// it failed.
	int do_load(unsigned generation, bool immediate, bool);
	// Finds, reads and prepares the pixels; on success calls done with the result before it
	// returns 1. Returns 0 (done not called) on failure. Memory pixels are freed either way.
	static int load_texture_data(const TEX_obj_load_data& data, std::function<void(const TEX_obj_load_result&)>&& done);

	const std::string& get_path() const { return m_path; }
	uint64_t get_offset() const { return m_offset; }
	TEX_evaluator* get_evaluator() const { return m_evaluator; }
	int get_index() const { return m_index; }
	bool is_from_file() const { return m_source_kind == 1; }
	int32_t get_ref_count() const { return m_refs.get(); }
	atomic_reference_counter& get_ref_counter() { return m_refs; }
	unsigned get_request_generation() const { return m_request_generation.load(); }
	unsigned get_vram_generation() const { return m_vram_generation.load(); }
	int get_first_load_bytes() const { return m_first_load_bytes; }
	OGL_normal_mode get_normal_mode() const { return m_normal_mode; }
	int get_source_width() const { return m_source_width; }
	int get_source_height() const { return m_source_height; }
	float get_requested_scale() const { return m_requested_scale.load(); }
	bool post_disk_fired() const { return m_post_disk.is_signalled(); }
	bool post_vram_fired() const { return m_post_vram.is_signalled(); }
	// A copy of the loaded image state, read under the lock.
	swappable_data get_loaded_data();

	UTL_debug_cookie m_cookie;

private:
	struct completion_record;
	static void finish_upload(completion_record* record);
	// The base image as a texture (null when there is none), for rewriting its pixels.
	gfx_texture* base_texture();
	// The upload step of a successful load, on the loading thread.
	void upload(unsigned generation, bool immediate, const TEX_obj_load_result& result);

	mutable std::atomic<int32_t> m_lock{0};
	atomic_reference_counter m_refs;
	swappable_data m_data;
	unsigned m_description_tag = 0;
	gfx_channel_mapping m_mapping = 0;
	std::string m_path;
	int m_source_kind = 1;
	uint64_t m_offset = 0;
	unsigned char* m_mem_pixels = nullptr;
	int m_mem_mip_flag = 0;
	int m_index = 0;
	TEX_evaluator* m_evaluator = nullptr;
	tex_fail_mode m_fail_mode = tex_fail_quiet;
	std::atomic<tex_filter_type> m_filter{0};
	int m_mem_width = 0;
	int m_mem_height = 0;
	int m_layers = 1;
	int m_first_load_bytes = 0;
	std::atomic<float> m_requested_scale{1.0f};
	float m_distance = 0.0f;
	uint64_t m_distance_frame = 0;
	UTL_continuable m_post_vram;
	UTL_continuable m_post_disk;

	std::atomic<unsigned> m_request_generation{0};
	std::atomic<unsigned> m_vram_generation{0};
	int m_source_width = 0;
	int m_source_height = 0;
	OGL_normal_mode m_normal_mode = OGL_normal_none;
	bool m_keep_row_order = false;
};

// The snapshot of a texture object one load works from.
struct TEX_obj_load_data
{
	std::string path;
	bool from_file = true;
	uint64_t offset = 0;
	unsigned char* memory_pixels = nullptr;	 // not owned by the snapshot
	int memory_mip_flag = 0;
	tex_filter_type filter = 0;
	tex_fail_mode fail_mode = tex_fail_quiet;
	OGL_normal_mode normal_mode = OGL_normal_none;
	int previous_width = 0;
	int previous_height = 0;
	int memory_width = 0;
	int memory_height = 0;
	int layers = 1;
	TEX_evaluator* evaluator = nullptr;
	unsigned description_tag = 0;
	bool keep_row_order = false;

	// The resolution scale of a load from a file: the manager's factor adjusted by the filter
	// bits, capped by the evaluator's scale, never below one texel and never past the device limit.
	float calculate_usable_scale(float scale, unsigned width, unsigned height) const;
};

// What a successful load hands to the upload step.
struct TEX_obj_load_result
{
	TEX_image_desc image;
	int usable_width = 0;
	int usable_height = 0;
	int source_width = 0;
	int source_height = 0;
	OGL_normal_mode normal_mode = OGL_normal_none;
	gfx_texture_desc texture_desc;
	gfx_sampler_desc sampler_desc;
	gfx_channel_mapping mapping = 0;  // used when the texture object asks for none
	unsigned char* pixels = nullptr;  // owned by the load; freed after the upload step returns
};

// Fatal alerts for a filter word with bit 31, and for a memory size outside 1..device limit.
void check_filter_type(int filter, std::string name);
void check_dxy_mem(int size, std::string name);

// Web site the missing-texture alert sends users to.
extern const char* const k_tex_download_site;
