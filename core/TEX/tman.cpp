/*
 * Registers textures in a table addressed by index and hands them out with one reference for the
 * caller. Requests by path go through an identity map, so a second request for the same file gets
 * the object that is already there, while memory textures and textures at caller-chosen indices
 * skip that map. Slots are picked and filled under m_lock, and the load itself runs after the lock
 * is dropped. Releases come back through unregister_one_texture_if_needed, which takes the lock
 * only for the last reference. TEX_init fills the built-ins and the depth placeholder, and
 * TEX_cleanup gives them back.
 */
#include "core/TEX/tman.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "core/types/program_info.h"
#include "core/gfx/reno.h"
#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/types/reserve.h"
#include "core/types/alert.h"

tman_class tman;
// Lives outside the manager object, so it can still be read after tman's destructor has run.
bool tman_is_dead = false;

namespace {

// The one part of the filter word that separates identities: requests for the same path and offset
// that differ in this bit get two objects, while other filter differences still share one.
constexpr tex_filter_type k_identity_material = tex_filter_material;
// The place the manager's misuse alerts name.
const char* const k_tman_source = "core/TEX/tman";

// Rows first row first; the odd-looking bytes are meant.
const unsigned char k_dither_4x4[64] = {
	0, 194, 48, 242, 12, 206, 206, 255,		  //
	129, 64, 178, 113, 141, 76, 190, 85,	  //
	32, 226, 16, 210, 44, 238, 28, 222,		  //
	161, 97, 145, 80, 174, 109, 157, 93,	  //
	8, 202, 56, 250, 4, 198, 52, 246,		  //
	137, 72, 186, 121, 133, 68, 182, 117,	  //
	40, 234, 24, 218, 36, 230, 20, 214,		  //
	170, 105, 153, 89, 165, 101, 149, 85,	  //
};

}  // namespace

// Folds offset and material into the path's hash so that several images inside one file tend to
// spread over the buckets. A collision costs only a comparison, because operator== checks all
// three fields.
size_t tman_class::texture_identity_hash::operator()(const texture_identity& id) const
{
	uint64_t h = std::hash<std::string>()(id.path);
	h ^= id.offset;
	h ^= (h << 6) + uint64_t(id.material) + (h >> 2) + 0x9e3779b9u;
	return static_cast<size_t>(h);
}

tman_class::tman_class()
{
	m_identity.max_load_factor(1.0f);
	UTL_critical_section_create(&m_lock);
}

tman_class::~tman_class()
{
	UTL_critical_section_destroy(&m_lock);
	// From here on unregister_one_texture_if_needed returns at once, which keeps late releases
	// away from the destroyed lock and table.
	tman_is_dead = true;
	// The device may be gone at process exit: the depth placeholder is left alone like the rest.
	(void)m_depth_framebuffer.detach();
}

float tman_class::scale_rat()
{
	// Each step doubles the factor; a value outside 0..4, negative ones included, means full
	// scale.
	switch (reno.tex_res)
	{
	case 0: return 0.03125f;
	case 1: return 0.0625f;
	case 2: return 0.125f;
	case 3: return 0.25f;
	case 4: return 0.5f;
	default: return 1.0f;
	}
}

void check_manual_ref(int index, std::string path)
{
	if (index < 0 || index > k_tman_last_manual_index)
		__MACIBM_alert("Trying to bind too low or high a manual_ref!", path, "value:", stl_printf("%1.0f", double(index)), 5,
			k_tman_source, __LINE__);
}

// Only grows, and fills new entries with null: index 396 on an empty table gives 397 entries. The
// index must not be negative, since the cast to size_t would turn it into a huge size.
void tman_class::grow_to(int index)
{
	if (static_cast<size_t>(index) >= m_table.size())
		m_table.resize(static_cast<size_t>(index) + 1, nullptr);
}

// Reuses the first freed slot, else appends. With 10 entries the loop does not run, the index
// starts at 10, is raised to 396, and the table grows to 397. The slot is not marked as taken, so
// the caller must store its object before it gives up the lock, or the next caller picks the same
// one.
int tman_class::pick_dynamic_slot()
{
	int index = static_cast<int>(m_table.size());
	for (size_t i = k_tman_first_dynamic_index; i < m_table.size(); ++i)
		if (!m_table[i])
		{
			index = static_cast<int>(i);
			break;
		}
	if (index < k_tman_first_dynamic_index)
		index = k_tman_first_dynamic_index;
	grow_to(index);
	return index;
}

bool tman_class::claim_manual_slot(int index, const std::string& what)
{
	// Storing over a texture would leak it, or leave its holders with a dangling slot.
	if (index < 0 || slot(index))
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Texture slot %d is taken or invalid; %s not loaded.", index,
			what.c_str());
		return false;
	}
	grow_to(index);
	return true;
}

// Any index is accepted: negative ones and those past the end give null, just like an empty slot.
TEX_obj* tman_class::slot(int index) const
{
	if (index < 0 || static_cast<size_t>(index) >= m_table.size())
		return nullptr;
	return m_table[static_cast<size_t>(index)];
}

TEX_obj* tman_class::load_texture_obj(const tman_load_texture_request& request)
{
	if (!request.path || request.path->empty())
	{
		// The evaluator belongs to the manager from the call on, so even a refused request has to
		// free it.
		delete request.evaluator;
		return nullptr;
	}
	std::string path = *request.path;
	// Different spellings of one path must become the same key, or the file would be loaded twice.
	crunch_path(path);
	// unregister_one_texture_if_needed rebuilds this key from the object's path, offset and
	// filter. A change to how the key is formed has to be made in both places.
	texture_identity id{path, request.offset, request.filter & k_identity_material};
	TEX_obj* tex = nullptr;
	{
		// Lookup, slot choice and insertion share one lock, so two threads asking for the same new
		// file cannot both create an object.
		StLocker lock(&m_lock);
		auto found = m_identity.find(id);
		if (found != m_identity.end())
		{
			// The shared object keeps its own evaluator and its first request's bits, except that
			// one request that may not be paged makes it unpageable.
			TEX_obj* shared = m_table[static_cast<size_t>(found->second)];
			// The count is at least one here: the drop to zero and the removal from the map happen
			// together under this same lock.
			shared->retain();
			delete request.evaluator;
			if (!(request.filter & tex_filter_pageable))
				shared->remove_filter_type(tex_filter_pageable);
			return shared;
		}
		const int index = pick_dynamic_slot();
		m_identity.emplace(std::move(id), index);
		tex_filter_type filter = request.filter;
		// An evaluator overrides a request for paging: the bit is cleared before the object sees
		// the filter.
		if (request.evaluator)
			filter &= ~tex_filter_type(tex_filter_pageable);
		tex = new TEX_obj(index, path, request.offset, request.layers, filter, request.fail_mode,
			request.description_tag, request.evaluator, request.channel_mapping, request.keep_row_order);
		m_table[static_cast<size_t>(index)] = tex;
	}
	// Loading runs outside the lock, so other threads can look up and register textures meanwhile.
	tex->load_now_sync();
	return tex;
}

// Packs its arguments into a request; the channel mapping and row order keep the request's
// defaults. The request points at the caller's path string, which only has to live until the call
// returns.
TEX_obj* tman_class::load_texture_obj(tex_fail_mode fail_mode, tex_filter_type filter, tex_load_time load_time,
	const std::string& path, int layers, TEX_evaluator* evaluator, unsigned description_tag, unsigned long offset)
{
	tman_load_texture_request request;
	request.path = &path;
	request.offset = offset;
	request.fail_mode = fail_mode;
	request.filter = filter;
	request.load_time = load_time;
	request.layers = layers;
	request.evaluator = evaluator;
	request.description_tag = description_tag;
	return load_texture_obj(request);
}

safe_handle<TEX_obj*> tman_class::load_texture_obj_handle(const tman_load_texture_request& request)
{
	// The handle takes over the reference the loader returned, so the caller has nothing further
	// to release.
	return safe_handle<TEX_obj*>::adopt(load_texture_obj(request));
}

safe_handle<TEX_obj*> tman_class::load_texture_obj_handle(tex_fail_mode fail_mode, tex_filter_type filter,
	tex_load_time load_time, const std::string& path, int layers, TEX_evaluator* evaluator, unsigned description_tag,
	unsigned long offset)
{
	return safe_handle<TEX_obj*>::adopt(
		load_texture_obj(fail_mode, filter, load_time, path, layers, evaluator, description_tag, offset));
}

// The name is not entered in the identity map: two calls with the same name make two objects. The
// object is returned even when its load fails, which load_failed can tell.
TEX_obj* tman_class::load_texture_mem_obj(tex_filter_type filter, unsigned char* pixels, int width, int height,
	int layers, int mip_flag, const std::string& name, unsigned description_tag)
{
	TEX_obj* tex;
	{
		StLocker lock(&m_lock);
		const int index = pick_dynamic_slot();
		tex = new TEX_obj(index, filter, pixels, width, height, layers, mip_flag, description_tag, name);
		m_table[static_cast<size_t>(index)] = tex;
	}
	tex->load_now_sync();
	return tex;
}

safe_handle<TEX_obj*> tman_class::load_texture_mem_obj_handle(tex_filter_type filter, unsigned char* pixels,
	int width, int height, int layers, int mip_flag, const std::string& name, unsigned description_tag)
{
	return safe_handle<TEX_obj*>::adopt(
		load_texture_mem_obj(filter, pixels, width, height, layers, mip_flag, name, description_tag));
}

int tman_class::load_texture_mem_idx(int index, tex_filter_type filter, unsigned char* pixels, int width,
	int height, int layers, int mip_flag, const std::string& name, unsigned description_tag)
{
	TEX_obj* tex = nullptr;
	{
		StLocker lock(&m_lock);
		if (!claim_manual_slot(index, name))
		{
			// The caller gave up the pixels with the call, and no texture object exists to free
			// them when the slot is refused.
			std::free(pixels);
			return 0;
		}
		tex = new TEX_obj(index, filter, pixels, width, height, layers, mip_flag, description_tag, name);
		m_table[static_cast<size_t>(index)] = tex;
	}
	return tex->load_now_sync();
}

// Bypasses the identity map, so the same file may also exist as a shared object elsewhere in the
// table. A failed load returns false but does not empty the slot here; until the texture is
// removed, another load at this index is refused.
bool tman_class::load_texture_idx(tex_fail_mode fail_mode, int index, tex_filter_type filter,
	tex_load_time load_time, const std::string& path, int layers, unsigned description_tag)
{
	if (path.empty())
		return false;
	TEX_obj* tex = nullptr;
	{
		StLocker lock(&m_lock);
		if (!claim_manual_slot(index, path))
			return false;
		tex = new TEX_obj(index, path, 0, layers, filter, fail_mode, description_tag, nullptr, 0, false);
		m_table[static_cast<size_t>(index)] = tex;
	}
	return tex->load_now_sync() != 0;
}

bool tman_class::load_texture(tex_fail_mode fail_mode, int index, tex_filter_type filter, tex_load_time,
	const std::string& path, unsigned description_tag)
{
	if (path.empty())
		return false;
	// Only this entry point checks the manual range; load_texture_idx itself rejects just negative
	// or occupied indices.
	check_manual_ref(index, path);
	return load_texture_idx(fail_mode, index, filter, 0, path, 1, description_tag);
}

// Drops one reference and destroys the object with the last. Counts above one go down without the
// lock: 3 becomes 2 and the call returns. A count of 1 may only become 0 under the lock, because
// load_texture_obj retains shared objects under it. If another thread raised the count to 2 in
// between, the exchange fails, the lock is released and the loop lowers 2 to 1 instead. get is
// called once, so the retry relies on change leaving the current count in seen.
void tman_class::unregister_one_texture_if_needed(TEX_obj* tex, atomic_reference_counter& count)
{
	if (tman_is_dead)
		return;
	int32_t seen = count.get();
	for (;;)
	{
		if (seen == 1)
		{
			UTL_critical_section_lock(&m_lock);
			// Leaves the loop with the lock still held; it is released only after both tables are
			// cleared.
			if (count.change(seen, 0))
				break;
			UTL_critical_section_unlock(&m_lock);
			continue;
		}
		if (count.change(seen, seen - 1))
			return;
	}
	// The last reference went under the lock: no lookup can hand the object out again.
	texture_identity id{tex->get_path(), tex->get_offset(), tex->get_filter_type() & k_identity_material};
	// A texture at a manual index can have the same key as a shared one. If this object sits at 12
	// and the entry says 400, the entry belongs to the other object and must stay.
	auto found = m_identity.find(id);
	if (found != m_identity.end() && found->second == tex->get_index())
		m_identity.erase(found);
	const int index = tex->get_index();
	if (slot(index) == tex)
		m_table[static_cast<size_t>(index)] = nullptr;
	// Neither table leads to the object any more, so its destructor can run without the manager
	// lock.
	UTL_critical_section_unlock(&m_lock);
	delete tex;
}

void tman_class::unload_texture(int index)
{
	if (index >= k_tman_first_dynamic_index)
	{
		std::string path;
		{
			// The path is copied under the lock because another thread could release the texture
			// before the alert is shown.
			StLocker lock(&m_lock);
			TEX_obj* tex = slot(index);
			path = tex ? tex->get_path() : "(empty slot)";
		}
		__MACIBM_alert("Error: dynamic textures should be released, not unloaded.", path, stl_printf("%f", double(index)),
			"", 5, k_tman_source, __LINE__);
		return;
	}
	// An empty slot or a negative index is silently accepted. Pointers that callers still hold are
	// dangling once this returns.
	TEX_obj* tex;
	{
		StLocker lock(&m_lock);
		tex = slot(index);
		if (!tex)
			return;
		tex->nuke_all_refs();
		m_table[static_cast<size_t>(index)] = nullptr;
	}
	delete tex;
}

// The lock covers the lookup only. The pointer stays valid just as long as something else keeps
// the texture alive.
TEX_obj* tman_class::get_known_obj(int index)
{
	StLocker lock(&m_lock);
	return slot(index);
}

// The copy is made under the lock, so the object cannot be destroyed while its path is read.
std::string tman_class::get_path(int index)
{
	StLocker lock(&m_lock);
	TEX_obj* tex = slot(index);
	return tex ? tex->get_path() : std::string();
}

TEX_obj::swappable_data tman_class::loaded_data(int index)
{
	// The object is read after the lock is released, so the texture must be kept alive by its
	// holder. An empty slot yields a default-constructed state, which the size and format queries
	// then report.
	TEX_obj* tex = get_known_obj(index);
	return tex ? tex->get_loaded_data() : TEX_obj::swappable_data();
}

float tman_class::tex_dx_vis(int index) { return float(loaded_data(index).usable_width); }

float tman_class::tex_dy_vis(int index) { return float(loaded_data(index).usable_height); }

float tman_class::tex_dx_tot(int index) { return float(loaded_data(index).width); }

float tman_class::tex_dy_tot(int index) { return float(loaded_data(index).height); }

int tman_class::tex_dz_tot(int index) { return loaded_data(index).layers; }

int tman_class::tex_vram(int index) { return loaded_data(index).bytes; }

gfx_render_surface_format tman_class::tex_mode(int index) { return loaded_data(index).format; }

bool tman_class::format_has_alpha(gfx_render_surface_format format)
{
	return GFX_format_has_alpha(format);
}

bool tman_class::has_alpha(int index) { return format_has_alpha(tex_mode(index)); }

// Also true after a failed load, since its placeholder was swapped in too; tex_err tells the two
// apart.
bool tman_class::tex_loaded(int index)
{
	TEX_obj* tex = get_known_obj(index);
	return tex && tex->get_vram_generation() != 0;
}

bool tman_class::load_failed(TEX_obj* tex)
{
	// Generation 0 with 0 bytes is a texture still waiting for its first image, not a failure;
	// generation 1 with 0 bytes is one.
	return tex->get_vram_generation() != 0 && tex->get_loaded_data().bytes == 0;
}

bool tman_class::tex_err(int index)
{
	TEX_obj* tex = get_known_obj(index);
	return tex && load_failed(tex);
}

bool tman_class::tex_exists(int index) { return get_known_obj(index) != nullptr; }

namespace {
tman_window_size_fn s_window_size = nullptr;
}  // namespace

tman_window_size_fn tman_set_window_size_source(tman_window_size_fn fn)
{
	return std::exchange(s_window_size, fn);
}

int64_t tman_class::tot_vram()
{
	int width = 0, height = 0;
	if (s_window_size)
		s_window_size(&width, &height);
	// Four bytes per pixel: 1920 x 1080 counts as 8,294,400 bytes. The factors are widened first
	// so that the product cannot overflow an int.
	int64_t total = 4 * int64_t(width) * int64_t(height);
	StLocker lock(&m_lock);
	for (TEX_obj* tex : m_table)
		if (tex)
			total += tex->get_loaded_data().bytes;
	return total;
}

void tman_class::bind_ref(int index, int unit)
{
	TEX_obj* tex = get_known_obj(index);
	if (!tex)
	{
		__MACIBM_alert("Null texture - how?", "", stl_printf("ref=%6.0f", double(index)), "", 5, k_tman_source, __LINE__);
		return;
	}
	tex->bind(unit);
}

int tman_class::requeue_textures()
{
	int queued = 0;
	// Held for the whole walk, so no texture in the table can be destroyed before its reload is
	// queued.
	StLocker lock(&m_lock);
	for (TEX_obj* tex : m_table)
		if (tex && tex->is_from_file() && !(tex->get_filter_type() & tex_filter_full_scale) && !tex->get_evaluator())
		{
			tex->queue_load_async(false);
			++queued;
		}
	return queued;
}

void tman_class::make_memory_builtin(tman_builtin which, tex_filter_type filter, int width, int height,
	const unsigned char* texels, size_t bytes, const std::string& name)
{
	// The texture object frees its pixels, so it needs a heap copy rather than the caller's stack
	// or constant array. If the allocation fails, the built-in stays null.
	auto* pixels = static_cast<unsigned char*>(malloc_retry(bytes));
	if (!pixels)
		return;
	std::memcpy(pixels, texels, bytes);
	m_builtins[which] = load_texture_mem_obj(filter, pixels, width, height, 1, 0, name, 2);
}

namespace {
TEX_obj* (*s_lines_texture_maker)() = nullptr;
}  // namespace

// The maker is read only inside TEX_init, so it has to be installed before that call.
void tman_set_lines_texture_maker(TEX_obj* (*maker)()) { s_lines_texture_maker = maker; }

void tman_class::TEX_init()
{
	// The supercompressed-file transcoder needs no start-up in this build.
	register_console_commands();

	// Four opaque texels of four bytes, 16 bytes for a 2 x 2 image.
	const unsigned char grey[16] = {192, 192, 192, 255, 192, 192, 192, 255, 192, 192, 192, 255, 192, 192, 192, 255};
	make_memory_builtin(tman_blank_gray, 0x0a002802, 2, 2, grey, sizeof grey, "blank_gray");
	make_memory_builtin(tman_blank_gray_array, 0x0a002832, 2, 2, grey, sizeof grey, "blank_gray_array");
	// TEX_obj receives the grey texture before the first file below is loaded.
	TEX_obj::init_texes(m_builtins[tman_blank_gray]);

	const struct
	{
		tman_builtin which;
		const char* file;
		tex_filter_type filter;
	} files[] = {
		{tman_black, "black.png", 0x02002802},
		{tman_black_opaque, "black_opaque.png", 0x02002802},
		{tman_white, "white.png", 0x02002802},
		{tman_checkerboard, "checkerboard.png", 0x02002c02},
		{tman_new_hud, "new_HUD.png", 0x02002802},
		{tman_black_arr, "black_arr.png", 0x02002832},
	};
	// File names are appended directly, so the folder must already end in a separator.
	const std::string folder = UTL_program_info::image_folder;
	for (const auto& f : files)
	{
		const std::string path = folder + f.file;
		tman_load_texture_request request;
		request.path = &path;
		request.fail_mode = tex_fail_instrument;
		request.filter = f.filter;
		request.load_time = 2;
		request.layers = 1;
		request.description_tag = 2;
		// These go through the identity map, so a later request for the same path and material
		// shares the built-in, whose reference keeps it loaded until TEX_cleanup.
		m_builtins[f.which] = load_texture_obj(request);
	}

	m_builtins[tman_lines] = s_lines_texture_maker ? s_lines_texture_maker() : nullptr;

	// Two bytes per texel here: 8 bytes for 2 x 2.
	const unsigned char mirror[8] = {255, 255, 255, 255, 255, 255, 255, 255};
	make_memory_builtin(tman_mirror, 0x200210a, 2, 2, mirror, sizeof mirror, "mirror");
	// The table is 8 x 8 despite its name, 64 bytes at one byte per texel.
	make_memory_builtin(tman_dither_4x4, 0x2000503, 8, 8, k_dither_4x4, sizeof k_dither_4x4, "dither_4x4");
	make_depth_placeholder();
}

void tman_class::make_depth_placeholder()
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	// Without a device the framebuffer stays empty and get_depth_placeholder returns null.
	if (!device)
		return;
	gfx_framebuffer_desc desc;
	gfx_framebuffer_attachment_desc& depth = desc.depth();
	depth.texture_desc.type = gfx_texture_type_2d_array;
	depth.texture_desc.format = gfx_render_surface_format::depth32f;
	depth.texture_desc.width = 2;
	depth.texture_desc.height = 2;
	depth.texture_desc.depth = 1;
	depth.texture_desc.layers = 2;
	depth.texture_desc.usage = gfx_texusage_sampler | gfx_texusage_render_target;
	depth.texture_desc.pool = 2;
	// Linear filtering where the device can filter depth32f (the software driver cannot).
	if (device->get_texture_format_info(gfx_render_surface_format::depth32f).capabilities &
		gfx_texcap_sampling_linear)
	{
		depth.sampler_desc.min_filter = 2;
		depth.sampler_desc.mag_filter = 2;
	}
	desc.one_layer_at_a_time = 1;
	gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
	m_depth_framebuffer = device->create_framebuffer(desc, provider.get(), "depth placeholder");
	// The depth image's storage is committed before the passes below render into it.
	provider->commit_now_or_fail();
	gfx_render_pass_desc pass_desc;
	pass_desc.depth.format = gfx_render_surface_format::depth32f;
	pass_desc.depth.load_action = 1;
	// Stored and left ready for sampling.
	pass_desc.depth.store_action = 1;
	gfx_object_handle<gfx_render_pass> pass = device->create_render_pass(pass_desc, "depth clear");

	gfx_object_handle<gfx_command_buffer> cb = device->create_command_buffer(gfx_queue_type_graphics, "Init CSM depth");
	cb->begin();
	// The render pass calls take no command buffer; they record into the one pushed on the device,
	// which must be popped again before recording ends.
	device->push_command_buffer(cb.get());
	// The framebuffer exposes one layer at a time, so each of the two layers needs its own pass.
	// Nothing is drawn: beginning the pass with clear_depth does the work.
	for (int32_t layer : {1, 0})
	{
		gfx_render_pass_begin_desc begin;
		begin.layer = layer;
		begin.clear_depth = 1.0f;
		GFX_begin_render_pass(pass.get(), m_depth_framebuffer.get(), begin, "Clear depth");
		GFX_end_render_pass();
	}
	device->pop_command_buffer();
	cb->end();
	cb->submit();
}

gfx_framebuffer_attachment* tman_class::get_depth_placeholder() const
{
	return m_depth_framebuffer ? m_depth_framebuffer->get_texture_object_for_depth_stencil() : nullptr;
}

void tman_class::TEX_cleanup()
{
	// TEX_obj must let go of the grey texture before the loop below releases it.
	TEX_obj::init_texes(nullptr);
	m_depth_framebuffer.reset();
	// Each entry is nulled before its release, so get_builtin cannot return a texture that is
	// going away, and a second call finds nothing to release. Built-ins that were not made are
	// skipped.
	for (TEX_obj*& tex : m_builtins)
		if (TEX_obj* t = std::exchange(tex, nullptr))
			t->release();
}
