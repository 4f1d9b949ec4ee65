#pragma once
// Counted references to images: safe_handle<TEX_obj*> holds one texture object, image_handle
// holds either a texture object or a GPU image made elsewhere (a render target, a capture), and
// TEX_field is a named texture slot that the manager fills from a folder and a file name.
#include <cstdint>
#include <string>

#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/types/safe_handle.h"

class gfx_bindable_image;

void TEX_retain(TEX_obj* tex);
void TEX_release(TEX_obj* tex);

template <> struct safe_handle_traits<TEX_obj*>
{
	static void retain(TEX_obj* t) { TEX_retain(t); }
	static void release(TEX_obj* t) { TEX_release(t); }
};

// One word: 0 empty, low bit set a tagged gfx_bindable_image*, else a TEX_obj*. Both kinds are
// at least 2-byte aligned, so the tag bit is free.
class image_handle
{
public:
	image_handle() = default;
	image_handle(const safe_handle<TEX_obj*>& tex);
	image_handle(safe_handle<TEX_obj*>&& tex);
	image_handle(gfx_bindable_image* image);
	image_handle(const image_handle& o) : m_word(o.m_word) { internal_retain(); }
	image_handle(image_handle&& o) noexcept : m_word(o.m_word) { o.m_word = 0; }
	~image_handle() { internal_release(); }

	image_handle& operator=(const image_handle& o);
	image_handle& operator=(image_handle&& o) noexcept;
	image_handle& operator=(const safe_handle<TEX_obj*>& tex);
	image_handle& operator=(safe_handle<TEX_obj*>&& tex);
	image_handle& operator=(gfx_bindable_image* image);

	bool operator==(const image_handle& o) const { return m_word == o.m_word; }
	bool operator==(TEX_obj* tex) const { return m_word == reinterpret_cast<uintptr_t>(tex); }
	bool operator==(gfx_bindable_image* image) const { return m_word == tag(image); }
	explicit operator bool() const { return m_word != 0; }
	bool empty() const { return m_word == 0; }
	bool is_null() const { return m_word == 0; }

	// Adds or drops one reference of what is held; clear also empties the handle.
	void internal_retain();
	void internal_release();
	void clear();

	// No reference is added; null when empty or holding a GPU image.
	TEX_obj* get_tex_obj() const;
	// What to bind: the image, or the texture's view or base image, or the blank placeholder
	// while the texture has none yet.
	gfx_object_handle<gfx_bindable_image> get_bindable() const;
	gfx_render_surface_format get_format() const;
	// The image's name, the texture's path, or "null".
	std::string as_string() const;

private:
	static uintptr_t tag(gfx_bindable_image* image) { return image ? reinterpret_cast<uintptr_t>(image) | 1 : 0; }
	bool is_image() const { return (m_word & 1) != 0; }
	gfx_bindable_image* image() const { return reinterpret_cast<gfx_bindable_image*>(m_word & ~uintptr_t(1)); }
	TEX_obj* tex() const { return reinterpret_cast<TEX_obj*>(m_word); }

	uintptr_t m_word = 0;
};

// A texture name with the texture the manager resolved for it (one reference, or null).
class TEX_field
{
public:
	TEX_field() = default;
	TEX_field(const TEX_field& o);
	~TEX_field();
	TEX_field& operator=(const TEX_field& o);

	// Loads folder + name quietly; a load that has already failed leaves the field empty.
	// True when the texture changed.
	bool set(const std::string& folder, const std::string& name, tex_filter_type filter);

	const std::string& get_name() const { return m_name; }
	TEX_obj* get_tex() const { return m_tex; }

private:
	std::string m_name;
	TEX_obj* m_tex = nullptr;
};
