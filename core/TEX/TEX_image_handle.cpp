/*
 * Keeps reference counts balanced for a one-word handle that may hold either of two object kinds,
 * told apart by its low bit. Copying adds a reference, moving takes over the one the source had,
 * and an empty word is skipped when retaining or releasing. Assignments from other types build a
 * temporary handle and move it in, which leaves dropping the old object to the move assignment.
 * The named slot counts by hand on a plain pointer.
 */
#include "core/TEX/TEX_image_handle.h"

#include <utility>

#include "core/TEX/tman.h"
#include "core/gfx/gfx_texture.h"

void TEX_retain(TEX_obj* tex) { tex->retain(); }
void TEX_release(TEX_obj* tex) { tex->release(); }

image_handle::image_handle(const safe_handle<TEX_obj*>& tex) : m_word(reinterpret_cast<uintptr_t>(tex.get()))
{
	internal_retain();
}

image_handle::image_handle(safe_handle<TEX_obj*>&& tex) : m_word(reinterpret_cast<uintptr_t>(tex.detach())) {}

image_handle::image_handle(gfx_bindable_image* image) : m_word(tag(image)) { internal_retain(); }

image_handle& image_handle::operator=(const image_handle& o)
{
	if (this != &o)
	{
		// Releasing first works even when both handles hold the same object, because o is a
		// different handle and its own reference keeps that object alive.
		internal_release();
		m_word = o.m_word;
		internal_retain();
	}
	return *this;
}

image_handle& image_handle::operator=(image_handle&& o) noexcept
{
	if (this != &o)
	{
		internal_release();
		// Emptying the source means its destructor releases nothing, so the count of the moved
		// object does not change.
		m_word = std::exchange(o.m_word, 0);
	}
	return *this;
}

image_handle& image_handle::operator=(const safe_handle<TEX_obj*>& tex)
{
	// Retain first: tex may hold the very object this handle drops.
	image_handle copy(tex);
	return *this = std::move(copy);
}

image_handle& image_handle::operator=(safe_handle<TEX_obj*>&& tex)
{
	image_handle taken(std::move(tex));
	return *this = std::move(taken);
}

image_handle& image_handle::operator=(gfx_bindable_image* image)
{
	// The copy takes its reference before the old one is dropped, so assigning the image already
	// held cannot destroy it midway.
	image_handle copy(image);
	return *this = std::move(copy);
}

void image_handle::internal_retain()
{
	if (!m_word)
		return;
	if (is_image())
		image()->retain();
	else
		tex()->retain();
}

void image_handle::internal_release()
{
	if (!m_word)
		return;
	if (is_image())
		image()->release();
	else
		tex()->release();
}

void image_handle::clear()
{
	internal_release();
	m_word = 0;
}

TEX_obj* image_handle::get_tex_obj() const
{
	return m_word && !is_image() ? tex() : nullptr;
}

gfx_object_handle<gfx_bindable_image> image_handle::get_bindable() const
{
	if (!m_word)
		return {};
	if (is_image())
		return gfx_object_handle<gfx_bindable_image>(image());
	return tex()->get_bindable();
}

gfx_render_surface_format image_handle::get_format() const
{
	if (!m_word)
		return gfx_render_surface_format::none;
	if (is_image())
		return image()->get_desc().format;
	return tex()->get_loaded_data().format;
}

std::string image_handle::as_string() const
{
	if (!m_word)
		return "null";
	if (is_image())
		return image()->get_name();
	return tex()->get_path();
}

TEX_field::TEX_field(const TEX_field& o) : m_name(o.m_name), m_tex(o.m_tex)
{
	if (m_tex)
		m_tex->retain();
}

TEX_field::~TEX_field()
{
	if (m_tex)
		m_tex->release();
}

TEX_field& TEX_field::operator=(const TEX_field& o)
{
	if (this != &o)
	{
		if (o.m_tex)
			o.m_tex->retain();
		if (m_tex)
			m_tex->release();
		m_tex = o.m_tex;
		m_name = o.m_name;
	}
	return *this;
}

bool TEX_field::set(const std::string& folder, const std::string& name, tex_filter_type filter)
{
	TEX_obj* tex = tman.load_texture_obj(tex_fail_quiet, filter, 2, folder + name, 1, nullptr, 0, 0);
	// A failed load can still return an object with a reference; that reference is given back
	// here.
	if (tex && tman_class::load_failed(tex))
	{
		tex->release();
		tex = nullptr;
	}
	// The old texture is let go only after the new one is loaded. Once released, old serves only
	// as an address for the comparison below and must not be dereferenced.
	TEX_obj* old = std::exchange(m_tex, tex);
	if (old)
		old->release();
	m_name = name;
	return tex != old;
}
