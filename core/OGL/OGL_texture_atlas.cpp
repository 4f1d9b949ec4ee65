/*
 * Places rectangles on shared texture pages, filling each page with horizontal shelves.
 * Reservations only collect in m_pending until calculate_locations sorts them and turns each into
 * a page number and a pixel rectangle, so a newly reserved slot answers as unknown before that
 * call. The queries go through real_ref and find, which means an alias answers with its target's
 * placement.
 */
#include "core/OGL/OGL_texture_atlas.h"

#include <algorithm>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_immediate.h"

namespace {

constexpr int k_atlas_size = 1024;

struct bin_info
{
	int y;
	int height;
	int used_width;
};
struct tex_info
{
	int index;
	std::vector<bin_info> bins;
	int used_height;
};

// Images of the full size get no gap in that direction: there is no neighbour to bleed into.
int gap(int size) { return size < k_atlas_size ? 1 : 0; }

void debug_quad(float x0, float y0, float x1, float y1)
{
	OGL_glBegin(OGL_QUADS);
	OGL_Vertex2f(x0, y0);
	OGL_Vertex2f(x0, y1);
	OGL_Vertex2f(x1, y1);
	OGL_Vertex2f(x1, y0);
	OGL_glEnd();
}

} // namespace

OGL_texture_atlas::OGL_texture_atlas()
{
	m_placements.max_load_factor(1.0f);
	m_aliases.max_load_factor(1.0f);
}

void OGL_texture_atlas::reserve_slot(int width, int height, int slot, int order)
{
	m_pending.push_back({width, height, slot, order});
}

void OGL_texture_atlas::make_alias(int slot, int target) { m_aliases[slot] = target; }

// Tallest first, then widest, then highest order. Equal reservations compare false both ways, as
// std::stable_sort requires, and keep the sequence in which they were reserved.
bool OGL_texture_atlas::sort_by_height(const reservation_t& a, const reservation_t& b)
{
	if (a.height != b.height)
		return a.height > b.height;
	if (a.width != b.width)
		return a.width > b.width;
	return a.order > b.order;
}

void OGL_texture_atlas::calculate_locations()
{
	std::stable_sort(m_pending.begin(), m_pending.end(), sort_by_height);
	// New textures are appended after those of earlier packings, so their placements must count
	// from there too, or slots of the second packing would name the first packing's textures.
	const int base = int(m_textures.size());
	std::vector<tex_info> texs;
	double reserved = 0.0;
	// First fit: each texture in turn offers an existing shelf, then a new shelf, before the next
	// texture is tried.
	for (const reservation_t& r : m_pending)
	{
		const int gw = gap(r.width);
		const int gh = gap(r.height);
		tex_info* where = nullptr;
		bin_info* shelf = nullptr;
		for (tex_info& t : texs)
		{
			// The gap counts as used width, so two 512 wide images cannot share a shelf: 513 + 513
			// is over 1024. The height rule keeps low images off tall shelves: a shelf of 100
			// takes heights from 26 up, since 100 - 26 = 74 is below 75.
			for (bin_info& b : t.bins)
				if (b.used_width + r.width + gw <= k_atlas_size &&
					b.height - r.height < std::max(24, int(0.75f * float(b.height))))
				{
					shelf = &b;
					break;
				}
			if (!shelf && t.used_height + r.height + gh <= k_atlas_size)
			{
				t.bins.push_back({t.used_height, r.height, 0});
				t.used_height += r.height + gh;
				shelf = &t.bins.back();
			}
			if (shelf)
			{
				where = &t;
				break;
			}
		}
		if (!shelf)
		{
			texs.push_back({int(texs.size()), {{0, r.height, 0}}, r.height + gh});
			where = &texs.back();
			shelf = &where->bins.back();
		}
		tex_placement_t p;
		p.x0 = shelf->used_width;
		p.y0 = shelf->y;
		p.x1 = p.x0 + r.width;
		p.y1 = p.y0 + r.height;
		p.tex = base + where->index;
		m_placements[r.slot] = p;
		shelf->used_width += r.width + gw;
		reserved += double(r.width) * double(r.height);
	}
	// Appended in index order, so that base + index in a placement names the right entry. Sizes
	// include the gaps: a lone 100 x 50 image gives a 101 x 51 texture.
	for (const tex_info& t : texs)
	{
		tex_info_t info;
		for (const bin_info& b : t.bins)
			info.width = std::max(info.width, b.used_width);
		info.height = t.used_height;
		m_textures.push_back(info);
	}
	double total = 0.0;
	for (const tex_info_t& t : m_textures)
		total += double(t.width) * double(t.height);
	m_efficiency = total > 0.0 ? float(reserved / total) : 0.0f;
	m_pending.clear();
}

void OGL_texture_atlas::clear()
{
	m_pending.clear();
	m_placements.clear();
	// The obj pointers are dropped without deleting what they point to.
	m_textures.clear();
	m_aliases.clear();
}

// Follows one step only: with 5 aliased to 6 and 6 to 7, slot 5 gives 6.
int OGL_texture_atlas::real_ref(int slot) const
{
	auto a = m_aliases.find(slot);
	return a == m_aliases.end() ? slot : a->second;
}

const tex_placement_t* OGL_texture_atlas::find(int slot) const
{
	auto p = m_placements.find(real_ref(slot));
	return p == m_placements.end() ? nullptr : &p->second;
}

int OGL_texture_atlas::get_nth_slot_exists(int slot) const { return find(slot) ? 1 : 0; }

int OGL_texture_atlas::get_nth_slot_texture(int slot) const
{
	const tex_placement_t* p = find(slot);
	return p ? p->tex : -1;
}
int OGL_texture_atlas::get_nth_slot_x_offset(int slot) const
{
	const tex_placement_t* p = find(slot);
	return p ? p->x0 : -1;
}
int OGL_texture_atlas::get_nth_slot_y_offset(int slot) const
{
	const tex_placement_t* p = find(slot);
	return p ? p->y0 : -1;
}
int OGL_texture_atlas::get_nth_slot_width(int slot) const
{
	const tex_placement_t* p = find(slot);
	return p ? p->x1 - p->x0 : -1;
}
int OGL_texture_atlas::get_nth_slot_height(int slot) const
{
	const tex_placement_t* p = find(slot);
	return p ? p->y1 - p->y0 : -1;
}

// Divides by the texture's used width, not by 1024, so the texture must be created at the planned
// size. For x0 = 101, x1 = 201 and width 202, s = 0.5 gives 151 / 202, about 0.75. The clamp keeps
// an s outside 0..1 from reaching a neighbour.
float OGL_texture_atlas::rescale_s(int slot, float s) const
{
	const tex_placement_t* p = find(slot);
	if (!p)
		return -1.0f;
	const float v = std::clamp(float(p->x0) + float(p->x1 - p->x0) * s, float(p->x0), float(p->x1));
	return v / float(m_textures.at(p->tex).width);
}

float OGL_texture_atlas::rescale_t(int slot, float t) const
{
	const tex_placement_t* p = find(slot);
	if (!p)
		return -1.0f;
	const float v = std::clamp(float(p->y0) + float(p->y1 - p->y0) * t, float(p->y0), float(p->y1));
	return v / float(m_textures.at(p->tex).height);
}

void OGL_texture_atlas::debug_draw_tex(int n) const
{
	const tex_info_t& t = m_textures.at(n);
	OGL_Color4f(0.0f, 0.0f, 0.0f, 1.0f);
	debug_quad(0.0f, 0.0f, float(k_atlas_size), float(k_atlas_size));
	OGL_Color4f(0.0f, 0.0f, 1.0f, 1.0f);
	debug_quad(0.0f, 0.0f, float(t.width), float(t.height));
	OGL_Color4f(0.0f, 0.0f, 0.0f, 1.0f);
	// Drawn last and inset by one pixel on each side, so a blue rim separates touching slots.
	for (const auto& [slot, p] : m_placements)
		if (p.tex == n)
			debug_quad(float(p.x0 + 1), float(p.y0 + 1), float(p.x1 - 1), float(p.y1 - 1));
}
