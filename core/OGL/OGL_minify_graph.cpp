/*
 * Views one graph image as two mip trees in a format the minify shader can store to, then adds a
 * compute node over both. The format is settled while the graph is being declared; the node's
 * lambda runs later, looks the trees up by id and records the dispatches. It calls the form
 * without barriers, and both trees are declared read-write because they share the image's memory.
 */
#include "core/OGL/OGL_minify_graph.h"

#include "core/OGL/OGL_graph_builder.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_logical_device.h"

namespace {

gfx_render_surface_format OGL_minify_storage_format(gfx_render_surface_format format)
{
	if (gfx_logical_device* device = gfx_logical_device::get_tls_device())
		format = device->get_non_bridged_format(format);
	switch (format)
	{
	case gfx_render_surface_format::rgba8:
	case gfx_render_surface_format::rg16f:
	case gfx_render_surface_format::rgba16f:
		return format;
	// Storage images can't be sRGB or BGRA; the shader decodes and encodes by itself.
	case gfx_render_surface_format::srgba8:
	case gfx_render_surface_format::bgra8:
		return gfx_render_surface_format::rgba8;
	// Both formats take 16 bits a texel, so the two 8-bit channels travel as one integer.
	case gfx_render_surface_format::rg8:
		return gfx_render_surface_format::r16ui;
	default:
		GFX_ABORT("illegal source format for minify");
	}
}

} // namespace

uint32_t OGL_minify_graph(OGL_graph_builder& builder, uint32_t image, gfx_minify_mode mode,
	gfx_render_surface_format format)
{
	if (format == gfx_render_surface_format::none)
		format = builder.get_image_descriptor(image).format;
	format = OGL_minify_storage_format(format);

	const uint32_t destination = builder.build_mip_tree(image, format, 0, 0xFFFFFFFFu, true);
	const uint32_t source = builder.build_mip_tree(image, format, 0, 0xFFFFFFFFu, true);

	OGL_graph_compute_pass_descriptor desc;
	desc.storage_images_read_write.push_back(destination);
	desc.storage_images_read_write.push_back(source);
	// The ids are captured by value because the lambda outlives this call.
	return builder.create_compute_node(desc, "minify",
		[source, destination, mode](gfx_command_buffer* cb, const OGL_graph_resource_table* table) {
			OGL_minify_internal(cb, table->get_mip_tree(source), table->get_mip_tree(destination), mode, 0);
		});
}
