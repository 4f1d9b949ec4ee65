// Environment-map filtering on the fake backend (the pipelines requested, the constant blocks,
// image slots, dispatches and passes recorded) and its CPU parts: the radical inverse, the BRDF
// table against a double-precision evaluation, the table's cache file, and apply_kernel_flip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/OGL/OGL_env_map.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_texture_mip_tree.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_drain.h"
#include "core/types/UTL_stat.h"
#include "kit/death.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"
#include "kit/temp_dir.h"

namespace {

using skv_test::fake_shader_module;
using skv_test::fake_update_template;

// Each test gets its own fake device, current on the thread, and a pushed fake command buffer,
// with the filter modules already built. The modules and the blur pass live in globals, not in the
// fixture, so SetUp and TearDown must stay paired or one test's modules would leak into the next
// one's device.
class EnvMapRecording : public testing::Test
{
protected:
	void SetUp() override
	{
		gfx_logical_device::set_tls_device(&device);
		UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
		OGL_env_map_init_shaders(group.get());
		// The raster module's pending builds are finished by hand before the drain, since the
		// drain waits for the whole group.
		fake(s_cube_filter_raster_module)->finish_builds();
		UTL_drain_until_group_done_and_release(std::move(group));
		device.push_command_buffer(&cb);
	}
	// Undoes SetUp in reverse. The filter's globals are reset while the fake device is still
	// current, and the sample multiplier goes back to 1, the value the init test expects to find.
	// The thread's device pointer is cleared last because the device dies with the fixture.
	void TearDown() override
	{
		device.pop_command_buffer();
		OGL_env_map_reset_for_tests();
		g_cube_map_extra_samples.m_value = 1.0f;
		gfx_logical_device::set_tls_device(nullptr);
	}
	static fake_shader_module* fake(gfx_shader_module* m) { return static_cast<fake_shader_module*>(m); }
	// Returns the recorded writes of descriptor set number `set` for one shader variant. The
	// specialization values pick the variant, and the raster module also needs its render pass to
	// find the layout. The compute tests find constant blocks in set 0 and images in set 1, while
	// the raster test finds both in set 1.
	static fake_update_template* writer(gfx_shader_module* m, std::vector<uint32_t> values, uint32_t set,
		gfx_render_pass* pass = nullptr)
	{
		gfx_shader_specialization_info info;
		info.specializations = std::move(values);
		return static_cast<fake_update_template*>(m->get_pipeline_layout(info, pass).templates[set].get());
	}
	// Reads back the constant block bound by the given write. The fake's buffer address is used as
	// an ordinary CPU address, so adding the offset and copying from there yields the block as the
	// filter filled it.
	static cube_blur_data_t block_of(const fake_update_template* t, size_t write)
	{
		const gfx_memory_ref ref = t->buffer_refs.at(write).at(0);
		cube_blur_data_t out{};
		std::memcpy(&out, reinterpret_cast<const void*>(uintptr_t(ref.buffer + ref.offset)), sizeof(out));
		return out;
	}
	// A cube with a full mip chain: a size of 16 gives levels of 16, 8, 4, 2 and 1. Storage usage
	// is needed because the compute filter writes the target through per-mip views.
	gfx_object_handle<gfx_texture> cube(int size)
	{
		gfx_texture_desc d;
		d.type = gfx_texture_type_cube;
		d.format = gfx_render_surface_format::rgba16f;
		d.width = d.height = size;
		d.layers = 6;
		d.mipmapped = 1;
		d.usage = gfx_texusage_sampler | gfx_texusage_storage_image;
		return device.create_texture_with_desc(d, gfx_sampler_desc{}, "cube", nullptr, true);
	}

	skv_test::fake_device device;
	// Declared after the device, whose root queue it is built from, so it is also destroyed before
	// it.
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
};

TEST_F(EnvMapRecording, InitRequestsFourComputeAndFourRasterVariants)
{
	// The first value is the specular flag and the second is use_cos, as the calls in the tests
	// below show. The order of the requests is checked too, not just the set of variants.
	const std::vector<std::vector<uint32_t>> want{{0, 0}, {0, 1}, {1, 0}, {1, 1}};
	std::vector<std::vector<uint32_t>> compute, raster;
	for (const auto& i : fake(s_cube_filter_compute_module)->compute_specializations)
		compute.push_back(i.specializations);
	EXPECT_EQ(compute, want);

	ASSERT_NE(s_cube_blur_rp, nullptr);
	EXPECT_EQ(s_cube_blur_rp->get_desc().color[0].format, gfx_render_surface_format::rgba16f);
	EXPECT_EQ(s_cube_blur_rp->get_desc().color[1].format, gfx_render_surface_format::none);
	EXPECT_EQ(s_cube_blur_rp->get_desc().sample_count, 1u);
	for (const auto& r : fake(s_cube_filter_raster_module)->requests)
	{
		raster.push_back(r.specialization.specializations);
		ASSERT_EQ(r.pipelines.size(), 1u);
		// The cast keeps the low 32 bits of the pipeline value, so that is the part compared.
		EXPECT_EQ(uint32_t(r.pipelines[0].value), 0x1E0004u);
		ASSERT_EQ(r.rendering_infos.size(), 1u);
		EXPECT_EQ(uint64_t(r.rendering_infos[0]), uint64_t(s_cube_blur_rp->get_rendering_pipeline_info()));
	}
	EXPECT_EQ(raster, want);

	// These are start-up values, looked up by name. The compute test below relies on three of them
	// unchanged: the mip limit of 6 and the two floors end up in its constant blocks.
	const std::pair<const char*, float> stats[] = {{"cube_map/extra samples", 1.0f}, {"ibl/filter_specular", 1.0f},
		{"ibl/filter_mip_limit", 6.0f}, {"ibl/ggx/floors_nts", 0.005f}, {"ibl/cos/floors_nts", 0.02f}};
	for (auto [name, value] : stats)
	{
		const UTL_stat* stat = UTL_stat::find(name);
		ASSERT_NE(stat, nullptr) << name;
		EXPECT_EQ(UTL_stat::GetFloat(stat), value) << name;
	}
}

// Blurs mips 1 to 3 of a 16-texel cube in one call, once per lobe, and checks what was recorded.
// The sample and roughness arrays are indexed from the call's first mip, so entry 0 belongs to mip
// 1, which is 8 texels wide.
TEST_F(EnvMapRecording, ComputeFillsBlocksSlotsAndDispatchesPerMip)
{
	// Doubles the total sample count but not the stored points: the 16 points of the second mip
	// are reported as 32 samples.
	g_cube_map_extra_samples.m_value = 2.0f;
	auto source = cube(32), target = cube(16);
	auto tree = gfx_object_handle<gfx_texture_mip_tree>::adopt(
		new gfx_texture_mip_tree(target.get(), 0, 6, true, target->get_desc().usage));
	const int samples[] = {100, 8, 1};
	const float roughness[] = {0.25f, 0.5f, 0.75f};
	for (uint32_t use_cos : {0u, 1u})
	{
		SCOPED_TRACE(use_cos);
		// Both rounds share one command buffer, so its records are emptied each time. The
		// templates' writes are not emptied, which is why `first` remembers where this round's
		// blocks begin.
		cb.records.clear();
		cb.barriers.clear();
		cb.markers.clear();
		fake_update_template* images = writer(s_cube_filter_compute_module, {1, use_cos}, 1);
		fake_update_template* blocks = writer(s_cube_filter_compute_module, {1, use_cos}, 0);
		const size_t first = blocks->blocks.size();
		blur_cube_map_compute(&cb, source.get(), tree.get(), 0, 1, 3, samples, roughness, 1, use_cos);

		EXPECT_EQ(fake(s_cube_filter_compute_module)->shader_lookups.back().specializations,
			(std::vector<uint32_t>{1, use_cos}));
		EXPECT_EQ(cb.markers, (std::vector<std::string>{"push blur cube map", "pop"}));
		// Slots: mips 1, 2, 3, then mip 1 again up to six, then the source.
		gfx_bindable_image* slots[7];
		// The template's data is a plain run of image pointers, one per slot, so it can be copied
		// straight into an array.
		std::memcpy(slots, images->blocks.back().data(), sizeof(slots));
		for (int k = 0; k < 6; ++k)
			EXPECT_EQ(slots[k], tree->get_mip_view(uint32_t(k < 3 ? 1 + k : 1))) << k;
		EXPECT_EQ(slots[6], source.get());

		ASSERT_EQ(blocks->blocks.size(), first + 3);
		// Requested counts of 100, 8 and 1 become 128, 16 and 2 points.
		const int points[] = {128, 16, 2};
		const uint32_t sizes[] = {8, 4, 2};
		for (int k = 0; k < 3; ++k)
		{
			const cube_blur_data_t b = block_of(blocks, first + k);
			EXPECT_EQ(b.total_samples, 2 * points[k]) << k;
			EXPECT_FLOAT_EQ(b.inverse_total, 1.0f / float(2 * points[k]));
			// The cosine variant has no use for roughness, so the block holds 0 there even though
			// the call passed a value.
			EXPECT_EQ(b.roughness, use_cos ? 0.0f : roughness[k]);
			EXPECT_EQ(b.face_size, int32_t(sizes[k]));
			EXPECT_FLOAT_EQ(b.inverse_face_size, 1.0f / float(sizes[k]));
			// This is the position among the storage slots, not the level in the target: mip 1 of
			// the cube has index 0.
			EXPECT_EQ(b.mip_index, k);
			EXPECT_EQ(b.specular, 1);
			EXPECT_FLOAT_EQ(b.mip_limit, 6.0f);
			// The bias grows as fewer points cover more texels, and it uses the point count, not
			// the doubled total. For 8 texels and 128 points it is log2(6 x 64 / 128) = log2(3),
			// about 1.58; the next two mips give log2(6) and log2(12), one level more each time.
			EXPECT_FLOAT_EQ(b.source_level_bias, std::log2(6.0f * float(sizes[k] * sizes[k]) / float(points[k])));
			EXPECT_FLOAT_EQ(b.cos_floor, 0.02f);
			EXPECT_FLOAT_EQ(b.ggx_floor, 0.005f);
			for (int f = 0; f < 6; ++f)
				for (int c = 0; c < 3; ++c)
				{
					EXPECT_EQ(b.face_origin[f][c], cube_start[f][c]);
					EXPECT_EQ(b.face_s[f][c], cube_s[f][c]);
					EXPECT_EQ(b.face_t[f][c], cube_t[f][c]);
				}
			// Point i is i/N paired with the radical inverse of i, so point 1 of 16 is (1/16, 0.5)
			// and the last one starts with 15/16.
			EXPECT_EQ(b.points[1][0], 1.0f / float(points[k]));
			EXPECT_EQ(b.points[1][1], 0.5f);
			EXPECT_EQ(b.points[points[k] - 1][0], float(points[k] - 1) / float(points[k]));
			// Entries past the used ones stay zero: with 16 points, entry 16 starts with 0. At 128
			// points the check is left out.
			if (points[k] < 128)
			{
				EXPECT_EQ(b.points[points[k]][0], 0.0f);
			}
		}
		std::vector<std::vector<uint32_t>> dispatched;
		for (size_t i = 0; i < cb.records.size(); ++i)
			if (cb.records[i][0] == gfx_op_dispatch)
			{
				const auto d = cb.record<gfx_command_dispatch>(i);
				dispatched.push_back({d.x, d.y, d.z});
			}
		// The group counts equal the face size in texels, with z covering the six faces, so mip 1
		// takes 8 x 8 x 6 = 384 groups.
		EXPECT_EQ(dispatched, (std::vector<std::vector<uint32_t>>{{8, 8, 6}, {4, 4, 6}, {2, 2, 6}}));
		// Two barriers serve three dispatches. One makes the source readable and the target
		// writable, the other hands the target to later shader reads. None is needed between the
		// dispatches because each writes a different mip.
		ASSERT_EQ(cb.barriers.size(), 2u);
		EXPECT_EQ(cb.barriers[0].compute_reads, (gfx_barrier_image_list{source.get()}));
		// The tree's whole texture, not one of its views.
		EXPECT_EQ(cb.barriers[0].storage_read_writes, (gfx_barrier_image_list{target.get()}));
		EXPECT_EQ(cb.barriers[1].shader_reads, (gfx_barrier_image_list{target.get()}));
	}
}

// Blurs into mip 2 of a 32-texel cube, so each pass is 8 x 8, and expects six passes and six draws
// with faces in ascending order.
TEST_F(EnvMapRecording, RasterDrawsEachFaceInItsOwnPass)
{
	skv_test::drawing_state state;
	gfx_texture_desc d;
	d.type = gfx_texture_type_cube;
	d.format = gfx_render_surface_format::rgba16f;
	d.width = d.height = 32;
	d.layers = 6;
	skv_test::fake_framebuffer_attachment colour(&device, "cube colour", d);
	skv_test::fake_attachment_framebuffer fbo(&device);
	fbo.color[0] = &colour;
	auto source = cube(8);
	blur_cube_map_raster(&fbo, source.get(), 2, 64, 0, 1, 0.5f);

	EXPECT_EQ(fake(s_cube_filter_raster_module)->shader_lookups.back().specializations,
		(std::vector<uint32_t>{0, 1}));
	ASSERT_GE(cb.markers.size(), 2u);
	EXPECT_EQ(cb.markers.front(), "push Blur cubemap");
	EXPECT_EQ(cb.markers.back(), "pop");
	// The raster variant keeps the constant block and the source image in the same set, so one
	// template holds both.
	fake_update_template* w = writer(s_cube_filter_raster_module, {0, 1}, 1, s_cube_blur_rp);
	ASSERT_FALSE(w->blocks.empty());
	// The last write is the one of interest. Using the block count as an index works because
	// buffer references and data blocks are recorded once per write.
	const cube_blur_data_t b = block_of(w, w->blocks.size() - 1);
	EXPECT_EQ(b.total_samples, 64);
	EXPECT_FLOAT_EQ(b.inverse_total, 1.0f / 64.0f);
	// Unlike the compute path, the raster path passes roughness through even with use_cos set, and
	// leaves the face size at 1 although the pass is 8 texels wide.
	EXPECT_EQ(b.roughness, 0.5f);
	EXPECT_EQ(b.face_size, 1);
	EXPECT_EQ(b.inverse_face_size, 1.0f);
	EXPECT_EQ(b.face_t[3][2], -1.0f);
	gfx_bindable_image* bound_source = nullptr;
	// The source pointer starts 8 bytes into the template's data.
	std::memcpy(&bound_source, w->blocks.back().data() + 8, sizeof(bound_source));
	EXPECT_EQ(bound_source, source.get());

	int passes = 0, draws = 0;
	for (size_t i = 0; i < cb.records.size(); ++i)
		if (cb.records[i][0] == gfx_op_begin_render_pass)
		{
			const auto p = cb.record<gfx_command_begin_render_pass>(i);
			EXPECT_EQ(p.render_pass, s_cube_blur_rp);
			// The number of passes seen so far doubles as the expected layer, so faces must come
			// as 0 to 5 without gaps or repeats.
			EXPECT_EQ(p.desc.layer, passes);
			EXPECT_EQ(p.desc.mip_level, 2u);
			EXPECT_EQ(p.desc.width, 8u);
			EXPECT_EQ(p.desc.height, 8u);
			++passes;
		}
		else if (cb.records[i][0] == gfx_op_draw)
		{
			const auto dr = cb.record<gfx_command_draw>(i);
			EXPECT_EQ(dr.primitive, uint32_t(gfx_prim_triangle_strip));
			// Each face starts at its own vertex number, three apart, so face 4 draws vertices 12
			// to 14. The shader can tell the faces apart by this alone.
			EXPECT_EQ(dr.first_vertex, uint32_t(3 * draws));
			EXPECT_EQ(dr.vertex_count, 3u);
			EXPECT_EQ(dr.instance_count, 1u);
			++draws;
		}
	EXPECT_EQ(passes, 6);
	EXPECT_EQ(draws, 6);
}

// Each fatal call runs in the death test's child process, so the fixture's state in the parent is
// untouched. Alerts are sent to standard error inside that child, because that is the stream the
// expected message is matched against.
TEST_F(EnvMapRecording, MisuseIsFatal)
{
	auto source = cube(8), target = cube(8);
	auto tree = gfx_object_handle<gfx_texture_mip_tree>::adopt(
		new gfx_texture_mip_tree(target.get(), 0, 6, true, target->get_desc().usage));
	// Seven entries, so that even the rejected count of 7 has arrays long enough for it.
	const int samples[7] = {1, 1, 1, 1, 1, 1, 1};
	const float roughness[7] = {};
	for (int mips : {0, 7})
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				blur_cube_map_compute(&cb, source.get(), tree.get(), 0, 0, mips, samples, roughness, 0, 0);
			},
			"1 to 6 per call");
	// The 8-texel cube has four mips: 2 to 4 runs past them.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			blur_cube_map_compute(&cb, source.get(), tree.get(), 0, 2, 3, samples, roughness, 0, 0);
		},
		"cube blur of mips 2 to 4, but the destination has 4");
	uint8_t bytes[4] = {};
	// A kernel needs a middle weight to sit on the current sample. An empty kernel and one of two
	// weights both lack it, and both must be refused.
	for (std::vector<uint32_t> kernel : {std::vector<uint32_t>{}, std::vector<uint32_t>{128, 128}})
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				apply_kernel_flip(bytes, 1, 4, bytes, 4, 1, 4, 1, kernel);
			},
			"odd length");
}

// ---- CPU parts ----

TEST(EnvMapCpu, RadicalInverseReversesTheBits)
{
	// Reversing the 32 bits and dividing by 2^32 mirrors the index around the binary point: 3 is
	// 11 in binary and becomes 0.11, which is 0.75. The top bit alone becomes 2^-32. These values
	// are exact in a float, so plain equality holds.
	const std::pair<uint32_t, float> table[] = {{0, 0.0f}, {1, 0.5f}, {2, 0.25f}, {3, 0.75f}, {4, 0.125f},
		{0x80000000u, float(std::ldexp(1.0, -32))}};
	for (auto [index, value] : table)
		EXPECT_EQ(radicalInverse_VdC(index), value) << index;
}

TEST(EnvMapCpu, KernelFlipCopiesTransposesAndDarkensOnlyTheEnds)
{
	// 3 rows of 4 samples, 2 bytes apart.
	const uint8_t src[3][8] = {{1, 0, 2, 0, 3, 0, 4, 0}, {5, 0, 6, 0, 7, 0, 8, 0}, {9, 0, 10, 0, 11, 0, 12, 0}};
	uint8_t copy[12] = {}, transposed[12] = {};
	// The kernel {256} is a weight of one, as sums are divided by 256, so this is a pure copy. The
	// two steps after the destination choose the layout: 4 per row and 1 per sample keeps it,
	// while 1 and 3 in the next call transposes it.
	apply_kernel_flip(&src[0][0], 2, 8, copy, 4, 1, 4, 3, {256});
	apply_kernel_flip(&src[0][0], 2, 8, transposed, 1, 3, 4, 3, {256});
	for (int r = 0; r < 3; ++r)
		for (int k = 0; k < 4; ++k)
		{
			// For example, the 7 in row 1, sample 2 lands at copy[6] and at transposed[7]. The
			// zero bytes between the source samples must not show up.
			EXPECT_EQ(copy[r * 4 + k], src[r][2 * k]);
			EXPECT_EQ(transposed[k * 3 + r], src[r][2 * k]);
		}

	const std::vector<uint8_t> row(10, 200);
	std::vector<uint8_t> out(10, 0);
	// A weight that falls outside the row is dropped and the rest are not scaled up to make good
	// for it, so just the two end samples darken. Inside, the weights add up to 256 and 200 stays
	// 200.
	apply_kernel_flip(row.data(), 1, 10, out.data(), 10, 1, 10, 1, {64, 128, 64});
	EXPECT_EQ(out.front(), 150);  // (128 + 64) x 200 / 256
	EXPECT_EQ(out.back(), 150);
	for (int k = 1; k < 9; ++k)
		EXPECT_EQ(out[k], 200) << k;

	uint8_t untouched = 7;
	// A width of zero must leave the destination alone.
	apply_kernel_flip(row.data(), 1, 10, &untouched, 1, 1, 0, 1, {256});
	EXPECT_EQ(untouched, 7);
}

// The table entry evaluated independently, in double precision.
std::pair<double, double> env_brdf_reference(int row, int column)
{
	// Rows are roughness in steps of 1/256, so the last row is 255/256 and never quite 1. The
	// fourth power is the square of the GGX alpha, alpha being roughness squared.
	const double roughness = std::max(row / 256.0, 0.001), a = std::pow(roughness, 4.0);
	const double nv = std::max(column / 256.0, 0.00001);
	// A unit view vector in the xz plane, with the surface normal along z.
	const double v[3] = {std::sqrt(1 - nv * nv), 0, nv};
	double sa = 0, sb = 0;
	for (uint32_t i = 0; i < 1024; ++i)
	{
		// The bits are reversed one at a time, so the reference does not depend on the function
		// tested above.
		uint32_t reversed = 0;
		for (int b = 0; b < 32; ++b)
			if (i & (1u << b))
				reversed |= 1u << (31 - b);
		const double x2 = reversed / 4294967296.0, phi = 2 * std::acos(-1.0) * i / 1024.0;
		// GGX importance sampling: x2 = 0 gives a half vector along the normal, and larger values
		// tilt it further, faster on rough surfaces.
		const double ct = std::sqrt((1 - x2) / (1 + (a - 1) * x2)), st = std::sqrt(std::max(1 - ct * ct, 0.0));
		const double h[3] = {st * std::cos(phi), st * std::sin(phi), ct};
		const double vh = v[0] * h[0] + v[1] * h[1] + v[2] * h[2];
		// The z part of the view vector reflected about the half vector. Directions below the
		// surface add nothing but still count among the 1024 samples in the final division.
		const double nl = std::clamp(2 * vh * h[2] - nv, 0.0, 1.0);
		if (nl <= 0)
			continue;
		const double nh = std::clamp(h[2], 0.0, 1.0), vhc = std::clamp(vh, 0.0, 1.0);
		const double vis = 0.5 / (nv * std::sqrt(nl * nl * (1 - a) + a) + nl * std::sqrt(nv * nv * (1 - a) + a));
		const double g = vis * vhc * nl / nh, fc = std::pow(1 - vhc, 5.0);
		// Schlick's Fresnel term splits into a part multiplied by the reflectance at normal
		// incidence and a part added to it. These are the table's scale and bias.
		sa += (1 - fc) * g;
		sb += fc * g;
	}
	return {sa * 4 / 1024, sb * 4 / 1024};
}

// Tests of the table and its cache file, with no device involved. The table is shared by the
// tests, while the miss counter starts at 0 for each one because every test gets a new fixture.
class EnvMapBrdf : public testing::Test
{
protected:
	// The full table, computed once for the suite.
	static const std::vector<float>& table()
	{
		static const std::vector<float> t = brdf_compute_table();
		return t;
	}
	// Counts how often the cache could not serve.
	std::vector<float> load(const std::string& folder)
	{
		// The callback runs when the file cannot be used, so counting its calls reveals misses. It
		// returns the table already computed, which keeps repeated misses cheap.
		return brdf_load_or_compute(folder, [this] {
			++computed;
			return table();
		});
	}
	int computed = 0;
};

TEST_F(EnvMapBrdf, CornersMatchADoublePrecisionEvaluationAndNothingIsNegative)
{
	for (auto [row, column] : {std::pair{0, 0}, {255, 255}, {128, 40}})
	{
		float scale = 0, bias = 0;
		brdf_lookup_entry(row, column, scale, bias);
		const auto [a, b] = env_brdf_reference(row, column);
		EXPECT_NEAR(scale, a, 1e-4) << row << " " << column;
		EXPECT_NEAR(bias, b, 1e-4) << row << " " << column;
		// Entries are stored row by row as scale and bias pairs: row 128, column 40 starts at (128
		// x 256 + 40) x 2 = 65616. Equality is exact here, while the double-precision reference is
		// allowed a small difference.
		EXPECT_EQ(table()[(size_t(row) * 256 + column) * 2], scale);
		EXPECT_EQ(table()[(size_t(row) * 256 + column) * 2 + 1], bias);
	}
	ASSERT_EQ(table().size(), 256u * 256u * 2u);
	for (float x : table())
		ASSERT_TRUE(std::isfinite(x) && x >= 0.0f) << x;
}

TEST_F(EnvMapBrdf, CacheIsTheBareTableAndAShortFileCountsAsMissing)
{
	skv_test::temp_dir dir;
	const std::string folder = dir.path() + "/";
	EXPECT_EQ(load(folder), table());
	EXPECT_EQ(computed, 1);
	const std::string written = dir.read(k_brdf_cache_name);
	// 256 x 256 entries of two 4-byte floats, with no header before them.
	ASSERT_EQ(written.size(), 524288u);
	EXPECT_EQ(std::memcmp(written.data(), table().data(), written.size()), 0);
	// The second load must come from the file, so the miss counter stays at 1.
	EXPECT_EQ(load(folder), table());
	EXPECT_EQ(computed, 1);

	// Whatever the file holds is the table, as long as it is long enough.
	std::vector<float> other(table().size(), 0.5f);
	// A table unlike the real one, so a load that wrongly recomputed would be noticed by its
	// contents.
	other[3] = 2.0f;
	const std::string other_bytes(reinterpret_cast<const char*>(other.data()), written.size());
	struct
	{
		const char* what;
		std::string bytes;
		bool recomputed;
		std::vector<float> loaded;
	} cases[] = {
		{"short", written.substr(0, written.size() - 1), true, table()},
		{"empty", "", true, table()},
		{"long", other_bytes + "tail", false, other},
		{"other table", other_bytes, false, other},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		dir.write(k_brdf_cache_name, c.bytes);
		const int before = computed;
		EXPECT_EQ(load(folder), c.loaded);
		EXPECT_EQ(computed, before + (c.recomputed ? 1 : 0));
		// A file that is too short is replaced by a complete one. An accepted file is left as it
		// was, including any bytes after the table.
		EXPECT_EQ(dir.read(k_brdf_cache_name), c.recomputed ? written : c.bytes);
	}
}

TEST_F(EnvMapBrdf, WithoutACacheFolderNothingIsWritten)
{
	skv_test::temp_dir dir;
	// With an empty folder the bare file name would resolve to the current directory, so that is
	// where a stray file would turn up.
	const std::string cwd_file = k_brdf_cache_name;
	EXPECT_EQ(load(""), table());
	EXPECT_EQ(computed, 1);
	std::ifstream in(cwd_file);
	EXPECT_FALSE(in.good());
}

} // namespace
