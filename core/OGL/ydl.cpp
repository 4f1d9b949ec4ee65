#include "core/OGL/ydl.h"

#include <algorithm>
#include <cstring>

#include "core/OGL/OGL_registrations.h"
#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_immediate.h"
#include "core/types/UTL_stat.h"
#include "core/types/alert.h"
#include "core/types/assert.h"

const int vertex_size_table[16] = {12, 24, 28, 40, 20, 32, 36, 48, 20, 32, 36, 48, 28, 40, 44, 56};

namespace {

constexpr unsigned k_index_kind = 0x1405;  // 32-bit indices

int stride_of(unsigned flags) { return vertex_size_table[flags & 15]; }
int primitive_of(unsigned flags) { return int((flags >> 8) & 0xff); }
bool unindexed(unsigned flags) { return (flags & k_ydl_unindexed) != 0; }

// Words go to the end of the region's last chunk; a chunk with less than a word free is followed
// by a new one. So a vertex may straddle chunks, which packing and the chunky iterator undo.
void write_words(OGL_chunkybuffer::subregion_t* r, const void* src, int words)
{
	const uint8_t* p = static_cast<const uint8_t*>(src);
	while (words > 0)
	{
		int room = r->last->free / 4;
		if (room == 0)
		{
			OGL_chunkybuffer::open_chunk(r, 0);
			room = r->last->free / 4;
		}
		const int n = std::min(room, words);
		std::memcpy(r->cursor, p, size_t(n) * 4);
		r->cursor += n * 4;
		r->last->free -= n * 4;
		p += n * 4;
		words -= n;
	}
}

void write_index(ydl* l, unsigned i) { write_words(l->index_region, &i, 1); }

// Vertex i of every present attribute, each array read with its own element stride (floats).
void write_vertices(ydl* l, int n, const float* pos, const float* normals, const float* colors,
	const float* texcoords, const float* texcoords2, int stride)
{
	const unsigned f = l->flags;
	const float zeros[4] = {};
	struct attr
	{
		bool on;
		const float* src;
		int floats;
	} attrs[5] = {
		{true, pos, 3},
		{(f & 1) != 0, normals, 3},
		{(f & 2) != 0, colors, 4},
		{(f & 4) != 0, texcoords, 2},
		{(f & 8) != 0, texcoords2, 2},
	};
	float v[14];
	for (int i = 0; i < n; ++i)
	{
		int k = 0;
		for (const attr& a : attrs)
		{
			if (!a.on)
				continue;
			// A missing array of a present attribute is written as zeros rather than read.
			const float* s = a.src ? a.src + size_t(i) * size_t(stride ? stride : a.floats) : zeros;
			std::memcpy(v + k, s, size_t(a.floats) * 4);
			k += a.floats;
		}
		write_words(l->vertex_region, v, k);
	}
}

void destroy_group(ydl_group* g)
{
	for (ydl* l : g->lists)
		l->group = nullptr;
	delete g;
}

// The group's storage as memory references: the static buffers, or this frame's copy of the CPU
// blocks (the device cannot read client memory).
std::pair<gfx_memory_ref, gfx_memory_ref> group_refs(ydl_group* g)
{
	std::pair<gfx_memory_ref, gfx_memory_ref> refs;
	if (g->vertices.vertex_buffer())
		refs.first = g->vertices.vertex_buffer()->fetch_ref();
	if (g->indices.index_buffer())
		refs.second = g->indices.index_buffer()->fetch_ref();
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	auto copy = [device](const OGL_chunkybuffer& b, gfx_buffer_usage usage, gfx_memory_ref& ref) {
		if (!b.memory() || b.total_size() == 0)
			return;
		gfx_buffer_allocator* a = device->get_host_buffer_allocator(usage);
		uint64_t generation = 0;
		auto [ptr, r] = a->__allocate_chunk(uint64_t(b.total_size()), generation);
		std::memcpy(ptr, b.memory(), size_t(b.total_size()));
		a->invalidate_chunk(r, uint64_t(b.total_size()));
		ref = r;
	};
	if (g->option == ydl_storage_cpu)
	{
		copy(g->vertices, gfx_buffer_usage_vertex, refs.first);
		copy(g->indices, gfx_buffer_usage_index, refs.second);
	}
	return refs;
}

gfx_primitive_type device_primitive(unsigned flags)
{
	switch (primitive_of(flags))
	{
	case 0: return gfx_prim_points;
	case 1: return gfx_prim_lines;
	case 4: return gfx_prim_triangles;
	case 7: return gfx_prim_quads;
	// Only list primitives are recorded for drawing; anything else is the core's fatal assertion.
	default: __yq_assert_handler("!\"Bad type\"", "core/OGL/ydl", __LINE__);
	}
}

// 0 means all; anything else is kept to 0..1 so that no draw reads past its list.
float draw_fraction(float fraction)
{
	const float f = std::clamp(fraction, 0.0f, 1.0f);
	return f == 0.0f ? 1.0f : f;
}

} // namespace

ydl_group* ydl_allocate_group(ydl_storage_option option)
{
	auto* g = new ydl_group;
	g->option = option;
	return g;
}

void ydl_group_set_debug_label(ydl_group* group, const std::string& label) { group->label = label; }

ydl* ydl_allocate(ydl_group* group, int primitive, int normals, int colors, int texcoords, int texcoords2,
	int unindexed_list)
{
	auto* l = new ydl;
	l->group = group;
	l->flags = (normals ? 1u : 0u) | (colors ? 2u : 0u) | (texcoords ? 4u : 0u) | (texcoords2 ? 8u : 0u) |
		(unindexed_list ? k_ydl_unindexed : 0u) | ((unsigned(primitive) & 0xff) << 8);
	l->vertex_region =
		group->vertices.new_subregion(unsigned(primitive), &l->vertex_offset, &l->vertex_bytes, stride_of(l->flags));
	l->index_region = group->indices.new_subregion(k_index_kind, &l->index_offset, &l->index_bytes, 0);
	group->lists.push_back(l);
	return l;
}

int ydl_add_command(ydl* l, int type, int n, const float* pos, const float* normals, const float* colors,
	const float* texcoords, const float* texcoords2)
{
	const unsigned v = unsigned(l->vertex_count);
	const bool plain = unindexed(l->flags);
	int indices = 0;
	switch (type)
	{
	case 3:	 // line strip
		if (n < 2)
			return 0;
		for (int i = 0; i + 1 < n; ++i)
		{
			write_index(l, v + unsigned(i));
			write_index(l, v + unsigned(i) + 1);
		}
		indices = 2 * (n - 1);
		break;
	case 5:	 // triangle strip
	case 8:	 // quad strip
		if (n < 3)
			return 0;
		for (int k = 2; k < n; ++k)
		{
			const unsigned a = v + unsigned(k) - 2, b = v + unsigned(k) - 1, c = v + unsigned(k);
			const unsigned t[3] = {a, (k & 1) ? c : b, (k & 1) ? b : c};
			write_words(l->index_region, t, 3);
		}
		indices = 3 * (n - 2);
		break;
	case 6:	 // fan
		if (n < 3)
			return 0;
		for (int k = 2; k < n; ++k)
		{
			const unsigned t[3] = {v, v + unsigned(k) - 1, v + unsigned(k)};
			write_words(l->index_region, t, 3);
		}
		indices = 3 * (n - 2);
		break;
	case 7:	 // quads: whole ones only, so the vertex count matches what was appended
		n -= n % 4;
		if (n <= 0)
			return 0;
		if (!plain)
			for (int q = 0; q < n / 4; ++q)
			{
				const unsigned u = v + 4u * unsigned(q);
				const unsigned t[6] = {u, u + 1, u + 2, u, u + 2, u + 3};
				write_words(l->index_region, t, 6);
			}
		indices = plain ? 0 : 6 * (n / 4);
		break;
	case 0:
	case 1:
	case 4:
		if (n <= 0)
			return 0;
		if (!plain)
			for (int i = 0; i < n; ++i)
				write_index(l, v + unsigned(i));
		indices = plain ? 0 : n;
		break;
	default:
		MACIBM_alert("Polygon or unknown command in YDL.", "", "", "", 5);
		return 0;
	}
	write_vertices(l, n, pos, normals, colors, texcoords, texcoords2, 0);
	const bool list_type = type == 0 || type == 1 || type == 4 || type == 7;
	if (!(plain && list_type))
		l->vertex_count += n;
	return indices * 4 + n * stride_of(l->flags);
}

int ydl_add_command_indexed(ydl* l, int type, int n_vertices, int n_indices, const float* pos,
	const float* normals, const float* colors, const float* texcoords, const float* texcoords2,
	const unsigned* indices, int stride)
{
	if (type != 0 && type != 1 && type != 4 && type != 7)
	{
		MACIBM_alert("Polygon or stripped primitive or unknown command in indexed YDL.", "", "", "", 5);
		return 0;
	}
	const unsigned v = unsigned(l->vertex_count);
	for (int i = 0; i < n_indices; ++i)
		write_index(l, indices[i] + v);
	l->vertex_count += n_vertices;
	write_vertices(l, n_vertices, pos, normals, colors, texcoords, texcoords2, stride);
	return n_indices * 4 + n_vertices * stride_of(l->flags);
}

int ydl_reserve_command(ydl* l, int n_vertices, int n_indices, float** pos, float** normals, float** colors,
	float** texcoords, float** texcoords2, unsigned** indices, unsigned* base, int* stride_floats)
{
	const int stride = stride_of(l->flags);
	if (indices)
	{
		if (base)
			*base = unsigned(l->vertex_count);
		*indices = n_indices > 0
			? reinterpret_cast<unsigned*>(OGL_chunkybuffer::append(l->index_region, n_indices * 4))
			: nullptr;
	}
	if (stride_floats)
		*stride_floats = stride / 4;
	if (n_vertices > 0)
	{
		auto* p = reinterpret_cast<float*>(OGL_chunkybuffer::append(l->vertex_region, n_vertices * stride));
		const unsigned f = l->flags;
		const int n = f & 1, c = (f >> 1) & 1, t = (f >> 2) & 1;
		if (pos)
			*pos = p;
		if (normals)
			*normals = p + 3;
		if (colors)
			*colors = p + 3 + 3 * n;
		if (texcoords)
			*texcoords = p + 3 + 3 * n + 4 * c;
		if (texcoords2)
			*texcoords2 = p + 3 + 3 * n + 4 * c + 2 * t;
	}
	l->vertex_count += n_vertices;
	return n_vertices * stride;
}

int ydl_finish(ydl* l, float* sphere)
{
	// Counted once however often it is finished: counted twice, destroying every list would leave
	// the group's count above 0 and the group would never be freed.
	if (!l->finished)
	{
		l->finished = true;
		++l->group->finished;
	}
	if (sphere)
	{
		wrapping_iterator<OGL_chunkybuffer::chunky_iterator> it(
			OGL_chunkybuffer::chunky_iterator(l->vertex_region), 3, stride_of(l->flags) / 4 - 3);
		bounding_sphere(it, {}, sphere);
	}
	return 0;
}

ydl_group* ydl_finalize_group(ydl_group* g)
{
	if (g->finished == 0)
	{
		// Nothing can ever draw from it: the unfinished lists go with the group.
		for (ydl* l : g->lists)
			delete l;
		g->lists.clear();
		delete g;
		return nullptr;
	}
	g->vertices.calc_offsets();
	g->indices.calc_offsets();

	// Runs of indexed lists of one stride share the first list's vertex base; their indices are
	// raised by how far each list's vertices lie past that base. Every index is raised: a quad is
	// stored as six indices, so raising only a multiple of 4 would leave drawn triangles pointing
	// at another list's vertices.
	struct run_member
	{
		ydl* list;
		unsigned first;
	};
	std::vector<run_member> members;
	bool open = false;
	unsigned run_first = 0;
	int run_stride = 0;
	for (ydl* l : g->lists)
	{
		if (unindexed(l->flags))
		{
			open = false;
			continue;
		}
		const unsigned s = unsigned(stride_of(l->flags));
		const bool joins = open && int(s) == run_stride &&
			uint64_t((l->vertex_offset - run_first) / s) + uint64_t(l->vertex_bytes / s) < 0xFFFFFFFEull;
		if (!joins)
		{
			open = true;
			run_first = l->vertex_offset;
			run_stride = int(s);
		}
		members.push_back({l, run_first});
		const unsigned delta = (l->vertex_offset - run_first) / s;
		if (delta)
			for (OGL_chunkybuffer::chunk_t* c = l->index_region->first; c; c = c->next)
			{
				auto* w = reinterpret_cast<unsigned*>(c->data());
				for (int i = 0; i < c->used() / 4; ++i)
					w[i] += delta;
			}
	}

	if (g->option == ydl_storage_cpu)
	{
		g->vertices.finalize_mem();
		g->indices.finalize_mem();
	}
	else
	{
		const int fast = g->option == ydl_storage_fast_buffers || vb_in_vram.m_value > 0.0f;
		g->vertices.finalize_vbo(fast, false, gfx_index_32, g->label);
		g->indices.finalize_vbo(fast, true, gfx_index_32, g->label);
	}
	for (const run_member& m : members)
		m.list->vertex_offset = m.first;
	for (ydl* l : g->lists)
		l->vertex_region = l->index_region = nullptr;
	g->vertices.finalize_regions();
	g->indices.finalize_regions();
	return g;
}

bool ydl_group_is_finalized(ydl_group* g)
{
	return g->vertices.memory() || g->vertices.vertex_buffer() || g->vertices.index_buffer() ||
		g->vertices.total_size() == 0;
}

void ydl_get_drawcall(ydl* l, float fraction, gfx_primitive_type* primitive, unsigned* first_vertex,
	unsigned* count, unsigned long* index_offset)
{
	const int stride = stride_of(l->flags);
	const float f = draw_fraction(fraction);
	*primitive = device_primitive(l->flags);
	*first_vertex = l->vertex_offset / unsigned(stride);
	if (unindexed(l->flags))
	{
		*count = unsigned(long(f * float(l->vertex_bytes / unsigned(stride))));
		*index_offset = 0;
	}
	else
	{
		*count = unsigned(long(f * float(l->index_bytes / 4)));
		*index_offset = l->index_offset;
	}
}

void ydl_draw(ydl* l, float fraction)
{
	gfx_primitive_type prim;
	unsigned first = 0, count = 0;
	unsigned long index_offset = 0;
	ydl_get_drawcall(l, fraction, &prim, &first, &count, &index_offset);
	const gfx_vertex_format format = k_gfx_formats[l->flags & 15];
	const auto [vref, iref] = group_refs(l->group);
	// A draw of no elements (an empty list, a small fraction) is still issued. Only a group holding
	// no vertices, or no indices for an indexed draw, has no buffer to bind, and a draw without one
	// bound is invalid on the device even for no elements.
	if (unindexed(l->flags))
	{
		GFX_bind_vertices(format, vref);
		if (!vref.empty())
			GFX_draw(prim, first, count, 1);
		num_ydl_vert.m_value += float(l->vertex_bytes / unsigned(stride_of(l->flags)));
	}
	else
	{
		GFX_bind_mesh(format, gfx_index_32, vref, iref);
		if (!vref.empty() && !iref.empty())
			GFX_draw_indexed(prim, uint32_t(index_offset / 4), count, int32_t(first), 1, 0);
		num_ydl_vert.m_value += float(l->index_bytes / 4);
	}
	num_ydl_draw.m_value += 1.0f;
}

void ydl_setup_group(ydl_group* g, int flags)
{
	const auto [vref, iref] = group_refs(g);
	GFX_bind_mesh(k_gfx_formats[flags & 15], gfx_index_32, vref, iref);
}

void ydl_drawcall(int flags, gfx_primitive_type primitive, unsigned first_vertex, unsigned count,
	unsigned long index_offset)
{
	if (flags & int(k_ydl_unindexed))
		GFX_draw(primitive, first_vertex, count, 1);
	else
		GFX_draw_indexed(primitive, uint32_t(index_offset / 4), count, int32_t(first_vertex), 1, 0);
}

bool ydl_is_empty(ydl* l) { return l->vertex_bytes == 0 && l->index_bytes == 0; }

void ydl_destroy(ydl* l)
{
	if (ydl_group* g = l->group)
	{
		g->lists.erase(std::remove(g->lists.begin(), g->lists.end(), l), g->lists.end());
		// Only a list that was counted is uncounted: destroying an unfinished one must not free the
		// group while its finished lists still draw from it.
		if (l->finished)
			--g->finished;
		if (g->finished <= 0)
			destroy_group(g);
	}
	delete l;
}
