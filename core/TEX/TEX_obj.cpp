/*
 * Holds one texture and replaces its image while other threads may be using it. Loads get rising
 * request numbers; swap_in_texture takes a loaded image, shows it at once if there was none, and
 * otherwise leaves the install to finish_upload when the GPU upload ends. An image with an older
 * number than the installed one is dropped. Installed image data changes under m_lock, and the
 * getters return counted handles, falling back to a shared placeholder when nothing is loaded.
 */
#include "core/TEX/TEX_obj.h"

#include <cstdlib>
#include <limits>

#include "core/TEX/tman.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/UTL_thread.h"
#include "core/types/alert.h"

UTL_stat g_tex_good_minify("textures/good_minify", UTL_stat_tunable, 1.0f);


namespace {

constexpr float k_far_away = std::numeric_limits<float>::max();
// For float, min() is the smallest positive normal value, not the most negative one, so this is a
// distance just above zero.
constexpr float k_always_needed = std::numeric_limits<float>::min();

bool is_power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

// What the end of an upload needs to install the image of request g.
struct TEX_obj::completion_record
{
	// 0 marks the first image, the one case in which finish_upload signals m_post_vram.
	unsigned old_generation;
	unsigned generation;
	gfx_channel_mapping mapping;
	TEX_obj::swappable_data data;  // what the swap left in the caller's record
	gfx_object_handle<gfx_bindable_image> new_base;
	TEX_obj* texture;
};

void TEX_obj::swappable_data::swap(swappable_data& other)
{
	base_image.swap(other.base_image);
	view_image.swap(other.view_image);
	std::swap(usable_width, other.usable_width);
	std::swap(usable_height, other.usable_height);
	std::swap(width, other.width);
	std::swap(height, other.height);
	std::swap(layers, other.layers);
	std::swap(bytes, other.bytes);
	std::swap(format, other.format);
}

TEX_obj::TEX_obj(int index, const std::string& path, unsigned long offset, int layers, tex_filter_type filter,
	tex_fail_mode fail_mode, unsigned description_tag, TEX_evaluator* evaluator, gfx_channel_mapping mapping,
	bool keep_row_order)
	: m_description_tag(description_tag), m_mapping(mapping), m_path(path), m_source_kind(1), m_offset(offset),
	  m_index(index), m_evaluator(evaluator), m_fail_mode(fail_mode), m_filter(filter), m_layers(layers),
	  m_keep_row_order(keep_row_order)
{
	init_validate();
	if (m_evaluator)
		m_evaluator->attach(this);
}

// Takes ownership of pixels, which the destructor passes to std::free, so they must come from
// malloc or a relative of it.
TEX_obj::TEX_obj(int index, tex_filter_type filter, unsigned char* pixels, int width, int height, int layers,
	int mip_flag, unsigned description_tag, const std::string& name)
	: m_description_tag(description_tag), m_path(name), m_source_kind(0), m_mem_pixels(pixels),
	  m_mem_mip_flag(mip_flag), m_index(index), m_fail_mode(tex_fail_fatal), m_filter(filter), m_mem_width(width),
	  m_mem_height(height), m_layers(layers), m_source_width(width), m_source_height(height)
{
	if ((!is_power_of_two(width) || !is_power_of_two(height)) && !(filter & tex_filter_keep_size))
		MACIBM_alert("Error: texture buffer has non-power-of-2 dims", name, "", "", 5);
	init_validate();
}

TEX_obj::~TEX_obj()
{
	m_cookie.check();
	delete m_evaluator;
	m_data.base_image.reset();
	std::free(m_mem_pixels);
	m_mem_pixels = nullptr;
}

void TEX_obj::release() { tman.unregister_one_texture_if_needed(this, m_refs); }

void TEX_obj::set_placeholder(gfx_bindable_image* image)
{
	// The new image is retained before the old one is released, so passing the current placeholder
	// again can't drop its last reference.
	if (image)
		image->retain();
	if (gfx_bindable_image* previous = std::exchange(g_gfx_placeholder_image, image))
		previous->release();
}

void TEX_obj::init_texes(TEX_obj* tex)
{
	gfx_bindable_image* previous = nullptr;
	if (tex)
	{
		// The lock spans the read and the retain; without it an install could release the image
		// between the two.
		UTL_spin_locker lock(tex->m_lock);
		gfx_bindable_image* image = tex->m_data.base_image.get();
		if (image)
			image->retain();
		previous = std::exchange(g_gfx_placeholder_image, image);
	}
	else
		previous = std::exchange(g_gfx_placeholder_image, nullptr);
	if (previous)
		previous->release();
}

void TEX_obj::init_validate()
{
	m_distance_frame = 0;
	m_distance = k_far_away;
	m_filter.fetch_and(~tex_filter_type(tex_filter_pageable));
	m_requested_scale.exchange(1.0f);
}

unsigned TEX_obj::queue_load_async(bool exceed_budget)
{
	const unsigned generation = m_request_generation.fetch_add(1) + 1;
	// This reference keeps the object alive until the worker's release. If none can be had,
	// nothing is queued and the caller gets 0.
	if (m_refs.increment() == 0)
		return 0;
	// The load runs on the requester's device; pool workers have none of their own.
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	if (!device)
		device = gfx_logical_device::get_root_device();
	UTL_run_continuation(ctx_pool_background, [this, generation, exceed_budget, device] {
		gfx_logical_device* own = gfx_logical_device::get_tls_device();
		if (!own)
			gfx_logical_device::set_tls_device(device);
		{
			// Lets this load's GPU allocations go past the budget; the exception belongs to the
			// thread that makes them.
			gfx_allocation_exception_handle exception;
			if (exceed_budget && device && device->get_memory_controller())
				exception = device->get_memory_controller()->make_allocation_exception();
			do_load(generation, false, false);
		}
		if (!own)
			gfx_logical_device::set_tls_device(nullptr);
		// Last, because it may destroy this object.
		release();
	});
	return generation;
}

unsigned TEX_obj::queue_page_request(const TEX_page_request& request)
{
	m_requested_scale.store(request.scale);
	return queue_load_async(request.exceed_budget);
}

int TEX_obj::load_now_sync()
{
	const unsigned generation = m_request_generation.fetch_add(1) + 1;
	return do_load(generation, true, true);
}

void TEX_obj::swap_in_texture(unsigned g, swappable_data& data, int source_width, int source_height,
	OGL_normal_mode mode, gfx_channel_mapping mapping)
{
	// A cheap early exit without the lock; the test is repeated under it because another load can
	// install its image in between.
	if (m_vram_generation.load() > g)
		return;
	gfx_object_handle<gfx_bindable_image> new_base;
	unsigned old_generation;
	{
		UTL_spin_locker lock(m_lock);
		old_generation = m_vram_generation.load();
		if (old_generation >= g)
			return;
		new_base = data.base_image;
		if (old_generation == 0)
		{
			// Nothing to keep showing: the new image goes in now, before its upload ends.
			m_source_width = source_width;
			m_source_height = source_height;
			m_normal_mode = mode;
			m_first_load_bytes = data.bytes;
			m_data.swap(data);
			m_vram_generation.store(g);
		}
	}
	if (old_generation == 0)
		m_post_disk.signal();
	retain();
	auto* record = new completion_record{old_generation, g, mapping, {}, std::move(new_base), this};
	// On a first load data now holds what m_data had before, otherwise it still holds the new
	// image; new_base refers to the new image in both cases.
	record->data.swap(data);
	gfx_texture* texture = dynamic_cast<gfx_texture*>(record->new_base.get());
	UTL_continuation done = UTL_make_continuation(ctx_inline, [record] { finish_upload(record); });
	if (texture)
		texture->add_continuation(std::move(done));
	else
		done.call();
}

void TEX_obj::finish_upload(completion_record* record)
{
	TEX_obj* tex = record->texture;
	if (record->mapping != 0)
	{
		if (gfx_texture* texture = dynamic_cast<gfx_texture*>(record->new_base.get()))
			record->data.view_image = texture->create_texture_view(gfx_render_surface_format::none, record->mapping, 0,
				0xFFFFFFFF, 0, 0xFFFFFFFF, true, 0);
	}
	{
		UTL_spin_locker lock(tex->m_lock);
		const unsigned installed = tex->m_vram_generation.load();
		// Uploads can end out of order: if request 3 is installed when request 2 ends, 2 changes
		// nothing. Equal numbers mean a first load whose image went in early, so only its view is
		// still due. Replaced images end up in the record and are let go by the delete, outside
		// the lock.
		if (installed < record->generation)
		{
			tex->m_data.swap(record->data);
			tex->m_vram_generation.store(record->generation);
		}
		else if (installed == record->generation)
			tex->m_data.view_image.swap(record->data.view_image);
	}
	record->new_base.reset();
	if (record->old_generation == 0)
		tex->m_post_vram.signal();
	// tex may be gone after this, so the signal has to come first.
	tex->release();
	delete record;
}

void TEX_obj::bind(int unit)
{
	gfx_object_handle<gfx_bindable_image> image = get_base_bindable();
	GFX_bind_texture(image.get(), static_cast<uint32_t>(unit));
}

gfx_object_handle<gfx_bindable_image> TEX_obj::get_bindable() const
{
	// Prefers the remapped view, then the base image, then the placeholder. The returned handle is
	// counted, so the image outlives a swap that follows.
	UTL_spin_locker lock(m_lock);
	if (m_data.view_image)
		return m_data.view_image;
	if (m_data.base_image)
		return m_data.base_image;
	return gfx_object_handle<gfx_bindable_image>(g_gfx_placeholder_image);
}

gfx_object_handle<gfx_bindable_image> TEX_obj::get_base_bindable()
{
	UTL_spin_locker lock(m_lock);
	if (m_data.base_image)
		return m_data.base_image;
	return gfx_object_handle<gfx_bindable_image>(g_gfx_placeholder_image);
}

TEX_obj::swappable_data TEX_obj::get_loaded_data()
{
	UTL_spin_locker lock(m_lock);
	return m_data;
}

void TEX_obj::add_filter_type(tex_filter_type bits)
{
	bits &= ~tex_filter_type(tex_filter_pageable);
	tex_filter_type seen = m_filter.load();
	for (;;)
	{
		tex_filter_type add = bits;
		// A normal map's scale stays with the manager.
		if ((seen & tex_filter_mip_mask) == tex_filter_mip_normal)
			add &= ~tex_filter_type(tex_filter_full_scale);
		// A failed exchange reloads seen, so the normal-map test runs again on the bits as they
		// are now.
		if (m_filter.compare_exchange_weak(seen, seen | add))
			return;
	}
}

// Null when nothing is loaded or the image isn't a gfx_texture; the transfer calls below then do
// nothing.
gfx_texture* TEX_obj::base_texture()
{
	UTL_spin_locker lock(m_lock);
	return dynamic_cast<gfx_texture*>(m_data.base_image.get());
}

void TEX_obj::begin_image_transfer()
{
	if (gfx_texture* texture = base_texture())
		texture->begin_image_transfer(true);
}

void TEX_obj::change_image_sync(const TEX_image_desc& desc, const unsigned char* pixels, int level)
{
	if (gfx_texture* texture = base_texture())
		texture->set_image(pixels, 0, static_cast<uint32_t>(level), desc.format);
}

void TEX_obj::end_image_transfer()
{
	if (gfx_texture* texture = base_texture())
		texture->end_image_transfer();
}

void TEX_obj::set_distance(unsigned long frame, float distance)
{
	UTL_spin_locker lock(m_lock);
	// Keeps the nearest distance of a frame, and a newer frame starts afresh: 30, 12, 20 in frame
	// 7 leave 12, then 40 in frame 8 replaces it.
	if (frame > m_distance_frame || distance < m_distance)
	{
		m_distance_frame = frame;
		m_distance = distance;
	}
}

float TEX_obj::get_distance(unsigned long frame) const
{
	// A texture with no distance for this frame counts as far away if it is pageable and as needed
	// otherwise.
	if (frame == m_distance_frame)
		return m_distance;
	return (m_filter.load() & tex_filter_pageable) ? k_far_away : k_always_needed;
}

float TEX_obj::get_distance_now_debug()
{
	UTL_spin_locker lock(m_lock);
	return m_distance;
}
