#pragma once
// A shader module: one family of shaders compiled ahead of time into a mapping file
// ("<name>_mapping.ysv": reflection and which shader serves which specialisation) and a zip
// archive ("<name>.ysa": one SPIR-V binary per shader). The backend derives from it.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <llvm/ADT/SmallVector.h>

#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_pipeline_desc.h"
#include "core/gfx/gfx_vertex_format.h"
#include "core/thread/UTL_continuation.h"

class gfx_command_buffer;
class gfx_shader;
class UTL_stat;
class UTL_zip_archive_ymap;

// Every graphics pipeline the backends build, counted ("gfx/pipelines/total_pipelines").
extern UTL_stat g_gfx_total_pipeline_stat;

inline constexpr uint32_t k_gfx_max_descriptor_sets = 4;
inline constexpr uint32_t k_gfx_max_descriptor_set_buffer_metal_bind_point = 32;

struct gfx_shader_module_specialization
{
	std::string name;
	uint32_t value_count = 0;
};

struct gfx_shader_module_spec_constant
{
	std::string name;
	uint8_t kind = 0;  // read by the backend only
};

struct gfx_shader_module_immediate_group
{
	std::string name;
	std::vector<std::string> attributes;
};

struct gfx_shader_module_desc
{
	std::string name;
	std::array<uint8_t, 16> expected_mapping_digest;  // MD5 of the mapping file; every creator fills it
	std::vector<uint8_t> stages;  // 1 vertex, 2 fragment, 4 compute
	std::vector<gfx_shader_module_specialization> specializations;
	std::vector<gfx_shader_module_spec_constant> spec_constants;
	std::vector<std::string> ignored_attributes;
	std::vector<gfx_shader_module_immediate_group> immediate_groups;
	gfx_graphics_pipeline_allowed_state default_allowed_state;
	bool variant_override = false;
};

struct gfx_shader_specialization_info
{
	std::vector<uint32_t> specializations;
	std::vector<int32_t> spec_constants;
	bool variant = false;

	// e.g. "[1 0 2], [7]".
	std::string to_string() const;
};

// The render targets of a build request; eight fit without a heap allocation.
typedef llvm::SmallVector<gfx_rendering_pipeline_info, 8> gfx_shader_pipeline_target_list;

// One build request of graphics pipelines.
struct gfx_shader_pipeline_desc
{
	// Whose pipelines these are (counted per owner) and the backend's shader selector.
	const void* owner = nullptr;
	uint32_t value = 0;
	std::vector<gfx_graphics_pipeline_desc> pipelines;
	gfx_shader_pipeline_target_list rendering_infos;
	gfx_shader_specialization_info specialization;
};

// The render passes a build request is made for; eight fit without a heap allocation.
typedef llvm::SmallVector<gfx_render_pass*, 8> gfx_shader_pipeline_pass_list;

// A request for an owner key and the render passes it draws into: flags (value) 0, an empty
// specialisation, one rendering info per pass in the passes' order.
struct gfx_shader_pipeline_build_info : gfx_shader_pipeline_desc
{
	gfx_shader_pipeline_build_info(const void* key, const gfx_shader_pipeline_pass_list& passes);
	// The same with the pipeline states to build.
	gfx_shader_pipeline_build_info(const void* key, const gfx_shader_pipeline_pass_list& passes,
		const std::vector<gfx_graphics_pipeline_desc>& states);
};

// A bounds-checked little-endian cursor over a byte range. Reading past the end throws
// gfx_file_reader::overrun.
class gfx_file_reader
{
public:
	struct overrun : std::runtime_error
	{
		overrun() : std::runtime_error("read past the end of the data") {}
	};

	gfx_file_reader(const uint8_t* begin, const uint8_t* end) : m_begin(begin), m_cursor(begin), m_end(end) {}

	uint8_t read_u8();
	uint16_t read_u16();
	uint32_t read_u32();
	std::string read_string();  // u8 length, then the bytes
	void skip(size_t n);
	std::vector<std::string> read_string_table();  // u16 count, then count strings

	size_t position() const { return size_t(m_cursor - m_begin); }
	bool at_end() const { return m_cursor == m_end; }

private:
	const uint8_t* take(size_t n);

	const uint8_t* m_begin;
	const uint8_t* m_cursor;
	const uint8_t* m_end;
};

// The spin lock of the module registry: 0 free, 1 held.
class gfx_shader_spin_lock
{
public:
	void lock();
	void unlock() { m_word.store(0, std::memory_order_release); }

private:
	std::atomic<uint32_t> m_word{0};
};

// "%x" per byte, concatenated: 1 or 2 digits each.
std::string gfx_digest_to_string(const std::array<uint8_t, 16>& digest);

// ORs b's stage masks into the matching bindings of a (same set, slot and element count).
void merge_descriptor_set_stages(gfx_descriptor_set_layout_desc& a, const gfx_descriptor_set_layout_desc& b);

class gfx_shader_module : public gfx_resource
{
public:
	struct gfx_descriptor_set_member_introspection
	{
		uint32_t type = 0;
		uint32_t count = 0;
	};
	struct gfx_descriptor_set_introspection
	{
		uint32_t kind = 0;
		std::vector<gfx_descriptor_set_member_introspection> members;
	};
	struct gfx_shader_mapping
	{
		uint32_t vertex_or_compute_index = 0xFFFFFFFFu;
		uint32_t fragment_index_or_workgroup_x = 0xFFFFFFFFu;
		uint32_t workgroup_y = 0;
		uint32_t workgroup_z = 0;
		gfx_vertex_layout vertex_layout;
	};
	struct gfx_shader_mapping_set
	{
		uint32_t index = 0;
		bool present = false;
		std::vector<gfx_shader_mapping> mappings;  // one per variant
		gfx_descriptor_set_pipeline_layout_desc layout;
	};
	struct attribute_record
	{
		uint8_t name = 0;
		uint8_t components = 0;
		uint8_t location = 0;
	};

	typedef std::function<void(gfx_shader_module*, gfx_command_buffer*)> draw_failure_hook;
	typedef std::function<void(UTL_continuation_group*)> reload_function;
	typedef std::function<bool(const gfx_graphics_pipeline_desc&, gfx_rendering_pipeline_info)> pipeline_filter;

	// Loads the mapping from "RESOURCE:<name>_mapping.ysv" and the archive from the shader
	// directory; every failure ends the program.
	gfx_shader_module(gfx_logical_device* device, const gfx_shader_module_desc& desc, std::string shader_directory,
		draw_failure_hook on_draw_failure);
	~gfx_shader_module() override;

	virtual void build_pipelines(gfx_shader_pipeline_desc& request, UTL_continuation&& done) = 0;
	virtual void build_compute_pipelines(const void* tag, const gfx_shader_specialization_info& info,
		UTL_continuation&& done) = 0;
	virtual gfx_shader* get_shader(const gfx_shader_specialization_info& info, gfx_render_pass* render_pass) = 0;
	virtual uint32_t get_pipeline_count(const void* tag) = 0;
	virtual void recreate_shaders();
	virtual void write_shader_cache(const std::string& folder) {}

	static std::string get_shader_directory() { return "RESOURCE:"; }
	std::string get_ysa_path() const { return m_shader_directory + m_module_name + ".ysa"; }
	void reload_ysa_archive();
	static void reload_shaders();
	// Reads one archive member into a malloc'd buffer; a missing member ends the program.
	unsigned long read_file(const std::string& member, unsigned char** out);
	const std::string& get_string_table_entry(size_t index) const { return m_string_table.at(index); }

	// Reflection.
	gfx_descriptor_set_layout_desc parse_descriptor_set_layout(gfx_file_reader& reader);
	gfx_vertex_layout parse_vertex_format(const std::vector<attribute_record>& attributes,
		const std::vector<bool>& immediate, const std::vector<std::string>& strings) const;
	std::vector<bool> get_immediate_flags(uint32_t bits) const;
	uint32_t calculate_index_for_specialization(const gfx_shader_specialization_info& info, bool fat) const;
	const gfx_shader_mapping_set& get_mapping_for_shader_for_build(const gfx_shader_specialization_info& info,
		bool fat) const;
	const gfx_shader_mapping_set& get_mapping_for_shader_for_render(const gfx_shader_specialization_info& info,
		gfx_render_pass* render_pass) const;
	bool wants_multi_array_for_rp(gfx_render_pass* render_pass) const;
	const gfx_descriptor_set_pipeline_layout_desc& get_pipeline_layout(const gfx_shader_specialization_info& info,
		gfx_render_pass* render_pass) const;
	const gfx_shader_mapping& get_shader_set(const gfx_shader_mapping_set& mapping,
		const gfx_shader_specialization_info& info) const;
	void log_specialization(const gfx_shader_specialization_info& info, bool fat) const;
	static bool descriptor_set_is_superset(const gfx_descriptor_set_layout_desc& a,
		const gfx_descriptor_set_layout_desc& b, bool strict);
	[[noreturn]] void die_with_missing_shader() const;
	[[noreturn]] void die_with_missing_shader_with_art_controls() const;
	bool validate_graphics_pipeline(const gfx_graphics_pipeline_desc&) const { return true; }

	// Pipeline building.
	void build_pipelines(const gfx_graphics_pipeline_allowed_state& allowed, gfx_shader_pipeline_desc& request,
		UTL_continuation&& done);
	void build_pipelines(const gfx_graphics_pipeline_allowed_state& allowed, gfx_shader_pipeline_desc& request,
		UTL_continuation&& done, const pipeline_filter& filter);
	void build_compute_kernels(reload_function fn, UTL_continuation_group* group);
	// Runs fn now and after every reload of the module's shaders, until the handle is destroyed.
	hook_list_base::hook_handle build_pipelines_reloadable(reload_function fn, UTL_continuation_group* group);
	// Gives the hooks a fresh group, runs them and waits until everything they started is done.
	void run_reload_hooks();
	// What "shader reload <name>" does; a module that no longer exists is reported and skipped.
	static void reload_module_by_name(const std::string& name);

	// Pipeline-cache folders.
	std::string get_cache_base_path(bool clean_up) const;
	std::string get_cache_directory(const std::string& base) const;
	std::string get_cache_directory() const { return get_cache_directory(get_cache_base_path(false)); }
	static void save_shader_cache();
	static void dump_stats();

	// Registry walks: fn runs under the registry lock.
	static void for_each_module(const std::function<void(gfx_shader_module*)>& fn);

	const gfx_shader_module_desc& get_desc() const { return m_descriptor; }
	const std::string& get_module_name() const { return m_module_name; }

	gfx_shader_module_desc m_descriptor;
	std::array<uint8_t, 16> m_archive_digest{};
	std::array<uint8_t, 16> m_mapping_digest{};
	std::unique_ptr<UTL_stat> m_pipeline_count;
	draw_failure_hook m_on_draw_failure;
	hook_list<UTL_continuation_group*> m_reload_hooks;
	UTL_continuation_group* m_reload_group = nullptr;
	gfx_descriptor_set_introspection m_descriptor_sets[k_gfx_max_descriptor_sets];
	std::string m_stat_name;
	std::string m_module_name;
	std::vector<gfx_shader_module_specialization> m_specializations;
	std::vector<gfx_shader_mapping_set> m_mapping_sets;
	std::vector<gfx_object_handle<gfx_descriptor_set_layout>> m_layouts;
	std::vector<std::string> m_string_table;
	uint8_t m_stage_flags = 0;
	uint32_t m_pipeline_type = 0;  // 0 graphics, 1 compute
	int32_t m_kind1_set = -1;
	int32_t m_kind3_set = -1;
	uint32_t m_num_descriptor_sets = 0;
	uint32_t m_max_binding_slot = 0;
	std::string m_entry_point;
	std::string m_shader_directory;
	std::unique_ptr<UTL_zip_archive_ymap> m_archive;

	static gfx_shader_spin_lock s_shader_lock;
	static std::vector<gfx_shader_module*> s_all_shaders;

protected:
	// A module with no files, for tests of code that only needs one to exist.
	gfx_shader_module(gfx_logical_device* device, std::string_view name);
	// Reads the mapping from the given bytes in place of the resource (for tests of the reader).
	gfx_shader_module(gfx_logical_device* device, const gfx_shader_module_desc& desc, std::string shader_directory,
		draw_failure_hook on_draw_failure, const std::vector<uint8_t>* mapping);

private:
	// Parses a whole mapping file; true when it ended exactly at the end of the data.
	void parse_ysv5_file(gfx_file_reader& reader);
	void load_mapping(const uint8_t* begin, const uint8_t* end, const std::string& path);
	[[noreturn]] void fail_parse(const std::string& path) const;
};

// The device's maker of shader modules. The hook may be empty.
class gfx_shader_module_factory
{
public:
	virtual ~gfx_shader_module_factory() = default;
	virtual gfx_object_handle<gfx_shader_module> create_shader_module(const gfx_shader_module_desc& desc,
		gfx_shader_module::draw_failure_hook on_draw_failure) = 0;
	// Names the GPU and driver a pipeline cache was made for.
	virtual std::string get_shader_cache_fingerprint() const = 0;
};

// One compiled shader of a module, made by the backend.
class gfx_shader
{
public:
	explicit gfx_shader(gfx_shader_module* module) : m_module(module) {}
	virtual ~gfx_shader() = default;
	virtual gfx_vertex_format get_most_expensive_format() = 0;

	gfx_shader_module* m_module;
	uint64_t m_field_a = 0;
	uint64_t m_field_b = 0;
	// Compute shaders: the work-group size that turns thread counts into group counts.
	uint32_t m_local_size[3] = {1, 1, 1};
};

// Runs after shaders were reloaded, so that whoever builds pipelines for the offscreen render
// passes builds them again; the pass registry installs it. Returns the hook it replaces.
typedef void (*GFX_offscreen_rebuild_fn)();
GFX_offscreen_rebuild_fn GFX_set_offscreen_rebuild_hook(GFX_offscreen_rebuild_fn fn);
