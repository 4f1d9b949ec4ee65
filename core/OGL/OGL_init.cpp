#include "core/OGL/OGL_init.h"

namespace {

bool s_draw_context_inited = false;
size_t s_vertex_bytes = 0;
size_t s_index_count = 0;

}  // namespace

void OGL_draw_context::init(size_t vertex_bytes, size_t index_count)
{
	s_vertex_bytes = vertex_bytes;
	s_index_count = index_count;
	s_draw_context_inited = true;
}

bool OGL_draw_context::is_inited() { return s_draw_context_inited; }
size_t OGL_draw_context::vertex_bytes() { return s_vertex_bytes; }
size_t OGL_draw_context::index_count() { return s_index_count; }

