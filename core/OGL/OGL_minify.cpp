/*
 * Fills the lower mip levels of a texture with compute dispatches, up to six levels in each. Setup
 * creates one shader module and requests its kernels per combination of mode, config, format and
 * color. A call derives the last two from the source image and looks its shader up in that module,
 * so setup has to come first. OGL_minify puts barriers on the source around the work, while
 * OGL_minify_internal places only those between its own passes.
 */
#include "core/OGL/OGL_minify.h"

#include <algorithm>
#include <cstring>

#include "core/gfx/gfx_shader_module_helpers.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_texture_mip_tree.h"
#include "shaders/minify_digest.h"

// The descriptor update takes the record by address, so a moved member would bind the wrong image
// or buffer. Slots are 8 bytes: 12 of them from 32 reach 128, 6 more reach 176 and 8 more reach
// 240.
static_assert(offsetof(gfx_minify_descriptor_set, img_dst_12) == 32);
static_assert(offsetof(gfx_minify_descriptor_set, img_dst_6) == 128);
static_assert(offsetof(gfx_minify_descriptor_set, img_dst_8) == 176);
static_assert(offsetof(gfx_minify_descriptor_set, img_src) == 240);
static_assert(offsetof(gfx_minify_descriptor_set, u_minify_data) == 248);

gfx_shader_module* s_minify_module = nullptr;

namespace {

// Six halvings take 64 texels down to one, which matches the division by 64 in the group counts.
constexpr uint32_t k_mips_per_dispatch = 6;

void build_kernels(gfx_shader_module* module, UTL_continuation_group* group)
{
	for (uint32_t mode : gfx_minify_mode_range)
		for (uint32_t config : gfx_minify_config_range)
			for (uint32_t format : gfx_minify_format_range)
				for (uint32_t color = 0; color < 4; ++color)
					GFX_request_compute_pipelines(module, group, {mode, config, format, color, 1});
}

uint32_t color_of(gfx_logical_device* device, gfx_render_surface_format format)
{
	// With a device the choice rests on the format it reports back; without one the format is
	// taken as it is.
	switch (device ? device->get_non_bridged_format(format) : format)
	{
	case gfx_render_surface_format::rgba8:
	case gfx_render_surface_format::srgba8:
	case gfx_render_surface_format::bgra8:
		return 0;
	case gfx_render_surface_format::rg8:
	case gfx_render_surface_format::r16ui:
		return 1;
	case gfx_render_surface_format::rgba16f:
		return 2;
	case gfx_render_surface_format::rg16f:
		return 3;
	default:
		GFX_ABORT("illegal source format for minify");
	}
}

// The two-channel encodings read and write one unsigned integer per texel.
gfx_render_surface_format packed_format_of(uint32_t color)
{
	switch (color)
	{
	case 1:
		return gfx_render_surface_format::r16ui;
	case 3:
		return gfx_render_surface_format::r32ui;
	default:
		return gfx_render_surface_format::none;
	}
}

// A tree's view as the shader accesses it: itself when its format already is the packed one,
// otherwise a view of the same mip and layers of the same image in the packed format (the
// backend makes two-channel storage images mutable-format for this).
gfx_object_handle<gfx_bindable_image> storage_view(gfx_bindable_image* view, gfx_render_surface_format packed)
{
	if (packed == gfx_render_surface_format::none || view->get_desc().format == packed ||
		view->get_image_type() != gfx_image_type_texture_view)
		return gfx_object_handle<gfx_bindable_image>(view);
	auto* v = static_cast<gfx_texture_view*>(view);
	const bool array = view->get_desc().type == gfx_texture_type_2d_array;
	gfx_bindable_image* image = v->get_viewed_image();
	if (image->get_image_type() == gfx_image_type_texture)
		return static_cast<gfx_texture*>(image)->create_texture_view(packed, 0, v->m_base_mip, 1, v->m_base_layer,
			v->m_layer_count, array, gfx_texusage_storage_image);
	GFX_ASSERT_MSG(image->get_image_type() == gfx_image_type_framebuffer_attachment, "minify view of a view");
	return static_cast<gfx_framebuffer_attachment*>(image)->create_texture_view(packed, 0, v->m_base_mip, 1,
		v->m_base_layer, v->m_layer_count, array, gfx_texusage_storage_image);
}

uint32_t format_of(gfx_texture_type type)
{
	switch (type)
	{
	case gfx_texture_type_2d:
		return 0;
	case gfx_texture_type_2d_array:
		return 1;
	default:
		GFX_ABORT("illegal source type for minify");
	}
}

}  // namespace

void OGL_minify_init(UTL_continuation_group* group)
{
	gfx_shader_module_desc desc;
	desc.name = "minify";
	desc.expected_mapping_digest = k_minify_mapping_digest;
	desc.stages = {4};
	desc.specializations = {{"MODE", 5}, {"CONFIG", 3}, {"FORMAT", 2}, {"COLOR", 4}, {"USE_SUBGROUP_OPS", 2}};
	gfx_shader_module* module = GFX_create_process_shader_module(desc);
	s_minify_module = module;
	module->build_compute_kernels([module](UTL_continuation_group* g) { build_kernels(module, g); }, group);
}

void OGL_minify(gfx_command_buffer* cb, gfx_texture_mip_tree* source, gfx_texture_mip_tree* destination,
	gfx_minify_mode mode, int count)
{
	// A null command buffer is resolved only here; OGL_minify_internal needs a real one.
	if (!cb)
		cb = gfx_logical_device::get_tls_device()->get_active_command_buffer();
	gfx_barrier_data before;
	before.storage_read_writes.push_back(source->get_mip_front());
	cb->execute_barriers(std::move(before));
	OGL_minify_internal(cb, source, destination, mode, count);
	gfx_barrier_data after;
	after.shader_reads.push_back(source->get_mip_front());  // sampled by later work
	cb->execute_barriers(std::move(after));
}

void OGL_minify_internal(gfx_command_buffer* cb, gfx_texture_mip_tree* source, gfx_texture_mip_tree* destination,
	gfx_minify_mode mode, int count)
{
	GFX_ASSERT_MSG(s_minify_module, "OGL_minify_init has not run");
	gfx_bindable_image* front = source->get_mip_front();
	const gfx_texture_desc& desc = front->get_desc();
	const uint32_t color = color_of(cb->get_device(), desc.format);
	const uint32_t format = format_of(desc.type);
	const gfx_render_surface_format packed = packed_format_of(color);

	// Level 0 is the input, so a tree of 9 levels has 8 to fill, and count 0 asks for them all. A
	// tree with only its top level arrives at 0 and returns without a dispatch.
	const int available = int(destination->get_mip_count()) - 1;
	if (count == 0)
		count = available;
	// Slots past the tree's last level would bind views that do not exist.
	GFX_ASSERT_MSG(count <= available, "minify count beyond the destination's mips");
	if (count < 1)
		return;
	const uint32_t layers = std::max<uint32_t>(desc.layers, 1);

	gfx_shader_specialization_info info;
	info.specializations = {uint32_t(mode), 0, format, color, 1};
	gfx_shader* shader = s_minify_module->get_shader(info, nullptr);
	const gfx_descriptor_set_pipeline_layout_desc& layout = s_minify_module->get_pipeline_layout(info, nullptr);
	gfx_logical_device* device = cb->get_device() ? cb->get_device() : gfx_logical_device::get_tls_device();

	uint32_t s = 0;
	uint32_t n = uint32_t(count);
	// s is the level read, n the levels still to make. For 256 x 256 texels and count 8 the first
	// pass reads level 0 and writes 1 to 6 with 4 x 4 groups; the second reads level 6, 4 x 4
	// texels, and writes 7 and 8 with one group.
	while (n > 0)
	{
		const uint32_t m = std::min(n, k_mips_per_dispatch);
		// The short side of a long image runs out first: width 32 at s = 6 shifts to 0, which
		// would break both the group count and the inverse size.
		const uint32_t w = std::max<uint32_t>(uint32_t(desc.width) >> s, 1);
		const uint32_t h = std::max<uint32_t>(uint32_t(desc.height) >> s, 1);
		// Rounds up: 64 texels take one group, 65 take two.
		const uint32_t gx = (w - 1) / 64 + 1;
		const uint32_t gy = (h - 1) / 64 + 1;

		gfx_constant_buffer_streaming constants(device, gfx_buffer_usage_constant);
		u_minify_data block{};
		block.mips = m;
		// Counts the groups of one array layer; the dispatch repeats them per layer through z.
		block.numWorkGroups = gx * gy;
		block.invInputSize[0] = 1.0f / float(w);
		block.invInputSize[1] = 1.0f / float(h);
		std::memcpy(constants.map_internal(sizeof(block)), &block, sizeof(block));
		constants.unmap();

		gfx_command_bind_shader bind{};
		bind.shader = shader;
		GFX_encode_record(cb, bind);

		gfx_minify_descriptor_set record;
		record.img_src = storage_view(source->get_mip_view(s), packed);
		// All six output slots get a view. With m = 2 the last four take level 1, which exists
		// whenever count is at least 1, instead of levels that may lie past the end.
		for (uint32_t j = 0; j < k_mips_per_dispatch; ++j)
			record.img_dst_6[j] = storage_view(destination->get_mip_view(j < m ? s + 1 + j : 1), packed);
		record.u_minify_data = &constants;
		gfx_descriptor_set_streaming set(device, cb->get_queue());
		if (gfx_descriptor_set_update_template* update = layout.templates[0].get())
		{
			update->write_descriptor_set(&set, &record);
			set.bind(cb, nullptr);
		}

		gfx_command_dispatch dispatch{};
		dispatch.x = gx;
		dispatch.y = gy;
		dispatch.z = layers;
		GFX_encode_record(cb, dispatch);

		if (m < n)
		{
			// The next pass reads level s + m, which this one wrote last when both trees share an
			// image, so the writes must be finished and visible first. After the final pass the
			// transition is left to the caller.
			gfx_barrier_data between;
			between.storage_read_writes.push_back(front);
			cb->execute_barriers(std::move(between));
		}
		n -= m;
		s += m;
	}
}
