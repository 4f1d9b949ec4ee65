/*
 * Records three compute blurs and creates their shader modules. ogl_blur_init must come first,
 * since each blur fetches its shader and descriptor template through lookup, which asserts that
 * the module exists. A blur then follows one pattern: barriers for its images, a constant block
 * copied into streaming memory, the shader, a descriptor set written from a plain struct, and a
 * dispatch sized in threads. The stack repeats this twice per level, across and then down, while
 * the other two blurs fill their block once. Each leaves its result readable by shaders.
 */
#include "engine/effects/ogl_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/gfx/gfx_shader_module_helpers.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_texture_mip_tree.h"
#include "core/types/UTL_stat.h"
#include "core/types/ytim_state.h"
#include "shaders/gstack_digest.h"
#include "shaders/in_place_blur_digest.h"
#include "shaders/single_pass_blur_digest.h"

// The block is copied to the GPU byte for byte, so these offsets are the contract with the shader.
// The kernel starts at 64, and 16 taps of 16 bytes bring the block to 320.
static_assert(offsetof(u_blur_data2, u_num_taps) == 12);
static_assert(offsetof(u_blur_data2, u_dst_to_src) == 16);
static_assert(offsetof(u_blur_data2, u_dst_width) == 24);
static_assert(offsetof(u_blur_data2, u_dst_height) == 28);
static_assert(offsetof(u_blur_data2, u_src_min) == 32);
static_assert(offsetof(u_blur_data2, u_src_max) == 40);
static_assert(offsetof(u_blur_data2, u_blend_speed) == 48);
static_assert(offsetof(u_blur_data2, u_exposure_scale_compute) == 56);
static_assert(offsetof(u_blur_data2, u_kernel) == 64);

gfx_shader_module* s_gstack_shader = nullptr;
gfx_shader_module* s_in_place_blur_shader = nullptr;
gfx_shader_module* s_single_pass_blur_shader = nullptr;

// Nonzero turns the NaN filter on for the pass that reads the caller's source. The two speeds are
// exponential rates: a larger one adapts faster, and 0 stops adaptation in that direction.
UTL_stat g_blur_filter_nan("tone_map/filter_nan", UTL_stat_tunable, 1.0f);
UTL_stat g_exposure_speed_down("exposure/speed_down", UTL_stat_tunable, 5.0f);
UTL_stat g_exposure_speed_up("exposure/speed_up", UTL_stat_tunable, 3.0f);

namespace {

// Has to match the length of u_kernel in u_blur_data2.
constexpr size_t k_max_taps = 16;

gfx_shader_module* make_module(const char* name, const std::array<uint8_t, 16>& digest,
	std::vector<gfx_shader_module_specialization> options)
{
	gfx_shader_module_desc desc;
	desc.name = name;
	desc.expected_mapping_digest = digest;
	desc.stages = {4};
	desc.specializations = std::move(options);
	return GFX_create_process_shader_module(desc);
}

// Color 1 is requested only with gamma 0 and mode 0. That leaves 3 x 3 x 2 x 2 x 2 = 72 pipelines
// for color 0 and 3 x 2 x 2 = 12 for color 1, 84 in all. The list order must follow the options
// declared in ogl_blur_init, not the order of these loops.
void build_gstack(gfx_shader_module* module, UTL_continuation_group* group)
{
	for (uint32_t mode : gfx_gstack_gstack_mode_range)
		for (uint32_t format : gfx_gstack_format_range)
			for (uint32_t output : gfx_gstack_output_format_range)
				for (uint32_t color = 0; color < 2; ++color)
					for (uint32_t gamma = 0; gamma < 2; ++gamma)
						for (uint32_t filter_nan = 0; filter_nan < 2; ++filter_nan)
							if (color == 0 || (gamma == 0 && mode == 0))
								GFX_request_compute_pipelines(module, group, {mode, format, color, output, gamma, filter_nan});
}

// The shader of a specialisation with the template that writes its set 0.
struct kernel
{
	gfx_shader* shader = nullptr;
	gfx_descriptor_set_update_template* update = nullptr;
};

// The shader and the template come from the same values, so a set is written with the layout its
// shader expects. Both pointers are borrowed from the module.
kernel lookup(gfx_shader_module* module, std::vector<uint32_t> values)
{
	GFX_ASSERT_MSG(module, "ogl_blur_init has not run");
	gfx_shader_specialization_info info;
	info.specializations = std::move(values);
	kernel k;
	k.shader = module->get_shader(info, nullptr);
	k.update = module->get_pipeline_layout(info, nullptr).templates[0].get();
	return k;
}

void bind_shader(gfx_command_buffer* cb, const kernel& k)
{
	gfx_command_bind_shader bind{};
	bind.shader = k.shader;
	GFX_encode_record(cb, bind);
}

// A per-frame set written from the record and bound; none when the shader has no set 0.
void bind_set(gfx_command_buffer* cb, const kernel& k, const void* record)
{
	if (!k.update)
		return;
	gfx_descriptor_set_streaming set(cb->get_device(), cb->get_queue());
	k.update->write_descriptor_set(&set, record);
	set.bind(cb, nullptr);
}

// The counts are threads, not groups, so callers pass the output size in texels directly.
void dispatch_threads(gfx_command_buffer* cb, uint32_t x, uint32_t y, uint32_t z)
{
	gfx_command_dispatch_threads d{};
	d.x = x;
	d.y = y;
	d.z = z;
	GFX_encode_record(cb, d);
}

gfx_logical_device* device_of(gfx_command_buffer* cb)
{
	return cb->get_device() ? cb->get_device() : gfx_logical_device::get_tls_device();
}

// Looked up by name at each recording, so a changed value takes effect with the next stack;
// without such a stat the scale is 1.
float light_storage_scale()
{
	const UTL_stat* stat = UTL_stat::find("photometric/light_storage_scale");
	return stat ? UTL_stat::GetFloat(stat) : 1.0f;
}

// Maps 320 bytes of a fresh allocation and writes the stack's block for one pass.
void fill_gstack_block(gfx_constant_buffer_streaming& constants, gfx_bindable_image* source, int region_w,
	int region_h, int dst_w, int dst_h, bool vertical, const std::vector<float>& weights)
{
	GFX_ASSERT_MSG(weights.size() <= k_max_taps, "at most 16 tap weights fit the blur block");
	const gfx_texture_desc& s = source->get_desc();
	const float sw = float(std::max(s.width, 1));
	const float sh = float(std::max(s.height, 1));
	u_blur_data2 block{};
	block.u_grayscale[0] = 0.2126f;
	block.u_grayscale[1] = 0.7152f;
	block.u_grayscale[2] = 0.0722f;
	block.u_num_taps = int32_t(weights.size());
	// Turns a destination pixel into a normalised source coordinate, counting only the used
	// region. With 1920 texels used of a 2048-wide source and 960 destination pixels, the step is
	// 1920 / (960 x 2048) = 2/2048, or two source texels per pixel.
	block.u_dst_to_src[0] = float(region_w) / float(uint32_t(dst_w) * uint32_t(std::max(s.width, 1)));
	block.u_dst_to_src[1] = float(region_h) / float(uint32_t(dst_h) * uint32_t(std::max(s.height, 1)));
	block.u_dst_width = uint32_t(dst_w);
	block.u_dst_height = uint32_t(dst_h);
	// Limits for sampling, half a texel inside the region, so that bilinear filtering cannot pull
	// in texels beyond it. This matters for the temporary image, which may be larger than the part
	// the current level uses.
	block.u_src_min[0] = 0.5f / sw;
	block.u_src_min[1] = 0.5f / sh;
	block.u_src_max[0] = (float(region_w) - 0.5f) / sw;
	block.u_src_max[1] = (float(region_h) - 0.5f) / sh;
	const float t = ytim_clock().prd_clamped;
	// Blend factors that do not depend on the frame rate: two steps of t/2 leave the same
	// remainder as one step of t. With t = 0.1 and the default speeds, down is 1 - exp(-0.5),
	// about 0.39, and up is 1 - exp(-0.3), about 0.26.
	block.u_blend_speed[0] = 1.0f - std::exp(-t * g_exposure_speed_down.m_value);
	block.u_blend_speed[1] = 1.0f - std::exp(-t * g_exposure_speed_up.m_value);
	const float scale = light_storage_scale();
	// The shader gets the scale and its reciprocal, so the scale has to be nonzero.
	block.u_exposure_scale_compute[0] = scale;
	block.u_exposure_scale_compute[1] = 1.0f / scale;
	// Centres the taps on the sample point. Five weights give offsets -2 to 2; four give -1.5,
	// -0.5, 0.5 and 1.5, which fall between texels; a single weight gives 0. Dividing by the
	// source size turns texels into normalised coordinates.
	const float c = (float(weights.size()) - 1.0f) / 2.0f;
	for (size_t k = 0; k < weights.size(); ++k)
	{
		const float offset = float(k) - c;
		block.u_kernel[k][0] = vertical ? 0.0f : offset / sw;
		block.u_kernel[k][1] = vertical ? offset / sh : 0.0f;
		block.u_kernel[k][2] = weights[k];
	}
	// The whole block is copied, and it started zeroed, so unused taps reach the GPU as zeros.
	std::memcpy(constants.map_internal(sizeof(block)), &block, sizeof(block));
	constants.unmap();
}

}  // namespace

void ogl_blur_init(UTL_continuation_group* group)
{
	gfx_shader_module* gstack = make_module("gstack", k_gstack_mapping_digest,
		{{"GSTACK_MODE", 3}, {"FORMAT", 3}, {"COLOR", 2}, {"OUTPUT_FORMAT", 2}, {"GAMMA", 2}, {"FILTER_NAN", 2}});
	s_gstack_shader = gstack;
	gstack->build_compute_kernels([gstack](UTL_continuation_group* g) { build_gstack(gstack, g); }, group);

	gfx_shader_module* in_place = make_module("in_place_blur", k_in_place_blur_mapping_digest, {{"DIRECTION", 2}});
	s_in_place_blur_shader = in_place;
	in_place->build_compute_kernels(
		[in_place](UTL_continuation_group* g) {
			GFX_request_compute_pipelines(in_place, g, {0});
			GFX_request_compute_pipelines(in_place, g, {1});
		},
		group);

	gfx_shader_module* single = make_module("single_pass_blur", k_single_pass_blur_mapping_digest, {{"MINIFY", 2}});
	s_single_pass_blur_shader = single;
	// MINIFY 1 is declared by the module but nothing selects it.
	single->build_compute_kernels([single](UTL_continuation_group* g) { GFX_request_compute_pipelines(single, g, {0}); }, group);
}

void ogl_make_gstack(gfx_command_buffer* cb, gfx_bindable_image* source, int src_width, int src_height,
	gfx_texture_mip_tree* destination, int width, int height, gfx_bindable_image* temporary, int levels,
	bool exposure, bool srgb_source, const std::vector<float>& weights)
{
	// Checked before anything is recorded: more would overrun the block.
	GFX_ASSERT_MSG(weights.size() <= k_max_taps, "at most 16 tap weights fit the blur block");
	// A level past the tree's last would bind a view that does not exist.
	GFX_ASSERT_MSG(levels <= int(destination->get_mip_count()), "gstack levels beyond the destination's mips");
	gfx_constant_buffer_streaming constants(device_of(cb), gfx_buffer_usage_constant);
	cb->push_marker("blur gstack");

	gfx_bindable_image* front = destination->get_mip_front();
	const gfx_texture_desc& tree = front->get_desc();
	const gfx_bindable_image* parent = destination->get_parent();
	const uint32_t color = parent && parent->get_desc().format == gfx_render_surface_format::rg16f ? 1 : 0;
	const uint32_t dst_format = tree.type == gfx_texture_type_2d_array ? 1 : 0;
	uint32_t src_format = 0;
	if (source)
	{
		const gfx_texture_type type = source->get_desc().type;
		src_format = type == gfx_texture_type_2d_array ? 1 : type == gfx_texture_type_2d_array_msaa ? 2 : 0;
	}
	const uint32_t filter_nan = g_blur_filter_nan.m_value != 0.0f ? 1 : 0;
	// Only this pass reads the caller's image, so the source's own format, the sRGB option and the
	// NaN filter apply here alone. Later passes read what this one or its successors wrote.
	const kernel first = lookup(s_gstack_shader,
		{exposure ? 1u : 0u, src_format, color, dst_format, srgb_source ? 1u : 0u, filter_nan});
	// The destination's format serves as input format too, because these passes read the mip above
	// or the temporary image. The temporary therefore has to be an array exactly when the
	// destination is.
	const kernel level = lookup(s_gstack_shader, {0, dst_format, color, dst_format, 0, 0});
	const kernel last = lookup(s_gstack_shader, {exposure ? 2u : 0u, dst_format, color, dst_format, 0, 0});
	const uint32_t layers = std::max<uint32_t>(tree.layers, 1);

	if (source)
	{
		gfx_barrier_data barriers;
		barriers.compute_reads.push_back(source);
		barriers.storage_writes.push_back(front);
		cb->execute_barriers(std::move(barriers));
		bind_shader(cb, first);
		// A single weight of 1 at offset 0 makes this a plain resample of the source region to the
		// size of mip 0.
		fill_gstack_block(constants, source, src_width, src_height, width, height, false, {1.0f});
		gfx_gstack_descriptor_set set;
		set.i_output.reset(front);
		set.s_input.reset(source);
		set.u_blur_data2 = &constants;
		bind_set(cb, first, &set);
		dispatch_threads(cb, uint32_t(width), uint32_t(height), layers);
	}

	bind_shader(cb, level);
	int w = width;
	int h = height;
	for (int i = 1; i < levels; ++i)
	{
		// Halving rounds down and stops at 1, so 1920 x 1080 goes to 960 x 540, 480 x 270, 240 x
		// 135 and then 120 x 67.
		const int w2 = std::max(w / 2, 1);
		const int h2 = std::max(h / 2, 1);
		const bool is_last = i == levels - 1;
		gfx_bindable_image* above = destination->get_mip_view(uint32_t(i - 1));
		gfx_bindable_image* mip = destination->get_mip_view(uint32_t(i));

		gfx_barrier_data horizontal_barriers;
		horizontal_barriers.compute_reads.push_back(above);
		horizontal_barriers.storage_writes.push_back(temporary);
		cb->execute_barriers(std::move(horizontal_barriers));
		// Only the width shrinks here; the height stays h until the vertical pass. The block must
		// be filled before bind_set, and the set bound before the next fill, because both passes
		// share one streaming object.
		fill_gstack_block(constants, above, w, h, w2, h, false, weights);
		gfx_gstack_descriptor_set horizontal;
		horizontal.i_output.reset(temporary);
		horizontal.s_input.reset(above);
		horizontal.u_blur_data2 = &constants;
		bind_set(cb, level, &horizontal);
		dispatch_threads(cb, uint32_t(w2), uint32_t(h), layers);

		gfx_barrier_data vertical_barriers;
		vertical_barriers.compute_reads.push_back(temporary);
		// The last level's adaptation reads what the mip held before.
		(is_last ? vertical_barriers.storage_read_writes : vertical_barriers.storage_writes).push_back(mip);
		cb->execute_barriers(std::move(vertical_barriers));
		// Only the vertical half of the last level uses this shader, and the loop ends after it,
		// so the level shader need not be bound again. With a single level the loop never runs and
		// this shader is not dispatched.
		if (is_last)
			bind_shader(cb, last);
		fill_gstack_block(constants, temporary, w2, h, w2, h2, true, weights);
		gfx_gstack_descriptor_set vertical;
		vertical.i_output.reset(mip);
		vertical.s_input.reset(temporary);
		vertical.u_blur_data2 = &constants;
		bind_set(cb, is_last ? last : level, &vertical);
		dispatch_threads(cb, uint32_t(w2), uint32_t(h2), layers);
		w = w2;
		h = h2;
	}

	gfx_barrier_data done;
	done.shader_reads.push_back(destination->get_parent());  // every level is read from now on
	cb->execute_barriers(std::move(done));
	cb->pop_marker();
}

void ogl_in_place_blur(gfx_command_buffer* cb, gfx_bindable_image* image)
{
	cb->push_marker("in place blur");
	gfx_barrier_data before;
	before.storage_writes.push_back(image);
	cb->execute_barriers(std::move(before));

	const gfx_texture_desc& desc = image->get_desc();
	gfx_constant_buffer_streaming constants(device_of(cb), gfx_buffer_usage_constant);
	u_in_place_data block{};
	block.u_width = desc.width;
	block.u_height = desc.height;
	std::memcpy(constants.map_internal(sizeof(block)), &block, sizeof(block));
	constants.unmap();

	const kernel columns = lookup(s_in_place_blur_shader, {0});
	const kernel rows = lookup(s_in_place_blur_shader, {1});
	gfx_in_place_blur_descriptor_set set;
	set.img_image.reset(image);
	set.u_in_place_data = &constants;

	bind_shader(cb, columns);
	bind_set(cb, columns, &set);
	// One thread per column, and below one per row: a thread handles its entire line, which is why
	// the dispatch has a single dimension.
	dispatch_threads(cb, uint32_t(desc.width), 1, 1);
	gfx_barrier_data between;
	between.storage_writes.push_back(image);
	cb->execute_barriers(std::move(between));
	bind_shader(cb, rows);
	bind_set(cb, rows, &set);
	dispatch_threads(cb, uint32_t(desc.height), 1, 1);

	gfx_barrier_data after;
	after.shader_reads.push_back(image);
	cb->execute_barriers(std::move(after));
	cb->pop_marker();
}

void ogl_single_pass_blur(gfx_command_buffer* cb, gfx_bindable_image* source, gfx_bindable_image* destination)
{
	cb->push_marker("single pass blur");
	gfx_barrier_data before;
	before.compute_reads.push_back(source);
	before.storage_writes.push_back(destination);
	cb->execute_barriers(std::move(before));

	const gfx_texture_desc& s = source->get_desc();
	const gfx_texture_desc& d = destination->get_desc();
	gfx_constant_buffer_streaming constants(device_of(cb), gfx_buffer_usage_constant);
	u_single_pass_blur_data block{};
	// One over the destination size takes a pixel to the 0 to 1 range, so images of different
	// sizes are resampled; one over the source size is the step to the neighbouring source texel.
	// From 1280 to 640 wide these are 1/640 and 1/1280.
	block.u_src_texel_to_sample[0] = 1.0f / float(d.width);
	block.u_src_texel_to_sample[1] = 1.0f / float(d.height);
	block.u_src_texel_h_step[0] = 1.0f / float(s.width);
	block.u_src_texel_h_step[1] = 1.0f / float(s.height);
	block.u_dst_width = uint32_t(d.width);
	block.u_dst_height = uint32_t(d.height);
	std::memcpy(constants.map_internal(sizeof(block)), &block, sizeof(block));
	constants.unmap();

	const kernel k = lookup(s_single_pass_blur_shader, {0});
	bind_shader(cb, k);
	gfx_single_pass_blur_descriptor_set set;
	set.img_out_image.reset(destination);
	set.tex_in_image.reset(source);
	set.u_single_pass_blur_data = &constants;
	bind_set(cb, k, &set);
	dispatch_threads(cb, uint32_t(d.width), uint32_t(d.height), 1);

	gfx_barrier_data after;
	after.shader_reads.push_back(destination);
	cb->execute_barriers(std::move(after));
	cb->pop_marker();
}
