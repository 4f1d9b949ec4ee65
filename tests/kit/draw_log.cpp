/*
 * Turns recorded graphics commands and flushed text runs into one ordered list of lines. A hook
 * stores each text run with the record count at that moment, and lines() walks the records and
 * slots the runs back in between them. It carries the bound texture and mesh along, because a draw
 * record does not hold them. Vertex and index memory is read only when lines() is called, so the
 * buffers must still hold what was drawn.
 */
#include "kit/draw_log.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/gfx/gfx_command.h"
#include "kit/gfx_fake.h"

namespace skv_test {

namespace {

std::string fmt(const char* f, double a, double b, double c, double d)
{
	char buf[128];
	std::snprintf(buf, sizeof buf, f, a, b, c, d);
	return buf;
}

} // namespace

draw_log::draw_log(const fake_command_buffer* cb) : m_cb(cb)
{
	// The hook is static and the destructor sets it to null instead of restoring an earlier one,
	// so only one draw_log should listen at a time.
	OGL_draw_context::set_flush_text_hook(
		[this](int layer, const OGL_draw_context::font_choice_t& key, const OGL_draw_context::font_call_t& call) {
			char buf[160];
			std::snprintf(buf, sizeof buf, "text L%d f%g c%d e%d a%g (%g, %g) w%g j%d \"", layer,
				key.font ? key.font->size() : 0.0, key.color, key.effect_color, key.alpha, call.x, call.y,
				call.wrap_width, call.just);
			// The string is appended outside the fixed buffer, so a long text is not cut at 160
			// characters.
			m_text.emplace_back(m_cb->records.size(), buf + call.text + "\"");
		});
}

draw_log::~draw_log() { OGL_draw_context::set_flush_text_hook(nullptr); }

void draw_log::name(const gfx_bindable_image* image, std::string name) { m_names[image] = std::move(name); }

std::vector<std::string> draw_log::lines() const
{
	std::vector<std::string> out;
	size_t next_text = 0;
	std::string texture = "none";
	std::vector<const gfx_bindable_image*> images;
	gfx_command_bind_mesh mesh{};
	const auto& records = m_cb->records;
	// Goes one step past the last record, so that text flushed after it is still written.
	for (size_t i = 0; i <= records.size(); ++i)
	{
		// A run stored with count 3 came after records 0 to 2, so it is written before record 3.
		while (next_text < m_text.size() && m_text[next_text].first <= i)
			out.push_back(m_text[next_text++].second);
		if (i == records.size())
			break;
		const uint8_t op = records[i][0];
		if (op == gfx_op_scissor)
		{
			const auto r = m_cb->record<gfx_command_set_scissor>(i).rect;
			out.push_back(fmt("scissor %g %g %g %g", r.x, r.y, r.width, r.height));
		}
		else if (op == gfx_op_bind_texture)
		{
			// Images are never read: they may be gone by now.
			const gfx_bindable_image* image = m_cb->record<gfx_command_bind_texture>(i).image;
			if (!image)
				texture = "null";
			else if (auto named = m_names.find(image); named != m_names.end())
				texture = named->second;
			else
			{
				// The number is the image's place in the list: the first unnamed one is t1, and
				// binding it again gives t1 again. An image that is bound but not drawn still
				// takes a number.
				auto seen = std::find(images.begin(), images.end(), image);
				if (seen == images.end())
					seen = images.insert(images.end(), image);
				texture = "t" + std::to_string(seen - images.begin() + 1);
			}
		}
		else if (op == gfx_op_bind_mesh)
			mesh = m_cb->record<gfx_command_bind_mesh>(i);
		else if (op == gfx_op_bind_vertices)
		{
			const auto b = m_cb->record<gfx_command_bind_vertices>(i);
			// Clears the whole mesh first, so that no index buffer from an earlier mesh bind
			// remains.
			mesh = gfx_command_bind_mesh{};
			mesh.format = b.format;
			mesh.vertices = b.vertices;
		}
		else if (op == gfx_op_draw || op == gfx_op_draw_indexed)
		{
			// Counted in floats: a 20-byte vertex gives 5. Below 2 there is no x and y pair, and
			// the loops below read nothing.
			const int stride = int(mesh.format.stride() / sizeof(float)); // float vertices only
			const auto* v = reinterpret_cast<const float*>(uintptr_t(mesh.vertices.buffer + mesh.vertices.offset));
			// The bounds start inverted, so the first vertex taken sets all four.
			float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
			auto take = [&](uint32_t k) {
				x0 = std::min(x0, v[k * stride]);
				y0 = std::min(y0, v[k * stride + 1]);
				x1 = std::max(x1, v[k * stride]);
				y1 = std::max(y1, v[k * stride + 1]);
			};
			uint32_t primitive, count, first_vertex = 0;
			if (op == gfx_op_draw)
			{
				const auto d = m_cb->record<gfx_command_draw>(i);
				primitive = d.primitive;
				count = d.vertex_count;
				first_vertex = d.first_vertex;
				for (uint32_t k = 0; stride >= 2 && k < d.vertex_count; ++k)
					take(d.first_vertex + k);
			}
			else
			{
				const auto d = m_cb->record<gfx_command_draw_indexed>(i);
				primitive = d.primitive;
				count = d.index_count;
				const auto* idx =
					reinterpret_cast<const uint32_t*>(uintptr_t(mesh.indices.buffer + mesh.indices.offset));
				// The colour printed is that of the first vertex drawn, which here is the one the
				// first index names.
				if (d.index_count)
					first_vertex = idx[d.first_index];
				for (uint32_t k = 0; stride >= 2 && k < d.index_count; ++k)
					take(idx[d.first_index + k]);
			}
			char buf[64];
			std::snprintf(buf, sizeof buf, " p%u n%u", primitive, count);
			std::string line = "draw " + texture + buf + (count ? fmt(" [%g %g %g %g]", x0, y0, x1, y1) : "");
			const uint64_t f = mesh.format.value;
			// The format keeps float counts in four-bit fields, and the third is the colour. The
			// two lowest give the floats that come before it: counts of 3 and 3 put the colour at
			// float 6.
			if (colours && count && (f >> 8 & 0xF) == 4)
			{
				const float* c = v + first_vertex * stride + (f & 0xF) + (f >> 4 & 0xF);
				line += fmt(" rgba %g %g %g %g", c[0], c[1], c[2], c[3]);
			}
			out.push_back(line);
		}
	}
	return out;
}

std::vector<std::string> draw_log::lines_starting(const std::string& prefix) const
{
	std::vector<std::string> out;
	for (std::string& l : lines())
		if (l.rfind(prefix, 0) == 0)
			out.push_back(std::move(l));
	return out;
}

} // namespace skv_test
