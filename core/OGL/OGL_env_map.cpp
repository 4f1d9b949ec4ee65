/*
 * Filters an environment cube into blurred mips and supplies the BRDF table used alongside them.
 * Shader setup has to run first: it fills file-level pointers to a render pass and two shader
 * modules, and both blur paths assert on what they need of these. The compute path writes up to
 * six mips in one call, one dispatch per mip, while the raster path draws the six faces of a
 * single mip; both fill the same constant block and take cube orientation from the same face
 * tables. The BRDF table is read from a cache file or integrated on the CPU, then handed to the
 * texture manager. The row convolution near the end uses none of this state.
 */
#include "core/OGL/OGL_env_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/gfx/gfx_shader_module_helpers.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/files/ymap.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_streaming_constant_buffer_helper.h"
#include "core/gfx/gfx_texture_mip_tree.h"
#include "core/types/UTL_stat.h"
#include "core/types/program_info.h"
#include "shaders/cube_filter_compute_digest.h"
#include "shaders/cube_filter_raster_digest.h"

// These offsets pin the layout the shaders read. Each face array is 6 rows of 16 bytes, 96 in all,
// which gives the steps 48, 144, 240, 336. A field inserted in the middle shifts everything after
// it and stops the build here.
static_assert(offsetof(cube_blur_data_t, specular) == 24);
static_assert(offsetof(cube_blur_data_t, ggx_floor) == 40);
static_assert(offsetof(cube_blur_data_t, face_origin) == 48);
static_assert(offsetof(cube_blur_data_t, face_s) == 144);
static_assert(offsetof(cube_blur_data_t, face_t) == 240);
static_assert(offsetof(cube_blur_data_t, points) == 336);
// The descriptor template receives this record as raw memory, so the source handle must follow
// directly after six 8-byte destination handles.
static_assert(offsetof(gfx_cube_filter_compute_descriptor_set_textures, source) == 48);

// The three tables are read together by face index. For face 0 at u = v = 1 the sum is (1, 1, 1) +
// (0, 0, -1) + (0, -1, 0) = (1, 0, 0), the centre of +X.
const float cube_start[6][3] = {{1, 1, 1}, {-1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, -1}};
const float cube_s[6][3] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
const float cube_t[6][3] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};

// Holds the reference detached from its handle at creation. A repeated init releases the previous
// pass, and the test reset releases the last one.
gfx_render_pass* s_cube_blur_rp = nullptr;
gfx_shader_module* s_cube_filter_compute_module = nullptr;
gfx_shader_module* s_cube_filter_raster_module = nullptr;

// The compute blur reads these five while recording, so a changed value takes effect with the next
// blur. The raster blur does not read them.
UTL_stat g_cube_map_extra_samples("cube_map/extra samples", UTL_stat_tunable, 1.0f);
UTL_stat g_ibl_filter_specular("ibl/filter_specular", UTL_stat_tunable, 1.0f);
UTL_stat g_ibl_filter_mip_limit("ibl/filter_mip_limit", UTL_stat_tunable, 6.0f);
UTL_stat g_ibl_ggx_floor("ibl/ggx/floors_nts", UTL_stat_tunable, 0.005f);
UTL_stat g_ibl_cos_floor("ibl/cos/floors_nts", UTL_stat_tunable, 0.02f);

namespace {

// Triangle strip, colour mask of all four channels, every other state at its first value.
constexpr uint32_t k_cube_blur_pipeline = 0x1E0004;
// The order of the two specializations is a contract: alpha first, cosine second. Every value list
// in this file is positional and follows it.
gfx_shader_module* make_module(const char* name, const std::array<uint8_t, 16>& digest, std::vector<uint8_t> stages)
{
	gfx_shader_module_desc desc;
	desc.name = name;
	desc.expected_mapping_digest = digest;
	desc.stages = std::move(stages);
	desc.specializations = {{"USE_ALPHA", 2}, {"USE_COS", 2}};
	return GFX_create_process_shader_module(desc);
}

// The four combinations of (alpha, cosine), requested at init. The compute blur passes its flags
// on unchanged, so they have to be 0 or 1 to match one of these; the raster blur reduces its flags
// to 0 or 1 itself.
const std::vector<uint32_t> k_variants[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

// Writes x, y and z only. The fourth float of each row keeps whatever the mapped memory held, so
// nothing may depend on it.
void fill_faces(cube_blur_data_t& block)
{
	for (int f = 0; f < 6; ++f)
		for (int k = 0; k < 3; ++k)
		{
			block.face_origin[f][k] = cube_start[f][k];
			block.face_s[f][k] = cube_s[f][k];
			block.face_t[f][k] = cube_t[f][k];
		}
}

// Falls back to the calling thread's device when the command buffer is null or has no device.
gfx_logical_device* device_of(gfx_command_buffer* cb)
{
	return cb && cb->get_device() ? cb->get_device() : gfx_logical_device::get_tls_device();
}

// The template reads record as untyped memory, so its type must fit the set: the image struct for
// compute set 1, the address of a buffer pointer for compute set 0, the raster struct for raster
// set 1. Nothing is bound when the layout has no template for that set or the command buffer is
// null.
void bind_set(gfx_command_buffer* cb, gfx_shader_module* module, const gfx_shader_specialization_info& info,
	gfx_render_pass* pass, uint32_t set_index, const void* record)
{
	const gfx_descriptor_set_pipeline_layout_desc& layout = module->get_pipeline_layout(info, pass);
	gfx_descriptor_set_update_template* update = layout.templates[set_index].get();
	if (!update || !cb)
		return;
	gfx_descriptor_set_streaming set(device_of(cb), cb->get_queue());
	update->write_descriptor_set(&set, record);
	set.bind(cb, nullptr);
}

// ---- the BRDF table ----

// The cache file is the table itself; a longer one gives its first bytes, a shorter one counts
// as missing (a whole table copied out of it would be read past its end).
bool read_cache(const std::string& path, std::vector<float>& table)
{
	ymap_class file(path, 0, 0);
	// The table takes 256 x 256 x 2 floats of 4 bytes, 524288 bytes; a file one byte shorter is
	// refused and the caller computes instead.
	if (!file.exists() || size_t(file.end - file.begin) < k_brdf_bytes)
		return false;
	table.resize(k_brdf_bytes / sizeof(float));
	std::memcpy(table.data(), file.begin, k_brdf_bytes);
	return true;
}

// A file that cannot be opened is skipped: the table is computed again on the next run.
void write_cache(const std::string& path, const std::vector<float>& table)
{
	if (FILE* out = std::fopen(path.c_str(), "wb"))
	{
		// Raw floats with no header, in the machine's own byte order, which is the form read_cache
		// copies back.
		std::fwrite(table.data(), sizeof(float), k_brdf_bytes / sizeof(float), out);
		std::fclose(out);
	}
}

} // namespace

// Swaps the 16-bit halves, then neighbouring bits, pairs, nibbles and bytes, which together
// reverse all 32 bits. Index 1 becomes 0x80000000 and gives 0.5, 2 gives 0.25, 3 gives 0.75.
// Indices of up to 24 bits convert to float exactly, so their result stays below 1.
float radicalInverse_VdC(uint32_t bits)
{
	bits = (bits << 16u) | (bits >> 16u);
	bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
	bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
	bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
	bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
	return float(bits) * 2.3283064365386963e-10f;
}

// Summed in double: near cos = 0 the visibility term loses too much in single precision.
void brdf_lookup_entry(int row, int column, float& scale, float& bias)
{
	// Dividing by 256 rather than 255 means the last row stands for 0.99609375 and 1.0 is not
	// tabulated. The floor only replaces row 0, since row 1 is already 0.0039.
	const double roughness = std::max(double(row) / 256.0, 0.001);
	// The square of the GGX alpha, itself roughness squared: row 128 gives roughness 0.5 and a =
	// 0.0625.
	const double a = roughness * roughness * roughness * roughness;
	const double n_dot_v = std::max(double(column) / 256.0, 0.00001);
	// The view vector in a frame whose normal is (0, 0, 1). It can lie in the xz plane because the
	// lobe is the same all round the normal.
	const double v[3] = {std::sqrt(1.0 - n_dot_v * n_dot_v), 0.0, n_dot_v};
	const double two_pi = 6.283185307179586;
	double sum_a = 0.0, sum_b = 0.0;
	for (uint32_t i = 0; i < 1024; ++i)
	{
		const double x1 = double(i) / 1024.0, x2 = radicalInverse_VdC(i);
		const double phi = two_pi * x1;
		// Inverts the GGX distribution: x2 = 0 puts the half vector on the normal, and larger x2
		// tilts it away, the more so the larger a is.
		const double cos_theta = std::sqrt((1.0 - x2) / (1.0 + (a - 1.0) * x2));
		// Rounding can push the difference slightly below zero, and the square root would then be
		// NaN.
		const double sin_theta = std::sqrt(std::max(1.0 - cos_theta * cos_theta, 0.0));
		const double h[3] = {sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta};
		const double v_dot_h_raw = v[0] * h[0] + v[1] * h[1] + v[2] * h[2];
		// The z component of the light direction, v reflected about h: 2 (v.h) h.z - v.z. A
		// direction below the surface adds nothing, yet still counts in the divisor of 1024.
		const double n_dot_l = std::clamp(2.0 * v_dot_h_raw * h[2] - n_dot_v, 0.0, 1.0);
		if (n_dot_l <= 0.0)
			continue;
		const double n_dot_h = std::clamp(h[2], 0.0, 1.0);
		const double v_dot_h = std::clamp(v_dot_h_raw, 0.0, 1.0);
		// Height-correlated Smith visibility. It already contains the division by 4 n.l n.v, so g
		// below needs only the remaining cosines.
		const double vis = 0.5 / (n_dot_v * std::sqrt(n_dot_l * n_dot_l * (1.0 - a) + a) +
									 n_dot_l * std::sqrt(n_dot_v * n_dot_v * (1.0 - a) + a));
		const double g = vis * v_dot_h * n_dot_l / n_dot_h;
		// Schlick's Fresnel is F0 (1 - fc) + fc. Splitting the sum this way lets a shader apply
		// any F0 later as F0 * scale + bias.
		const double fc = std::pow(1.0 - v_dot_h, 5.0);
		sum_a += (1.0 - fc) * g;
		sum_b += fc * g;
	}
	// The 4 comes from the density of the reflected direction, n.h D / (4 v.h), whose D has
	// cancelled against the one in the BRDF.
	scale = float(sum_a * 4.0 / 1024.0);
	bias = float(sum_b * 4.0 / 1024.0);
}

// Row-major pairs, so entry (1, 0) starts at float 512. The full table takes 65536 entries of 1024
// samples, about 67 million steps, which is what the disk cache saves.
std::vector<float> brdf_compute_table()
{
	std::vector<float> table(size_t(k_brdf_size) * k_brdf_size * 2);
	for (int r = 0; r < k_brdf_size; ++r)
		for (int c = 0; c < k_brdf_size; ++c)
		{
			float* entry = &table[(size_t(r) * k_brdf_size + c) * 2];
			brdf_lookup_entry(r, c, entry[0], entry[1]);
		}
	return table;
}

std::vector<float> brdf_load_or_compute(const std::string& folder, const std::function<std::vector<float>()>& compute)
{
	std::vector<float> table;
	const std::string path = folder + k_brdf_cache_name;
	// With no folder the path would be a bare file name in the working directory, hence the test
	// before both the read and the write.
	if (!folder.empty() && read_cache(path, table))
		return table;
	table = compute();
	// The compute function can come from the caller, and both write_cache and the texture copy
	// read exactly k_brdf_bytes from the vector.
	GFX_ASSERT_MSG(table.size() * sizeof(float) == k_brdf_bytes, "BRDF table of the wrong size");
	if (!folder.empty())
		write_cache(path, table);
	return table;
}

// Needs a device on the calling thread. The pass is created before the modules because the raster
// pipelines are requested against it.
void OGL_env_map_init_shaders(UTL_continuation_group* group)
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	gfx_render_pass_desc pass_desc;
	pass_desc.color[0].format = gfx_render_surface_format::rgba16f;
	gfx_render_pass* pass = device->create_render_pass(pass_desc, "cube_blur_rp").detach();
	if (gfx_render_pass* previous = std::exchange(s_cube_blur_rp, pass))
		previous->release();

	gfx_shader_module* compute = make_module("cube_filter_compute", k_cube_filter_compute_mapping_digest, {4});
	s_cube_filter_compute_module = compute;
	// The module pointer is captured by value, so the callback stays valid even if it runs after
	// this function has returned.
	compute->build_compute_kernels(
		[compute](UTL_continuation_group* g) {
			for (const std::vector<uint32_t>& values : k_variants)
				GFX_request_compute_pipelines(compute, g, values);
		},
		group);

	gfx_shader_module* raster = make_module("cube_filter_raster", k_cube_filter_raster_mapping_digest, {1, 2});
	s_cube_filter_raster_module = raster;
	raster->build_compute_kernels(
		[raster](UTL_continuation_group* g) {
			// The pass is read from the global when the callback runs, so it must already be set
			// by then. One request serves all four variants, with only its values changing.
			gfx_shader_pipeline_build_info request(nullptr, gfx_shader_pipeline_pass_list{s_cube_blur_rp},
				{gfx_graphics_pipeline_desc(k_cube_blur_pipeline)});
			for (const std::vector<uint32_t>& values : k_variants)
			{
				request.specialization.specializations = values;
				raster->build_pipelines(request, UTL_continuation(g));
			}
		},
		group);
}

TEX_obj* init_and_make_brdf_lookup(UTL_continuation_group* group)
{
	OGL_env_map_init_shaders(group);
	// Cached in the cache folder: the resource prefix names the embedded files, which are read-only.
	std::vector<float> table = brdf_load_or_compute(UTL_program_info::cache_folder());
	// A separate block, because the vector's storage ends with this function. The pointer goes to
	// the texture manager and is not freed here.
	auto* pixels = static_cast<unsigned char*>(std::malloc(k_brdf_bytes));
	GFX_ASSERT_MSG(pixels, "No memory for the BRDF table");
	std::memcpy(pixels, table.data(), k_brdf_bytes);
	// Colour code 11: two 32-bit floats per texel; clamped at the table's edges.
	return tman.load_texture_mem_obj(11 | tex_filter_clamp_u | tex_filter_clamp_v, pixels, k_brdf_size, k_brdf_size,
		1, 0, "env_brdf", 0);
}

// Binds the shader and all image views once, then records constants and a dispatch for each mip.
// Every mip is filtered from source rather than from the mip before it, and no barrier stands
// between the dispatches.
void blur_cube_map_compute(gfx_command_buffer* cb, gfx_bindable_image* source, gfx_texture_mip_tree* destination,
	int, int first_mip, int mip_count, const int* samples, const float* roughness, uint32_t use_alpha,
	uint32_t use_cos)
{
	// The image record has six destination slots.
	GFX_ASSERT_MSG(mip_count >= 1 && mip_count <= k_cube_blur_max_mips, "cube blur of %d mips: 1 to 6 per call",
		mip_count);
	// A mip past the tree's last would be read from beyond its list of views.
	GFX_ASSERT_MSG(first_mip >= 0 && first_mip + mip_count <= int(destination->get_mip_count()),
		"cube blur of mips %d to %d, but the destination has %u", first_mip, first_mip + mip_count - 1,
		destination->get_mip_count());
	GFX_ASSERT_MSG(s_cube_filter_compute_module, "init_and_make_brdf_lookup has not run");
	cb->push_marker("blur cube map");
	// The whole parent texture is moved to storage use, not just the mips written; the barrier
	// after the loop makes it readable by shaders again.
	gfx_barrier_data before;
	before.compute_reads.push_back(source);
	before.storage_read_writes.push_back(destination->get_parent());
	cb->execute_barriers(std::move(before));

	gfx_shader_specialization_info info;
	info.specializations = {use_alpha, use_cos};
	gfx_command_bind_shader bind{};
	bind.shader = s_cube_filter_compute_module->get_shader(info, nullptr);
	GFX_encode_record(cb, bind);

	// The first mip written sets the size, not mip 0: a call may start further down the chain.
	uint32_t size = uint32_t(destination->get_mip_view(uint32_t(first_mip))->get_desc().width);
	gfx_cube_filter_compute_descriptor_set_textures images;
	// Slots past mip_count repeat the first view so that none stays empty: first_mip 2 with two
	// mips gives 2, 3, 2, 2, 2, 2.
	for (int k = 0; k < k_cube_blur_max_mips; ++k)
		images.destination[k].reset(
			k < mip_count ? destination->get_mip_view(uint32_t(first_mip + k)) : images.destination[0].get());
	images.source.reset(source);
	bind_set(cb, s_cube_filter_compute_module, info, nullptr, 1, &images);

	const float extra = g_cube_map_extra_samples.m_value;
	for (int k = 0; k < mip_count; ++k)
	{
		// Each mip maps its own streaming range, because the dispatches already recorded still
		// refer to theirs.
		gfx_streaming_constant_buffer_helper<cube_blur_data_t> constants(device_of(cb));
		cube_blur_data_t* block = constants.map(sizeof(cube_blur_data_t));
		// The upper bound is the length of points and the lower one keeps the divisions by n
		// valid. At an extra factor of 1, a request for 200 samples becomes 128 and a request for
		// 0 becomes 1.
		const int n = std::clamp(int(extra) * samples[k], 1, k_cube_blur_max_points);
		block->total_samples = int32_t(extra * float(n));
		block->inverse_total = 1.0f / (extra * float(n));
		// With use_cos set the roughness array is not read at all.
		block->roughness = use_cos ? 0.0f : roughness[k];
		block->face_size = int32_t(size);
		block->inverse_face_size = 1.0f / float(size);
		// The slot in the image record, not the mip of the tree: with first_mip 3, index 0 writes
		// mip 3.
		block->mip_index = k;
		block->specular = g_ibl_filter_specular.m_value != 0.0f ? 1 : 0;
		block->mip_limit = g_ibl_filter_mip_limit.m_value;
		// The base-2 logarithm of cube texels per sample. A 64-texel face with 128 samples gives 6
		// x 4096 / 128 = 192, about 7.58.
		block->source_level_bias = std::log2(6.0f * float(size) * float(size) / float(n));
		block->cos_floor = g_ibl_cos_floor.m_value;
		block->ggx_floor = g_ibl_ggx_floor.m_value;
		fill_faces(*block);
		// Only the first n points are written. For n = 4 they are (0, 0), (0.25, 0.5), (0.5, 0.25)
		// and (0.75, 0.75).
		for (int i = 0; i < n; ++i)
		{
			block->points[i][0] = float(i) / float(n);
			block->points[i][1] = radicalInverse_VdC(uint32_t(i));
		}
		constants.unmap();
		gfx_buffer* buffer = constants.buffer();
		// The record for set 0 is the buffer pointer itself, so its address is passed.
		bind_set(cb, s_cube_filter_compute_module, info, nullptr, 0, &buffer);
		gfx_command_dispatch d{};
		d.x = size;
		d.y = size;
		d.z = 6;
		GFX_encode_record(cb, d);
		// Follows the sizes of the mip chain and stops at 1: 5, 2, 1, 1.
		size = std::max(size >> 1, 1u);
	}

	gfx_barrier_data after;
	after.shader_reads.push_back(destination->get_parent());
	cb->execute_barriers(std::move(after));
	cb->pop_marker();
}

// Filters one mip on the thread's active command buffer. It does not restore the caller's state:
// blending and depth stay off, and culling ends up on whatever it was before. samples must be at
// least 1, as its reciprocal is stored.
void blur_cube_map_raster(gfx_framebuffer* destination, gfx_bindable_image* source, int mip, int samples,
	int use_alpha, int use_cos, float roughness)
{
	GFX_ASSERT_MSG(s_cube_filter_raster_module && s_cube_blur_rp, "init_and_make_brdf_lookup has not run");
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	gfx_command_buffer* cb = device->get_active_command_buffer();
	GFX_push_marker("Blur cubemap");
	GFX_set_blend_enabled(false);
	GFX_set_depth_mode(gfx_depth_none);

	gfx_shader_specialization_info info;
	info.specializations = {use_alpha ? 1u : 0u, use_cos ? 1u : 0u};
	GFX_bind_shader(s_cube_filter_raster_module->get_shader(info, s_cube_blur_rp), "");

	gfx_streaming_constant_buffer_helper<cube_blur_data_t> constants(device);
	cube_blur_data_t* block = constants.map(sizeof(cube_blur_data_t));
	block->total_samples = samples;
	block->inverse_total = 1.0f / float(samples);
	block->roughness = roughness;
	block->face_size = 1;
	block->inverse_face_size = 1.0f;
	block->mip_index = 0;
	fill_faces(*block);
	constants.unmap();
	gfx_cube_filter_raster_descriptor_set record;
	record.constants = constants.buffer();
	record.source.reset(source);
	bind_set(cb, s_cube_filter_raster_module, info, s_cube_blur_rp, 1, &record);

	glProjLoadIdentity();
	OGL_LoadIdentity();
	// Faces are square, so the width serves as height too: a 256-texel cube at mip 3 is drawn at
	// 32 x 32.
	const uint32_t w = std::max(uint32_t(destination->get_color_width()) >> mip, 1u);
	for (int f = 0; f < 6; ++f)
	{
		// A pass targets a single layer, chosen when it begins, so each face needs a pass of its
		// own.
		gfx_render_pass_begin_desc desc;
		desc.layer = f;
		desc.mip_level = uint32_t(mip);
		desc.width = w;
		desc.height = w;
		GFX_begin_render_pass(s_cube_blur_rp, destination, desc, "blur cube map");
		GFX_set_cull_enabled(false);
		// The face reaches the shaders through the vertex index: face f draws vertices 3f to 3f + 2.
		GFX_draw(gfx_prim_triangle_strip, uint32_t(3 * f), 3, 1);
		GFX_set_cull_enabled(true);
		GFX_end_render_pass();
	}
	GFX_pop_marker();
}

// Transposes when dst_row_step is 1 and dst_sample_step is the output stride. Source and
// destination must not overlap, since later samples still read the original bytes. Weights adding
// up to more than 256 can wrap in the 8-bit result.
void apply_kernel_flip(const uint8_t* source, int src_sample_step, int src_row_step, uint8_t* destination,
	int dst_row_step, int dst_sample_step, int samples, int rows, const std::vector<uint32_t>& kernel)
{
	// An even or empty kernel has no centre; reading it as centred would run past its end.
	GFX_ASSERT_MSG(kernel.size() % 2 == 1, "apply_kernel_flip needs a kernel of odd length, not %zu", kernel.size());
	if (samples <= 0 || rows <= 0)
		return;
	const int half = int(kernel.size() / 2);
	for (int i = 0; i < rows; ++i)
	{
		// The offsets are multiplied as ptrdiff_t so that a large image does not overflow int.
		const uint8_t* row = source + ptrdiff_t(i) * src_row_step;
		for (int k = 0; k < samples; ++k)
		{
			uint32_t sum = 0;
			// Weights outside the row are dropped without rescaling, so edges darken: kernel {64,
			// 128, 64} over a constant 255 gives 255 inside but 255 * 192 >> 8 = 191 at either
			// end.
			for (int x = std::max(k - half, 0); x <= std::min(k + half, samples - 1); ++x)
				sum += uint32_t(row[ptrdiff_t(x) * src_sample_step]) * kernel[size_t(x - k + half)];
			destination[ptrdiff_t(i) * dst_row_step + ptrdiff_t(k) * dst_sample_step] = uint8_t(sum >> 8);
		}
	}
}

// Once these pointers are null, both blurs assert until init has run again.
void OGL_env_map_reset_for_tests()
{
	for (gfx_shader_module** m : {&s_cube_filter_compute_module, &s_cube_filter_raster_module})
		if (*m)
		{
			(*m)->release();
			*m = nullptr;
		}
	if (s_cube_blur_rp)
		s_cube_blur_rp->release();
	s_cube_blur_rp = nullptr;
}
