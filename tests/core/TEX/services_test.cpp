// The texture operations other subsystems call, with the exact signatures they call them by.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/TEX/TEX_decoders.h"
#include "core/TEX/TEX_image_handle.h"
#include "core/TEX/TEX_utils.h"
#include "core/TEX/TEX_writers.h"
#include "core/TEX/tman.h"

namespace {

// The typed pointers are the real check: each initialisation compiles only if a function with that
// parameter list, return type and constness exists, so a changed signature breaks the build rather
// than an expectation. Default arguments are not part of a pointer's type, so calls that leave
// arguments out are not covered.
TEST(TexServices, SignaturesTheCallersUse)
{
	// The trailing const belongs to the pointer type, so get_bindable must stay callable on a
	// const texture.
	gfx_object_handle<gfx_bindable_image> (TEX_obj::*bindable)() const = &TEX_obj::get_bindable;
	void (TEX_obj::*bind)(int) = &TEX_obj::bind;
	void (TEX_obj::*release)() = &TEX_obj::release;
	const std::string& (TEX_obj::*path)() const = &TEX_obj::get_path;
	// The pointer's type also picks the overload: load_texture_obj can be called with a single
	// request object too, and only the eight-parameter form matches here.
	TEX_obj* (tman_class::*load)(tex_fail_mode, tex_filter_type, tex_load_time, const std::string&, int,
		TEX_evaluator*, unsigned, unsigned long) = &tman_class::load_texture_obj;
	safe_handle<TEX_obj*> (tman_class::*load_handle)(tex_fail_mode, tex_filter_type, tex_load_time,
		const std::string&, int, TEX_evaluator*, unsigned, unsigned long) = &tman_class::load_texture_obj_handle;
	TEX_obj* (tman_class::*load_mem)(tex_filter_type, unsigned char*, int, int, int, int, const std::string&,
		unsigned) = &tman_class::load_texture_mem_obj;
	void (tman_class::*bind_ref)(int, int) = &tman_class::bind_ref;
	gfx_object_handle<gfx_perf_report> (*report)() = &tman_create_perf_report;
	int (*load_png)(const std::string&, ymap_class*, unsigned char*&, gfx_render_surface_format, int, int,
		png_alpha_mode, TEX_image_desc&, OGL_normal_mode*, bool) = &TEX_load_png;
	void (*copy)(const TEX_image_desc&, const TEX_image_desc&, const unsigned char*, unsigned char*, int, int, int,
		int, int, int) = &TEX_copy;
	bool (*load_any)(const std::string&, unsigned char*&, gfx_render_surface_format, int, png_alpha_mode,
		TEX_image_desc&) = &TEX_load_any;
	unsigned char* (*jpeg)(ymap_class*, jpeg_alpha, TEX_image_desc&) = &CreateBitmapFromJPEG;
	bool (*save_png)(const std::string&, const TEX_image_desc&, const unsigned char*, png_origin) = &TEX_save_png;
	bool (TEX_field::*set)(const std::string&, const std::string&, tex_filter_type) = &TEX_field::set;
	TEX_obj* (image_handle::*tex_obj)() const = &image_handle::get_tex_obj;
	// The address of an existing function is never null, so this holds once the file compiles; it
	// mainly gives every pointer a use.
	EXPECT_TRUE(bindable && bind && release && path && load && load_handle && load_mem && bind_ref && report &&
				load_png && copy && load_any && jpeg && save_png && set && tex_obj);

	int (*bytes)(const TEX_image_desc&, bool, const std::function<void(int)>&) = &TEX_bytes_needed_for_image;
	EXPECT_TRUE(bytes);
	image_handle from_counted;
	// Assigning a counted handle that holds no texture must compile and leave the image handle
	// empty.
	from_counted = safe_handle<TEX_obj*>();
	EXPECT_TRUE(from_counted.empty());
}

}  // namespace
