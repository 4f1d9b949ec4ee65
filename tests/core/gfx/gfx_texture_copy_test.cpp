/*
 * Checks two ways of working with the levels of a texture on a fake device: a tree with one view
 * per mip level, and a copy made from part of a texture. The fake views expose the mip, layer and
 * mapping values they were created with, and the fake device keeps the encoded image copies on its
 * root pipe, where regions() reads them. The copy tests create a source, request the copy, then
 * compare the new description and the recorded regions. Encoding waits for storage, so the last
 * test controls when memory is granted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/gfx/gfx_texture_mip_tree.h"
#include "kit/gfx_fake.h"

using F = gfx_render_surface_format;

namespace {

// The format is fixed at rgba8 and the usage at sampling; tests vary only size, mips, layers and
// type.
gfx_texture_desc desc(int w, int h, bool mipmapped, uint32_t layers = 1, gfx_texture_type type = gfx_texture_type_2d)
{
	gfx_texture_desc d;
	d.type = type;
	d.format = F::rgba8;
	d.usage = gfx_texusage_sampler;
	d.width = w;
	d.height = h;
	d.layers = layers;
	d.mipmapped = mipmapped;
	return d;
}

// An unchecked downcast, valid only for views that the fake device or fake attachment made.
const skv_test::fake_texture_view* as_view(gfx_bindable_image* image)
{
	return static_cast<const skv_test::fake_texture_view*>(image);
}

struct copies : ::testing::Test
{
	// The device is brought to life before any test body creates a texture on it.
	copies() { device.come_to_life(); }

	gfx_object_handle<gfx_texture> make(const gfx_texture_desc& d)
	{
		return device.create_texture_with_desc(d, gfx_sampler_desc{}, "source", nullptr, false);
	}
	// The regions of the first image copy encoded on the root pipe.
	std::vector<gfx_image_copy> regions()
	{
		// Returns an empty list when nothing has been encoded yet, so a test can ask before and
		// after. Only the front entry is read: a test that makes several copies has to clear the
		// pipe between them, or it sees the first copy again.
		auto& pipe = device.coordinator()->root_pipe;
		if (pipe.empty() || pipe.front()->image_copies.empty())
			return {};
		return pipe.front()->image_copies.front();
	}

	// A new fixture is built per test, so pipes, providers and commits start fresh each time.
	skv_test::fake_storage_device device;
};

// TEST_F takes the suite name from the class name, and these aliases let one fixture serve two
// suites.
typedef copies GfxTextureMipTree;
typedef copies GfxTextureCopy;

}  // namespace

TEST_F(GfxTextureMipTree, OneViewPerLevelTheSourceHas)
{
	auto source = make(desc(1024, 512, true));
	auto tree = make_handle<gfx_texture_mip_tree>(source.get(), 0u, 1u, false, gfx_texusage_sampler);
	// 1024 is 2^10, so halving down to 1 gives 11 levels; the larger dimension decides.
	ASSERT_EQ(tree->get_mip_count(), 11u);
	EXPECT_EQ(tree->get_mip_front(), tree->get_mip_view(0));
	EXPECT_EQ(as_view(tree->get_mip_back())->m_base_mip, 10u);
	for (uint32_t k = 0; k < 11; ++k)
	{
		EXPECT_EQ(as_view(tree->get_mip_view(k))->m_base_mip, k);
		// Each view covers just its own level, not the rest of the chain below it.
		EXPECT_EQ(as_view(tree->get_mip_view(k))->m_mip_count, 1u);
	}
	EXPECT_EQ(tree->get_parent(), source.get());
	EXPECT_EQ(tree->get_name(), "source");

	// Two ways to end up with one level: a size that cannot be halved, and a texture without mips.
	const gfx_texture_desc single_level[] = {desc(1, 1, true), desc(256, 256, false)};
	for (const gfx_texture_desc& d : single_level)
	{
		auto s = make(d);
		gfx_texture_mip_tree t(s.get(), 0, 1, false, 0);
		ASSERT_EQ(t.get_mip_count(), 1u) << d.width;
		EXPECT_EQ(t.get_mip_front(), t.get_mip_back());
	}
}

TEST_F(GfxTextureMipTree, FormatAndMappingReachEveryView)
{
	skv_test::fake_framebuffer_attachment attachment(&device, "target", desc(8, 8, true));
	// This form gives format and mapping explicitly, here with layers 2 to 4 of the attachment.
	// Its 8 x 8 size has levels 8, 4, 2 and 1.
	gfx_texture_mip_tree tree(&attachment, F::srgba8, 0x1234, 2, 3, true, gfx_texusage_render_target);
	ASSERT_EQ(tree.get_mip_count(), 4u);
	EXPECT_EQ(tree.get_parent(), &attachment);
	for (uint32_t k = 0; k < 4; ++k)
	{
		const auto* v = as_view(tree.get_mip_view(k));
		EXPECT_EQ(v->get_desc().format, F::srgba8);
		EXPECT_EQ(v->m_mapping, 0x1234u);
		EXPECT_EQ(v->m_base_layer, 2u);
		EXPECT_EQ(v->m_layer_count, 3u);
	}

	// Given a format but no mapping, from a texture or an attachment: the identity mapping.
	auto texture = make(desc(8, 8, true));
	gfx_texture_mip_tree from_texture(texture.get(), F::srgba8, 0, 1, false, gfx_texusage_sampler);
	gfx_texture_mip_tree from_attachment(&attachment, F::srgba8, 0, 1, false, gfx_texusage_sampler);
	// Both kinds of parent go through the same checks, because each creates its views itself.
	for (const gfx_texture_mip_tree* t : {&from_texture, &from_attachment})
	{
		ASSERT_EQ(t->get_mip_count(), 4u);
		for (uint32_t k = 0; k < 4; ++k)
		{
			EXPECT_EQ(as_view(t->get_mip_view(k))->get_desc().format, F::srgba8);
			// A mapping of 0 is the identity.
			EXPECT_EQ(as_view(t->get_mip_view(k))->m_mapping, 0u);
		}
	}
	// A view made directly, without a tree, follows the same default at level 1.
	auto one = attachment.create_texture_view(F::srgba8, 1, 1, 0, 1, false, 0);
	EXPECT_EQ(as_view(one.get())->get_desc().format, F::srgba8);
	EXPECT_EQ(as_view(one.get())->m_mapping, 0u);
	EXPECT_EQ(as_view(one.get())->m_base_mip, 1u);
}

TEST_F(GfxTextureCopy, KeepsTheMipChainFromTheBaseMip)
{
	auto source = make(desc(512, 256, true));
	// Starting at level 2, 512 x 256 becomes 128 x 64, and the chain from there down to 1 x 1 has
	// 8 levels.
	auto copy = device.create_copy_of_texture(source.get(), gfx_texture_copy_descriptor{2, true, 0, 1});
	EXPECT_EQ(copy->get_desc().width, 128);
	EXPECT_EQ(copy->get_desc().height, 64);
	EXPECT_TRUE(copy->get_desc().mipmapped);
	EXPECT_EQ(copy->get_name(), "source");
	const std::vector<gfx_image_copy> r = regions();
	ASSERT_EQ(r.size(), 8u);
	for (int k = 0; k < 8; ++k)
	{
		// Source levels are offset by the base mip while the copy's levels start at 0.
		EXPECT_EQ(r[k].src_mip, 2 + k);
		EXPECT_EQ(r[k].dst_mip, k);
		EXPECT_EQ(r[k].width, std::max(128 >> k, 1));
		// The clamp matters for the last level, where 64 >> 7 is 0 but a level is at least one
		// texel high.
		EXPECT_EQ(r[k].height, std::max(64 >> k, 1));
		EXPECT_EQ(r[k].depth, 1);
	}
	// Both textures live until the encoder is done.
	EXPECT_EQ(device.coordinator()->root_pipe.front()->m_dependencies,
		(std::vector<gfx_object*>{source.get(), copy.get()}));
	// The memory request goes to a single provider and is committed once.
	EXPECT_EQ(device.providers.size(), 1u);
	EXPECT_EQ(device.providers[0]->commits, 1);
}

TEST_F(GfxTextureCopy, WithoutMipsOneRegion)
{
	auto source = make(desc(512, 256, true));
	// Level 1 is 256 wide. With mips switched off, the levels below it are left out although the
	// source has them.
	auto copy = device.create_copy_of_texture(source.get(), gfx_texture_copy_descriptor{1, false, 0, 1});
	EXPECT_EQ(copy->get_desc().width, 256);
	EXPECT_FALSE(copy->get_desc().mipmapped);
	ASSERT_EQ(regions().size(), 1u);
	EXPECT_EQ(regions()[0].src_mip, 1);
}

TEST_F(GfxTextureCopy, LayerCountsStayInsideBothTextures)
{
	// The last two descriptor fields are the first layer and the layer after the last. {2, 5}
	// therefore means 3 layers. {6, 12} makes a texture of 6 layers, but the 8-layer source can
	// fill only 2. A plain 2D texture has one layer, whatever range is asked for.
	const struct
	{
		gfx_texture_desc source;
		gfx_texture_copy_descriptor copy;
		uint32_t copy_layers;  // of the new texture
		uint32_t layers;	   // copied
	} cases[] = {
		{desc(16, 16, false, 8, gfx_texture_type_2d_array), {0, false, 2, 5}, 3, 3},
		// Past the source's last layer: only the layers that exist are copied.
		{desc(16, 16, false, 8, gfx_texture_type_2d_array), {0, false, 6, 12}, 6, 2},
		{desc(16, 16, false, 1, gfx_texture_type_2d), {0, false, 0, 4}, 1, 1},
	};
	for (const auto& c : cases)
	{
		// Drops the previous case's encoder, since regions() looks at the front of the pipe.
		device.coordinator()->root_pipe.clear();
		auto source = make(c.source);
		auto copy = device.create_copy_of_texture(source.get(), c.copy);
		EXPECT_EQ(copy->get_desc().layers, c.copy_layers);
		const std::vector<gfx_image_copy> r = regions();
		ASSERT_EQ(r.size(), 1u);
		EXPECT_EQ(uint32_t(r[0].layer_count), c.layers) << c.copy.first_layer;
		EXPECT_EQ(uint32_t(r[0].src_layer), c.copy.first_layer);
		// Layers are packed from 0 in the copy, wherever they began in the source.
		EXPECT_EQ(r[0].dst_layer, 0);
	}
}

TEST_F(GfxTextureCopy, EncodedOnlyOnceTheCopyHasMemory)
{
	// Makes a commit leave the texture without storage until grant_storage() is called.
	device.providers_hold_textures = true;
	auto source = make(desc(64, 64, false));
	auto copy = device.create_copy_of_texture(source.get(), gfx_texture_copy_descriptor{});
	EXPECT_EQ(device.providers[0]->commits, 1);
	EXPECT_FALSE(copy->has_storage());
	// The copy object exists at this point, but encoding would need memory it does not have yet.
	EXPECT_TRUE(regions().empty());
	// Granting storage is what triggers the encoding, with no further call on the copy.
	device.providers[0]->grant_storage();
	EXPECT_EQ(regions().size(), 1u);
}
