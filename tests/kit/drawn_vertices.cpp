/*
 * Expands recorded draws into a flat list of vertices with position, texture coordinates and
 * colour. It walks the records, remembers the last mesh bound and reads each draw's vertices
 * straight from that memory, so the buffers must still be intact when it is called.
 */
#include "kit/drawn_vertices.h"

#include "core/gfx/gfx_command.h"
#include "kit/gfx_fake.h"

namespace skv_test {

std::vector<drawn_vertex> drawn_vertices(const fake_command_buffer& cb, size_t from)
{
	std::vector<drawn_vertex> out;
	gfx_command_bind_mesh mesh{};
	int draws = 0;
	// Starts at record 0 even when from is larger, so that a mesh bound before from still applies
	// to the draws after it.
	for (size_t i = 0; i < cb.records.size(); ++i)
	{
		const uint8_t op = cb.records[i][0];
		if (op == gfx_op_bind_mesh)
			mesh = cb.record<gfx_command_bind_mesh>(i);
		else if (op == gfx_op_bind_vertices)
		{
			const auto bv = cb.record<gfx_command_bind_vertices>(i);
			mesh = gfx_command_bind_mesh{};
			mesh.format = bv.format;
			mesh.vertices = bv.vertices;
		}
		else if ((op == gfx_op_draw || op == gfx_op_draw_indexed) && i >= from)
		{
			const gfx_vertex_format f = mesh.format;
			const unsigned stride = unsigned(f.stride() / sizeof(float));  // float vertices only
			// Offsets in floats, in the order v, n, c, t0: counts of 3, 0 and 4 put the colour at
			// 3 and the texture coordinates at 7.
			const unsigned pos = f.count(gfx_attr_v), col = pos + f.count(gfx_attr_n);
			const unsigned tex = col + f.count(gfx_attr_c);
			const auto* v = reinterpret_cast<const float*>(uintptr_t(mesh.vertices.buffer + mesh.vertices.offset));
			auto take = [&](uint32_t k) {
				const float* p = v + size_t(k) * stride;
				drawn_vertex d;
				d.x = p[0];
				d.y = p[1];
				if (f.count(gfx_attr_t0) >= 2)
				{
					d.s = p[tex];
					d.t = p[tex + 1];
				}
				if (f.count(gfx_attr_c) == 4)
				{
					d.r = p[col];
					d.g = p[col + 1];
					d.b = p[col + 2];
					d.a = p[col + 3];
				}
				d.draw = draws;
				out.push_back(d);
			};
			if (op == gfx_op_draw)
			{
				const auto d = cb.record<gfx_command_draw>(i);
				for (uint32_t k = 0; stride >= 2 && k < d.vertex_count; ++k)
					take(d.first_vertex + k);
			}
			else
			{
				const auto d = cb.record<gfx_command_draw_indexed>(i);
				const auto* idx = reinterpret_cast<const uint32_t*>(uintptr_t(mesh.indices.buffer + mesh.indices.offset));
				for (uint32_t k = 0; stride >= 2 && k < d.index_count; ++k)
					take(idx[d.first_index + k]);
			}
			// An empty draw is counted too, so a number can be missing from the output.
			++draws;
		}
	}
	return out;
}

} // namespace skv_test
