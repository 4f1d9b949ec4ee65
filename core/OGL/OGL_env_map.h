#pragma once
// Image-based lighting: an environment cube filtered into mips of rising roughness (GGX
// prefiltering or a cosine lobe) by a compute kernel or by drawing into the faces of a
// framebuffer, and the split-sum BRDF table (256 x 256 pairs of floats, scale and bias) computed
// on the CPU by importance sampling and cached on disk. Also a CPU row convolution with an
// integer kernel that writes its result transposed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture.h"

class TEX_obj;
class UTL_continuation_group;
class UTL_stat;
class gfx_buffer;
class gfx_command_buffer;
class gfx_framebuffer;
class gfx_render_pass;
class gfx_shader_module;
class gfx_texture_mip_tree;

// Face origins and axes, faces +X, -X, +Y, -Y, +Z, -Z: the direction of face texel (u, v),
// u and v running from 0 to 2 across the face, is start + u s + v t.
extern const float cube_start[6][3];
extern const float cube_s[6][3];
extern const float cube_t[6][3];

inline constexpr int k_cube_blur_max_points = 128;
inline constexpr int k_cube_blur_max_mips = 6;

// The filters' constant block as the shaders read it (2384 bytes).
struct cube_blur_data_t
{
	int32_t total_samples;
	float inverse_total;
	float roughness;
	int32_t face_size;
	float inverse_face_size;
	int32_t mip_index;
	int32_t specular;
	float mip_limit;
	float source_level_bias;
	float cos_floor;
	float ggx_floor;
	float pad;
	float face_origin[6][4];
	float face_s[6][4];
	float face_t[6][4];
	float points[k_cube_blur_max_points][4];  // (i / n, radical inverse of i, 0, 0)
};
static_assert(sizeof(cube_blur_data_t) == 2384);

// Set 1 of the compute filter: six destination mip views (cube views, storage), then the source
// cube.
struct gfx_cube_filter_compute_descriptor_set_textures
{
	gfx_object_handle<gfx_bindable_image> destination[k_cube_blur_max_mips];
	gfx_object_handle<gfx_bindable_image> source;
};

// Set 1 of the raster filter.
struct gfx_cube_filter_raster_descriptor_set
{
	gfx_buffer* constants = nullptr;
	gfx_object_handle<gfx_bindable_image> source;
};

// Made by init_and_make_brdf_lookup; null before.
extern gfx_render_pass* s_cube_blur_rp;
extern gfx_shader_module* s_cube_filter_compute_module;
extern gfx_shader_module* s_cube_filter_raster_module;

// Art controls.
extern UTL_stat g_cube_map_extra_samples;  // "cube_map/extra samples"
extern UTL_stat g_ibl_filter_specular;     // "ibl/filter_specular"
extern UTL_stat g_ibl_filter_mip_limit;    // "ibl/filter_mip_limit"
extern UTL_stat g_ibl_ggx_floor;           // "ibl/ggx/floors_nts"
extern UTL_stat g_ibl_cos_floor;           // "ibl/cos/floors_nts"

inline constexpr int k_brdf_size = 256;
inline constexpr size_t k_brdf_bytes = size_t(k_brdf_size) * k_brdf_size * 2 * sizeof(float);

// The render pass, both modules with their pipelines queued on the group, and the texture
// "env_brdf" (rg32f) from the cached or computed table.
TEX_obj* init_and_make_brdf_lookup(UTL_continuation_group* group);
// The render pass and the two modules alone (the first half of the above).
void OGL_env_map_init_shaders(UTL_continuation_group* group);

// Mips [first_mip, first_mip + mip_count) of the destination from the source cube; mip_count 1 to 6,
// one entry per mip in samples and roughness.
void blur_cube_map_compute(gfx_command_buffer* cb, gfx_bindable_image* source, gfx_texture_mip_tree* destination,
	int unused, int first_mip, int mip_count, const int* samples, const float* roughness, uint32_t use_alpha,
	uint32_t use_cos);
// One mip of a six-layer framebuffer by drawing each face, on the thread's active command buffer.
void blur_cube_map_raster(gfx_framebuffer* destination, gfx_bindable_image* source, int mip, int samples,
	int use_alpha, int use_cos, float roughness);

// The base-2 Van der Corput radical inverse: index with its bits reversed, times 2^-32.
float radicalInverse_VdC(uint32_t index);

// Entry (row, column) of the table: roughness index row, cosine index column.
void brdf_lookup_entry(int row, int column, float& scale, float& bias);
// The whole table, rows one after another.
std::vector<float> brdf_compute_table();
// The table from the cache file in folder (ending in "/"): a file at least as long as the table
// gives its first bytes, unchecked. A missing or shorter file, or an empty folder, has the table
// computed; with a folder it is then written there in place, and a file that cannot be opened is
// skipped.
// compute makes the table when the file cannot serve (tests hand in a precomputed one).
std::vector<float> brdf_load_or_compute(const std::string& folder,
	const std::function<std::vector<float>()>& compute = brdf_compute_table);
// The cache file's name inside the cache folder.
inline constexpr const char* k_brdf_cache_name = "brdf_lookup";

// Convolves every row of 8-bit samples with the kernel (odd length; weights in 1/256ths; samples
// past the row's ends are left out) and writes each result at
// destination[row * dst_row_step + sample * dst_sample_step].
void apply_kernel_flip(const uint8_t* source, int src_sample_step, int src_row_step, uint8_t* destination,
	int dst_row_step, int dst_sample_step, int samples, int rows, const std::vector<uint32_t>& kernel);

// Back to the state before init (tests).
void OGL_env_map_reset_for_tests();
