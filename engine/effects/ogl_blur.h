#pragma once
// Three compute blurs and their start-up: the Gaussian stack (successively halved, filtered
// copies of a source in the mips of a texture, optionally with an adapting log-luminance alpha
// for exposure), the in-place 7 x 7 box blur of an rgba8 storage image and the single-pass 7-tap
// binomial blur. Recording needs the pipelines that ogl_blur_init queued.
#include <cstdint>
#include <vector>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture.h"

class UTL_continuation_group;
class UTL_stat;
class gfx_command_buffer;
class gfx_shader_module;
class gfx_texture_mip_tree;

// The values the start-up build walks.
inline constexpr uint32_t gfx_gstack_gstack_mode_range[] = {0, 1, 2};
inline constexpr uint32_t gfx_gstack_format_range[] = {0, 1, 2};
inline constexpr uint32_t gfx_gstack_output_format_range[] = {0, 1};

// The constant blocks as the shaders read them.
struct u_blur_data2
{
	float u_grayscale[3];
	int32_t u_num_taps;
	float u_dst_to_src[2];
	uint32_t u_dst_width;
	uint32_t u_dst_height;
	float u_src_min[2];
	float u_src_max[2];
	float u_blend_speed[2];
	float u_exposure_scale_compute[2];
	float u_kernel[16][4];  // x offset, y offset, weight, 0
};
static_assert(sizeof(u_blur_data2) == 320);

struct u_in_place_data
{
	int32_t u_width;
	int32_t u_height;
	int32_t pad[2];
};
static_assert(sizeof(u_in_place_data) == 16);

struct u_single_pass_blur_data
{
	float u_src_texel_to_sample[2];
	float u_src_texel_h_step[2];
	uint32_t u_dst_width;
	uint32_t u_dst_height;
	uint32_t pad[2];
};
static_assert(sizeof(u_single_pass_blur_data) == 32);

// Set 0 of each module, fields in the order of the binding names.
struct gfx_gstack_descriptor_set
{
	gfx_object_handle<gfx_bindable_image> i_output;
	gfx_object_handle<gfx_bindable_image> s_input;
	gfx_buffer* u_blur_data2 = nullptr;
};

struct gfx_in_place_blur_descriptor_set
{
	gfx_object_handle<gfx_bindable_image> img_image;
	gfx_buffer* u_in_place_data = nullptr;
};

struct gfx_single_pass_blur_descriptor_set
{
	gfx_object_handle<gfx_bindable_image> img_out_image;
	gfx_object_handle<gfx_bindable_image> tex_in_image;
	gfx_buffer* u_single_pass_blur_data = nullptr;
};

// Made once by ogl_blur_init; null before.
extern gfx_shader_module* s_gstack_shader;
extern gfx_shader_module* s_in_place_blur_shader;
extern gfx_shader_module* s_single_pass_blur_shader;

// Art controls read when recording.
extern UTL_stat g_blur_filter_nan;     // "tone_map/filter_nan"
extern UTL_stat g_exposure_speed_down;  // "exposure/speed_down"
extern UTL_stat g_exposure_speed_up;    // "exposure/speed_up"

// Creates the three modules and queues the builds of their 87 pipelines on the group.
void ogl_blur_init(UTL_continuation_group* group);

// Fills levels [0, levels) of the tree: mip 0 from the source region (src_width x src_height
// from texel 0, 0; none keeps mip 0), each further level from the one above, halved, through the
// temporary image (at least half the width by the height of mip 0) with 1 to 16 tap weights.
void ogl_make_gstack(gfx_command_buffer* cb, gfx_bindable_image* source, int src_width, int src_height,
	gfx_texture_mip_tree* destination, int width, int height, gfx_bindable_image* temporary, int levels,
	bool exposure, bool srgb_source, const std::vector<float>& weights);
// 7 x 7 box blur of a 2-D rgba8 storage image, written back into it; the border darkens.
void ogl_in_place_blur(gfx_command_buffer* cb, gfx_bindable_image* image);
// Binomial 7 x 7 blur of a sampled source into a 2-D rgba8 storage image.
void ogl_single_pass_blur(gfx_command_buffer* cb, gfx_bindable_image* source, gfx_bindable_image* destination);
