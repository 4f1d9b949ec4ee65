/*
 * Marks the frame boundary for the device and the profiler, answers questions about the target
 * being drawn into, and turns offscreen requests and image transfers into descriptions for the
 * device layer and the render graph. The sRGB and HDR queries share one lookup of the active
 * command buffer and fall back to fixed answers when it finds no rendering. A transfer becomes a
 * graph node at once, while its pipelines are requested later through a callback, and only if a
 * blit module was set before the node was built. The thread hooks at the end pair the device with
 * the drawing context.
 */
#include "core/OGL/OGL_frame.h"

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_graph_builder.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_init.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/app_threads.h"
#include "core/types/profiler.h"

namespace {

// Held as a plain pointer and copied into node callbacks, so the module must outlive the nodes
// built with it.
gfx_shader_module* s_blit_module = nullptr;

bool is_srgb(gfx_render_surface_format f)
{
	using F = gfx_render_surface_format;
	return f == F::srgb8 || f == F::srgba8 || f == F::bridge_srgba || f == F::sbgr8 || f == F::sbgra8;
}

bool is_hdr(gfx_render_surface_format f)
{
	using F = gfx_render_surface_format;
	return f == F::r16f || f == F::rg16f || f == F::rgba16f;
}

bool has_stencil(gfx_render_surface_format f)
{
	using F = gfx_render_surface_format;
	return f == F::depth24_stencil8 || f == F::depth32f_stencil8 || f == F::stencil8 || f == F::x24_stencil8 ||
		f == F::x32_stencil8;
}

// The command buffer inside a rendering, or null.
gfx_command_buffer* rendering_command_buffer()
{
	// The calling thread's own device wins; the root device is asked only when the thread has
	// none.
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	if (!device)
		device = gfx_logical_device::get_root_device();
	gfx_command_buffer* cb = device ? device->get_active_command_buffer() : nullptr;
	return cb && cb->in_render_pass() ? cb : nullptr;
}

gfx_render_surface_format first_color_format(const gfx_command_buffer* cb)
{
	return gfx_render_surface_format(cb->get_rendering_pipeline_info().format(0));
}

}  // namespace

void OGL_sbuff()
{
	if (OGL_context* gl = OGL_get_context())
	{
		// The stored colour and vertex attribute 2 change together so that they keep agreeing.
		gl->imm_color[0] = gl->imm_color[1] = gl->imm_color[2] = gl->imm_color[3] = 1.0f;
		OGL_VertexAttrib4fv(2, gl->imm_color);
	}
	if (pfx_record_event* begin = pfx_record_start(pfx_type_blocking, nullptr, "swap"))
	{
		// The stamp is read before the event is closed, then written over the end event's time,
		// which gives the swap zero length.
		const uint64_t at = begin->time;
		pfx_record_end(begin);
		// One instant: the end carries the begin's stamp.
		if (begin->object)
			static_cast<pfx_record_event*>(const_cast<void*>(begin->object))->time = at;
	}
	pfx_record_frame_boundary();
	// There is no fallback to the root device here: a thread without a device still marks the
	// profiler's frame but leaves other threads' device frames alone.
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	if (device)
		device->mark_end_of_frame();
	pfx_mark_end_of_frame();
	if (device)
		device->mark_start_of_frame(nullptr);
}

bool OGL_framebuffer_is_srgb()
{
	const gfx_command_buffer* cb = rendering_command_buffer();
	return !cb || is_srgb(first_color_format(cb));
}

bool OGL_framebuffer_is_hdr()
{
	const gfx_command_buffer* cb = rendering_command_buffer();
	return cb && is_hdr(first_color_format(cb));
}

// The device layer's command buffer keeps no G-buffer mark: neither it nor its render passes and
// rendering infos record one, and nothing says what would make a rendering a G-buffer pass. So no
// rendering counts as one, inside a rendering or not.
bool OGL_framebuffer_is_gbuffer() { return false; }

OGL_framebuffer_descs OGL_make_framebuffer_descs(const OGL_fbo_desc& d)
{
	OGL_framebuffer_descs out;
	gfx_framebuffer_desc& fb = out.framebuffer;
	const bool has_color = d.color_format != gfx_render_surface_format::none;
	const bool multisampled = d.samples >= 2;
	if (has_color)
	{
		gfx_framebuffer_attachment_desc& c = fb.color(0);
		// Kinds by meaning: a volume for a depth, an array for layers (the texture-type numbers are the device's).
		c.texture_desc.type = d.depth >= 1 ? gfx_texture_type_3d
			: d.layers >= 2				   ? gfx_texture_type_2d_array
			: multisampled				   ? gfx_texture_type_2d_msaa
										   : gfx_texture_type_2d;
		c.texture_desc.format = d.color_format;
		// The colour image can be sampled only at exactly one sample; a multisampled one is read
		// through its resolve image, which gets the sampler usage below.
		c.texture_desc.usage = gfx_texusage_render_target | (d.samples == 1 ? gfx_texture_usage(gfx_texusage_sampler) : 0);
		c.texture_desc.width = d.width;
		c.texture_desc.height = d.height;
		c.texture_desc.layers = uint32_t(d.layers);
		c.texture_desc.depth = d.depth > 1 ? d.depth : 1;
		c.texture_desc.mipmapped = d.mipmapped;
		c.texture_desc.samples = uint32_t(d.samples);
		c.texture_desc.carried = uint32_t(d.extra);
		// Mipmapped requests get min 2 and mag 1, since magnifying never uses mips, and ignore
		// point_sampled. Without mips both are 0 when point sampled and 1 otherwise.
		const int filter = d.mipmapped ? 2 : d.point_sampled ? 0 : 1;
		c.sampler_desc.min_filter = filter;
		c.sampler_desc.mag_filter = d.mipmapped ? 1 : filter;
		c.sampler_desc.wrap_s = c.sampler_desc.wrap_t = c.sampler_desc.wrap_r = 1;
		out.render_pass.color[0].format = d.color_format;
		out.render_pass.color[0].mipmap = d.mipmapped;
		out.color_count = 1;
		if (multisampled)
		{
			gfx_framebuffer_attachment_desc& r = fb.resolve(0);
			// The copy comes after c is filled in and before its flag is set, so the resolve image
			// inherits format, size and sampler but not the flag.
			r = c;
			r.texture_desc.type = gfx_texture_type_2d;
			r.texture_desc.samples = 1;
			r.texture_desc.usage |= gfx_texusage_sampler;
			c.flag = 1;
			out.render_pass.color[0].resolve = 1;
			out.resolves = true;
		}
	}
	out.mipmapped = d.mipmapped != 0;
	if (d.depth_format != gfx_render_surface_format::none)
	{
		gfx_framebuffer_attachment_desc& z = fb.depth();
		z.texture_desc.type = multisampled ? gfx_texture_type_2d_msaa : gfx_texture_type_2d;
		z.texture_desc.format = d.depth_format;
		z.texture_desc.usage = gfx_texusage_render_target |
			(has_color ? 0 : gfx_texture_usage(gfx_texusage_sampler)) |
			(d.depth_readable ? gfx_texture_usage(gfx_texusage_depth_readback) : 0);
		z.texture_desc.width = d.width;
		z.texture_desc.height = d.height;
		z.texture_desc.samples = uint32_t(d.samples);
		z.texture_desc.carried = uint32_t(d.extra);
		// A depth-only target is meant to be sampled, so it alone gets the sampler usage above and
		// the compare setting here.
		if (!has_color)
			z.sampler_desc.compare = 1;
		// Read-back takes precedence: a readable depth beside a colour attachment gives 2, not 0.
		out.depth_use = d.depth_readable ? 2 : has_color ? 0 : 1;
		out.depth_has_stencil = has_stencil(d.depth_format);
		out.render_pass.depth.format = d.depth_format;
	}
	out.volume = d.depth >= 1;
	out.render_pass.sample_count = uint32_t(d.samples);
	return out;
}

uint32_t OGL_blit_specialization(gfx_texture_type image_type)
{
	switch (image_type)
	{
	case gfx_texture_type_2d_array:
		return 3;
	case gfx_texture_type_3d:
		return 1;
	case gfx_texture_type_cube:
		return 2;
	case gfx_texture_type_rect:
	{
		// Rectangle images sample as plain 2D images where the device says so.
		const gfx_logical_device* device = gfx_logical_device::get_tls_device();
		// With no device on the thread the answer is 4, the same as for other device buckets.
		return device && device->m_device_bucket == 1 ? 0 : 4;
	}
	default:
		return 0;
	}
}

void OGL_set_blit_module(gfx_shader_module* module) { s_blit_module = module; }

uint32_t OGL_build_pixel_transfer_node(OGL_graph_builder& builder, unsigned image, unsigned target, ogl_alB_mode mode)
{
	OGL_graph_render_pass_descriptor desc;
	desc.color_attachments[0] = target;
	desc.sampled_images.push_back(image);
	// The type is taken now and captured by value, because the pipeline callback runs after this
	// function has returned.
	const gfx_texture_type image_type = builder.get_image_descriptor(image).image_type;
	// No blit shader ships: the node reads its image and draws nothing.
	const uint32_t node = builder.create_render_node(desc, "Blit node",
		[image](gfx_command_buffer*, const OGL_graph_resource_table* table) { (void)table->get_image(image); });
	if (!s_blit_module)
		return node;
	// The module is captured as it is now, so a later OGL_set_blit_module does not affect this
	// node.
	builder.add_node_render_pass_callback(node, s_blit_module,
		[mode, image_type, module = s_blit_module](gfx_render_pass* pass, UTL_continuation_group* group) {
			gfx_graphics_pipeline_allowed_state allowed;
			allowed.add_primitive_type(gfx_prim_triangles);
			allowed.add_cull_face(gfx_cull_none);
			allowed.add_blend_mode(mode != al_none ? gfx_blend_blend : gfx_blend_none);
			allowed.add_depth_mode(gfx_depth_none);
			allowed.add_stencil_op(gfx_stencil_none);
			allowed.add_polygon_mode(gfx_polygon_fill);
			allowed.add_color_mask(gfx_color_mask_rgba);
			allowed.add_alpha_mask(gfx_alpha_mask_none);
			gfx_shader_pipeline_desc request;
			// The pipelines are built against the formats of the pass that was actually made for
			// the node.
			request.rendering_infos.push_back(pass->get_rendering_pipeline_info());
			request.specialization.specializations.push_back(OGL_blit_specialization(image_type));
			module->build_pipelines(allowed, request, UTL_continuation(group));
		});
	return node;
}

void OGL_pixel_transfer(gfx_bindable_image*, int, float, ogl_alB_mode, const float*) {}

// No blit shader ships: nothing to prepare.
void OGL_blit_shader_init(UTL_continuation_group*) {}

namespace {

// The device first: the new drawing state reads its depth convention.
void* enter_graphics_thread()
{
	// The returned device is the token leave_thread gets back. With no root device the drawing
	// context is still set up, and the null token tells leave_thread to skip exit_thread.
	gfx_logical_device* device = gfx_logical_device::get_root_device();
	if (device)
		device->enter_thread();
	OGL_setup_ctx_for_thread();
	return device;
}

void leave_thread(void* entered)
{
	// This undoes the entry in reverse, so the context is torn down while the thread still has its
	// device.
	OGL_cleanup_ctx_for_thread();
	if (entered)
		static_cast<gfx_logical_device*>(entered)->exit_thread();
}

}  // namespace

// Threads started for graphics work get their drawing state and device here.
THREAD_graphics_setup OGL_graphics_thread_setup() { return {enter_graphics_thread, leave_thread}; }
