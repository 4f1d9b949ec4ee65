// The shelf packer of the texture atlas: textures, shelves, gaps, repeated packings and queries.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/OGL/OGL_texture_atlas.h"

namespace {

// Size in pixels of one texture to pack, as asked for and without the gap.
struct atlas_slot
{
	int w, h;
};

TEST(OglTextureAtlas, ShelvesTexturesAndGaps)
{
	// Apart from the full pages, a slot takes one extra pixel in each direction: 400 + 1 + 400 + 1
	// = 802 wide, 100 + 1 = 101 high. Two slots of 512 would need 1026, more than a page of 1024,
	// so the second starts a new shelf at y 101.
	const struct
	{
		const char* what;
		std::vector<atlas_slot> slots;
		int textures;
		int tex_w, tex_h;
		std::vector<std::pair<int, int>> places;  // x0, y0 per slot id 0, 1, ...
	} cases[] = {
		{"full pages get no gaps", {{1024, 1024}, {1024, 1024}}, 2, 1024, 1024, {{0, 0}, {0, 0}}},
		{"one shelf", {{400, 100}, {400, 100}}, 1, 802, 101, {{0, 0}, {401, 0}}},
		{"too wide for one shelf", {{512, 100}, {512, 100}}, 1, 513, 202, {{0, 0}, {0, 101}}},
		{"joins a shelf twice its height", {{50, 200}, {50, 100}}, 1, 102, 201, {{0, 0}, {51, 0}}},
		{"not one four times its height", {{50, 400}, {50, 100}}, 1, 51, 502, {{0, 0}, {0, 401}}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		OGL_texture_atlas a;
		// The id is the index in the case, so places and slots are checked by the same number.
		for (size_t i = 0; i < c.slots.size(); ++i)
			a.reserve_slot(c.slots[i].w, c.slots[i].h, int(i), 0);
		a.calculate_locations();
		ASSERT_EQ(a.get_texture_count(), c.textures);
		EXPECT_EQ(a.get_nth_texture_width(0), c.tex_w);
		EXPECT_EQ(a.get_nth_texture_height(0), c.tex_h);
		for (size_t i = 0; i < c.places.size(); ++i)
		{
			EXPECT_EQ(a.get_nth_slot_x_offset(int(i)), c.places[i].first) << i;
			EXPECT_EQ(a.get_nth_slot_y_offset(int(i)), c.places[i].second) << i;
			// The width read back is the reserved one, without the gap pixel.
			EXPECT_EQ(a.get_nth_slot_width(int(i)), c.slots[i].w);
		}
	}
	OGL_texture_atlas full;
	full.reserve_slot(1024, 1024, 0, 0);
	full.reserve_slot(1024, 1024, 1, 0);
	full.calculate_locations();
	EXPECT_FLOAT_EQ(full.get_packing_efficiency(), 1.0f);
	EXPECT_EQ(full.get_nth_slot_texture(1), 1);
}

TEST(OglTextureAtlas, QueriesAliasesAndRepeatedPacking)
{
	OGL_texture_atlas a;
	a.reserve_slot(100, 10, 7, 0);
	a.reserve_slot(98, 10, 8, 0);
	a.calculate_locations();
	// 100 + 1 + 98 + 1 = 200 wide: slot 7 covers 0..100 of it.
	ASSERT_EQ(a.get_nth_texture_width(0), 200);
	EXPECT_FLOAT_EQ(a.rescale_s(7, 0.5f), 0.25f);
	EXPECT_FLOAT_EQ(a.rescale_s(7, 2.0f), 0.5f) << "kept inside the slot";
	// The texture is 10 + 1 = 11 high, so the slot's far end lies at 10 / 11, not at 1.
	EXPECT_FLOAT_EQ(a.rescale_t(7, 1.0f), 10.0f / 11.0f);

	// Alias 20 answers for slot 8, which starts after slot 7 and its gap at 100 + 1 = 101. Alias
	// 21 names an id with no slot, so it counts as absent.
	a.make_alias(20, 8);
	a.make_alias(21, 99);
	EXPECT_EQ(a.get_nth_slot_x_offset(20), 101);
	EXPECT_EQ(a.get_nth_slot_exists(21), 0);
	for (int v : {a.get_nth_slot_texture(21), a.get_nth_slot_x_offset(21), a.get_nth_slot_y_offset(21),
			 a.get_nth_slot_width(21), a.get_nth_slot_height(21)})
		EXPECT_EQ(v, -1);
	EXPECT_EQ(a.rescale_s(21, 0.5f), -1.0f);
	EXPECT_EQ(a.rescale_t(21, 0.5f), -1.0f);
	// A texture index out of range throws, where the slot queries above return -1.
	EXPECT_THROW(a.get_nth_texture_width(1), std::out_of_range);
	EXPECT_THROW(a.set_nth_texture_obj(-1, nullptr), std::out_of_range);

	// A second packing appends its texture; its slots must name that one, not the first.
	a.reserve_slot(1024, 1024, 9, 0);
	a.calculate_locations();
	ASSERT_EQ(a.get_texture_count(), 2);
	EXPECT_EQ(a.get_nth_slot_texture(9), 1);
	EXPECT_EQ(a.get_nth_texture_width(1), 1024);
	// Slots of the first packing keep their texture.
	EXPECT_EQ(a.get_nth_slot_texture(7), 0);

	a.clear();
	EXPECT_EQ(a.get_texture_count(), 0);
	EXPECT_EQ(a.get_nth_slot_exists(7), 0);
	EXPECT_EQ(a.get_nth_slot_exists(20), 0) << "aliases go too";
}

} // namespace
