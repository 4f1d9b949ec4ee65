/*
 * Exercises render pass descriptions, the 64-bit pipeline info packed from them, the fat or skinny
 * transform choice, and the sampler cache with its hash. The render pass tests start from
 * pass_desc, build a gfx_render_pass on a fake device and then look at the packed value,
 * compatibility or label. Device flags are changed while passes are alive, so the transform
 * answers must follow the device's current state. The sampler tests count references to show who
 * owns a cached object.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_sampler.h"
#include "kit/gfx_fake.h"

using F = gfx_render_surface_format;

namespace {

// Formats go into consecutive slots, and F::none uses one up too, so {rgba8, none, rgba16f} leaves
// slot 1 empty and fills slot 2. The list must not be longer than the description's colour array.
// Fields without a parameter keep their defaults.
gfx_render_pass_desc pass_desc(std::initializer_list<F> colours, F depth = F::none, uint32_t samples = 1)
{
	gfx_render_pass_desc d;
	unsigned slot = 0;
	for (F f : colours)
		d.color[slot++].format = f;
	d.depth.format = depth;
	d.sample_count = samples;
	return d;
}

}  // namespace

TEST(GfxRenderPass, PipelineInfoLayout)
{
	skv_test::fake_device device;
	gfx_render_pass_desc d = pass_desc({F::bridge_rgba, F::rg16f}, F::depth24_stencil8, 4);
	d.depth_read_only = 1;
	gfx_render_pass pass(&device, "main", d);
	const gfx_rendering_pipeline_info info = pass.get_rendering_pipeline_info();
	EXPECT_EQ(pass.get_color_format_count(), 2u);
	// The flags fill the top 16 bits: 4 | 0x40 | 0x100 | 0x800 | 0x4000 = 0x4944. Sample count 4
	// starts at bit 9, and depth_read_only is bit 14. Colour slots take one byte each from the
	// bottom, where bridge_rgba is stored as rgba8.
	EXPECT_EQ(info.value,
		uint64_t(4 | 4 << 4 | 1 << 8 | 4 << 9 | 1 << 14) << 48 | uint64_t(F::rg16f) << 8 | uint64_t(F::rgba8));
	EXPECT_EQ(info.format(0), uint8_t(F::rgba8));
	EXPECT_EQ(info.sample_count(), 4u);

	// The first empty slot ends the list.
	gfx_render_pass gap(&device, "gap", pass_desc({F::rgba8, F::none, F::rgba16f}));
	EXPECT_EQ(gap.get_color_format_count(), 1u);
	EXPECT_EQ(gap.get_rendering_pipeline_info().format(1), 0);
	// No stencil bits for a depth format without stencil.
	gfx_render_pass depth_only(&device, "depth", pass_desc({}, F::depth32f));
	EXPECT_EQ(depth_only.get_rendering_pipeline_info().flags() & 0xFF, 3);
}

TEST(GfxRenderPass, Compatibility)
{
	skv_test::fake_device device;
	auto with = [](gfx_render_pass_desc d, auto change) {
		change(d);
		return d;
	};
	const gfx_render_pass_desc plain = pass_desc({F::rgba8});
	const gfx_render_pass_desc depth = pass_desc({F::rgba8}, F::depth24_stencil8);
	const struct
	{
		const char* name;
		gfx_render_pass_desc a, b;
		bool compatible;
	} cases[] = {
		{"same", plain, plain, true},
		{"stencil read-only without depth", plain, with(plain, [](auto& d) { d.stencil_read_only = 1; }), true},
		{"stencil read-only with depth", depth, with(depth, [](auto& d) { d.stencil_read_only = 1; }), false},
		{"depth read-only with depth", depth, with(depth, [](auto& d) { d.depth_read_only = 1; }), false},
		{"bridge against plain", pass_desc({F::bridge_rgba}), plain, true},
		{"sample count", plain, with(plain, [](auto& d) { d.sample_count = 4; }), false},
		{"y direction", plain, with(plain, [](auto& d) { d.y_direction = 0; }), false},
		{"depth format", plain, depth, false},
		{"colour slot 2 after a gap", pass_desc({F::rgba8, F::none, F::r8}), plain, false},
		{"backend fields", plain, with(plain, [](auto& d) { d.color[0].load_action = 2; d.bridge = 1; }), true},
	};
	for (const auto& c : cases)
	{
		// Compatibility must hold in both directions. The gap case shows that slots after the
		// first empty one are compared too, although both of its passes have a single colour
		// format before any gap.
		gfx_render_pass a(&device, "a", c.a), b(&device, "b", c.b);
		EXPECT_EQ(a.is_compatible(&b), c.compatible) << c.name;
		EXPECT_EQ(b.is_compatible(&a), c.compatible) << c.name;
	}

	// Rendering infos: bit 15 is ignored, bit 14 and bridged formats are not.
	gfx_render_pass p(&device, "p", depth);
	const gfx_rendering_pipeline_info info = p.get_rendering_pipeline_info();
	gfx_rendering_pipeline_info other = info;
	other.set_flags(uint16_t(info.flags() | 0x8000));
	EXPECT_TRUE(info.is_compatible(&device, other));
	other.set_flags(uint16_t(info.flags() | 0x4000));
	EXPECT_FALSE(info.is_compatible(&device, other));
	other = info;
	other.set_format(0, uint8_t(F::bridge_rgba));
	EXPECT_TRUE(info.is_compatible(&device, other));
	// The bridged format is still in place and matched just above, so the mismatch comes from the
	// flags: 0x0200 is the low bit of the sample count, which goes from 1 to 0.
	other.set_flags(uint16_t(info.flags() ^ 0x0200));
	EXPECT_FALSE(info.is_compatible(&device, other));
}

TEST(GfxRenderPass, FatTransformRule)
{
	skv_test::fake_device device;
	gfx_render_pass single(&device, "1x", pass_desc({F::rgba8}, F::none, 1));
	gfx_render_pass multi(&device, "4x", pass_desc({F::rgba8}, F::none, 4));
	const gfx_render_pass* both[] = {&single, &multi};
	const gfx_render_pass* multis[] = {&multi, &multi};

	// Viewport arrays give both passes the fat transform. With layer arrays alone only the
	// single-sampled pass gets it, and with neither feature both passes are skinny.
	const struct
	{
		bool viewport_arrays, layer_arrays, single_fat, multi_fat;
	} devices[] = {{true, false, true, true}, {true, true, true, true}, {false, true, true, false},
		{false, false, false, false}};
	for (const auto& d : devices)
	{
		device.m_viewport_arrays = d.viewport_arrays;
		device.m_layer_arrays = d.layer_arrays;
		EXPECT_EQ(single.needs_fat_transform_ubo(), d.single_fat);
		EXPECT_EQ(multi.needs_fat_transform_ubo(), d.multi_fat);
		EXPECT_EQ(gfx_render_pass::needs_fat_transform_ubo(&device, multi.get_rendering_pipeline_info()), d.multi_fat);
	}

	// On this device single is fat and multi is skinny, so the mixed list wants both kinds, while
	// a list of multi alone wants only skinny. An empty list wants neither.
	device.m_viewport_arrays = false;
	device.m_layer_arrays = true;
	EXPECT_FALSE(gfx_wants_fat_xform_for_pipelines(both, 0));
	EXPECT_FALSE(gfx_wants_skinny_xform_for_pipelines(both, 0));
	EXPECT_TRUE(gfx_wants_fat_xform_for_pipelines(both, 2));
	EXPECT_TRUE(gfx_wants_skinny_xform_for_pipelines(both, 2));
	EXPECT_FALSE(gfx_wants_fat_xform_for_pipelines(multis, 2));
	EXPECT_TRUE(gfx_wants_skinny_xform_for_pipelines(multis, 2));
}

TEST(GfxRenderPass, Labels)
{
	skv_test::fake_device device;
	gfx_render_pass_desc d = pass_desc({F::rgba8, F::rg16f, F::r8, F::r32f, F::rgba16f, F::r16f}, F::depth32f, 4);
	d.bridge = 1;
	d.depth_read_only = 1;
	EXPECT_EQ(d.to_string(), "rgba8/rg16f/r8/r32f/rgba16f/depth32f (4+Y/bridge/dsample)");
	gfx_render_pass pass(&device, "p", d);
	EXPECT_EQ(pass.get_rendering_pipeline_info().to_string(), "rgba8/rg16f/r8/r32f/rgba16f/depth32f (4+Y/dsample)");

	gfx_render_pass_desc odd = pass_desc({F(60)}, F::none, 1);
	odd.y_direction = 2;
	odd.stencil_read_only = 1;
	EXPECT_EQ(odd.to_string(), "??????" "/none (1-Y/ssample)");
	// The flags are 0x840F: bit 15 prints as ssample, 0x0400 is sample count 2, bit 8 is clear and
	// gives -Y, and the depth nibble 15 has no name.
	const gfx_rendering_pipeline_info info(uint64_t(0x800F | 2 << 9) << 48 | uint64_t(F::r8) << 8 | uint64_t(F::rg8));
	EXPECT_EQ(info.to_string(), "rg8/r8/??????" " (2-Y/ssample)");
}

TEST(GfxSampler, CacheKeepsTheFirstOfEqualDescriptions)
{
	skv_test::fake_device device;
	gfx_sampler_desc desc = gfx_null_sampler_desc;
	desc.min_filter = gfx_sampler_filter_linear_mip_linear;
	desc.wrap_s = gfx_sampler_wrap_repeat;
	desc.max_anisotropy = 8.0f;

	auto first = make_handle<gfx_sampler>(&device, desc);
	auto second = make_handle<gfx_sampler>(&device, desc);
	{
		gfx_sampler_cache cache;
		EXPECT_FALSE(cache.retrieve_sampler(desc));
		cache.insert_sampler(first.get());
		cache.insert_sampler(second.get());
		// One reference is the local handle's and one the cache's. The second insert meets an
		// equal description and keeps the first sampler, so second gains no reference.
		EXPECT_EQ(first->get_ref_count(), 2);
		EXPECT_EQ(second->get_ref_count(), 1);
		{
			auto got = cache.retrieve_sampler(desc);
			EXPECT_EQ(got.get(), first.get());
			EXPECT_EQ(first->get_ref_count(), 3);
		}
		gfx_sampler_desc other = desc;
		other.compare = 1;
		EXPECT_FALSE(cache.retrieve_sampler(other));
	}
	EXPECT_EQ(first->get_ref_count(), 1);  // the cache let go of its reference

	// The device's factory asks the cache first.
	auto a = device.create_sampler(desc);
	auto b = device.create_sampler(desc);
	EXPECT_EQ(a.get(), b.get());
	EXPECT_EQ(device.samplers_made, 1);
	EXPECT_EQ(a->get_name(), "sampler");
}

TEST(GfxSampler, HashLeavesOutTheLodRange)
{
	const gfx_sampler_desc_hash hash;
	gfx_sampler_desc a = gfx_null_sampler_desc;
	gfx_sampler_desc b = a;
	b.min_lod = 0.0f;
	EXPECT_EQ(hash(a), hash(b));
	EXPECT_FALSE(a == b);
	gfx_sampler_desc c = a;
	// -0.0f and 0.0f compare equal but differ in the sign bit, so hashing the raw bits would break
	// the rule that equal keys hash alike.
	c.max_anisotropy = -0.0f;
	gfx_sampler_desc z = a;
	z.max_anisotropy = 0.0f;
	EXPECT_EQ(hash(c), hash(z));  // equal values hash alike
	EXPECT_TRUE(c == z);

	// The seed combination itself, worked by hand for min filter 1 and everything else 0 but
	// anisotropy 1.0 (0x3F800000).
	auto mix = [](uint64_t h, uint64_t x) { return h ^ (x + 0x9e3779b9 + (h << 6) + (h >> 2)); };
	// Mixing 1 into a zero seed leaves only the sum, 0x9e3779ba. Field order matters: the min
	// filter comes first and anisotropy last.
	uint64_t h = 1 + 0x9e3779b9ull;
	for (int i = 0; i < 4; ++i)
		h = mix(h, 0);
	h = mix(h, 0x3F800000);
	gfx_sampler_desc d = gfx_null_sampler_desc;
	d.min_filter = 1;
	EXPECT_EQ(hash(d), size_t(h));
	gfx_sampler_desc neg = gfx_null_sampler_desc;
	neg.mag_filter = -1;  // sign-extended
	uint64_t hn = 0 + 0x9e3779b9ull;
	hn = mix(hn, ~uint64_t(0));
	for (int i = 0; i < 3; ++i)
		hn = mix(hn, 0);
	hn = mix(hn, 0x3F800000);
	EXPECT_EQ(hash(neg), size_t(hn));
}
