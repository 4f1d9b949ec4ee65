#pragma once
// A render-graph compute node that minifies an image of the graph in place.
#include <cstdint>

#include "core/OGL/OGL_minify.h"
#include "core/gfx/gfx_texture_format.h"

class OGL_graph_builder;

// Declares destination and source mip trees of the image in the minify format (none: the
// image's own) and a compute node "minify" over both; returns the node's id. A format the
// minify pass can't handle aborts here, when declared.
uint32_t OGL_minify_graph(OGL_graph_builder& builder, uint32_t image, gfx_minify_mode mode,
	gfx_render_surface_format format = gfx_render_surface_format::none);
