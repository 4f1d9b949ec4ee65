#pragma once
// Plans how many small images (slots) share as few 1024 x 1024 textures as possible, by shelves.
// It only computes placements: the caller creates and fills the textures it names.
#include <unordered_map>
#include <vector>

class TEX_obj;

struct tex_placement_t
{
	int x0 = 0;
	int y0 = 0;
	int x1 = 0;
	int y1 = 0;
	int tex = 0;
};

class OGL_texture_atlas
{
public:
	struct reservation_t
	{
		int width;
		int height;
		int slot;
		int order;	// breaks ties in sorting only
	};
	struct tex_info_t
	{
		int width = 0;
		int height = 0;
		TEX_obj* obj = nullptr;
	};

	OGL_texture_atlas();

	void reserve_slot(int width, int height, int slot, int order);
	// From now on slot stands for target in every query.
	void make_alias(int slot, int target);
	// Packs the pending reservations; the new textures follow any packed before.
	void calculate_locations();
	void clear();

	int get_texture_count() const { return int(m_textures.size()); }
	// A bad n throws std::out_of_range.
	int get_nth_texture_width(int n) const { return m_textures.at(n).width; }
	int get_nth_texture_height(int n) const { return m_textures.at(n).height; }
	TEX_obj* get_nth_texture_obj(int n) const { return m_textures.at(n).obj; }
	void set_nth_texture_obj(int n, TEX_obj* obj) { m_textures.at(n).obj = obj; }

	int real_ref(int slot) const;
	// Unknown slots answer 0 here and -1 below.
	int get_nth_slot_exists(int slot) const;
	int get_nth_slot_texture(int slot) const;
	int get_nth_slot_x_offset(int slot) const;
	int get_nth_slot_y_offset(int slot) const;
	int get_nth_slot_width(int slot) const;
	int get_nth_slot_height(int slot) const;
	// A slot-relative 0..1 coordinate as a texture coordinate.
	float rescale_s(int slot, float s) const;
	float rescale_t(int slot, float t) const;
	float get_packing_efficiency() const { return m_efficiency; }

	// Texture n's layout in immediate-mode quads: the page black, the used area blue, slots black.
	void debug_draw_tex(int n) const;

	static bool sort_by_height(const reservation_t& a, const reservation_t& b);

private:
	const tex_placement_t* find(int slot) const;

	std::vector<reservation_t> m_pending;
	std::vector<tex_info_t> m_textures;
	std::unordered_map<int, tex_placement_t> m_placements;
	float m_efficiency = 0.0f;
	std::unordered_map<int, int> m_aliases;
};
