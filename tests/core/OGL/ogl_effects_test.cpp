// The minify and blur passes as recorded on the fake backend: the pipelines start-up requests, the
// dispatches, barriers, sets and constants of each pass, and their fatal misuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/OGL/OGL_minify.h"
#include "core/gfx/gfx_texture_mip_tree.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_drain.h"
#include "core/ui/ytim.h"
#include "engine/effects/ogl_blur.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

// Runs the minify and blur passes on a fake device that records commands in memory, then compares
// what was recorded with numbers worked out by hand. The fixture makes the device current, lets
// both effect initialisers finish and pushes a command buffer; a test then builds textures and mip
// trees and records a pass into that buffer. Results come back two ways: opcodes and barriers from
// the command buffer, images and constants from the update template of the variant used. Templates
// collect their writes across calls, so tests pick a write by its index.
static_assert(offsetof(u_blur_data2, u_grayscale) == 0 && offsetof(u_blur_data2, u_num_taps) == 12 &&
			  offsetof(u_blur_data2, u_dst_to_src) == 16 && offsetof(u_blur_data2, u_dst_width) == 24 &&
			  offsetof(u_blur_data2, u_dst_height) == 28 && offsetof(u_blur_data2, u_src_min) == 32 &&
			  offsetof(u_blur_data2, u_src_max) == 40 && offsetof(u_blur_data2, u_blend_speed) == 48 &&
			  offsetof(u_blur_data2, u_exposure_scale_compute) == 56 && offsetof(u_blur_data2, u_kernel) == 64 &&
			  sizeof(u_blur_data2) == 320);
// The tests read constants back through the same structs the passes fill, so a moved field would
// go unnoticed there. These compile-time checks are what ties the fields to fixed byte offsets.
static_assert(sizeof(u_in_place_data) == 16 && sizeof(u_single_pass_blur_data) == 32);
static_assert(offsetof(u_minify_data, mips) == 0 && offsetof(u_minify_data, numWorkGroups) == 4 &&
			  offsetof(u_minify_data, workGroupOffset) == 8 && offsetof(u_minify_data, invInputSize) == 16 &&
			  sizeof(u_minify_data) == 32);

namespace {

using skv_test::fake_shader_module;
using skv_test::fake_update_template;

// A fake device current on this thread, the effects initialised on it and a command buffer.
class OglEffectsRecording : public testing::Test
{
protected:
	// The device becomes current first because the two init calls receive just the group, not a
	// device. The command buffer is pushed last and so is the thread's active one, which the
	// minify test relies on when it passes no buffer.
	void SetUp() override
	{
		gfx_logical_device::set_tls_device(&device);
		UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
		OGL_minify_init(group.get());
		ogl_blur_init(group.get());
		// The variant requests hang on this group and must have ended before a test inspects the
		// modules. Moving the handle gives up the fixture's own reference.
		UTL_drain_until_group_done_and_release(std::move(group));
		device.push_command_buffer(&cb);
	}
	void TearDown() override
	{
		device.pop_command_buffer();
		// The loop goes over the addresses of the global module pointers, so the globals
		// themselves are nulled and no test starts with a module of the previous device. It runs
		// while that device is still current.
		for (gfx_shader_module** m : {&s_minify_module, &s_gstack_shader, &s_in_place_blur_shader,
				 &s_single_pass_blur_shader})
		{
			(*m)->release();
			*m = nullptr;
		}
		gfx_logical_device::set_tls_device(nullptr);
	}

	// An unchecked downcast: it holds because the modules are made while the fake device is
	// current.
	static fake_shader_module* fake(gfx_shader_module* m) { return static_cast<fake_shader_module*>(m); }

	// Mipmapped textures get a full chain down to one texel, so 8 x 8 has four levels. Storage
	// usage is needed because the passes write mips as storage images, sampler usage because the
	// results are read by shaders.
	gfx_object_handle<gfx_texture> texture(int w, int h, gfx_render_surface_format format,
		gfx_texture_type type = gfx_texture_type_2d, uint32_t layers = 1)
	{
		gfx_texture_desc d;
		d.type = type;
		d.format = format;
		d.width = w;
		d.height = h;
		d.layers = layers;
		d.mipmapped = 1;
		d.usage = gfx_texusage_sampler | gfx_texusage_storage_image;
		return device.create_texture_with_desc(d, gfx_sampler_desc{}, "t", nullptr, true);
	}
	// Adopting takes over the reference that new created, without adding another. The array flag
	// is set for 2D array textures alone, so a cube cannot use this helper and its tree is built
	// by hand.
	gfx_object_handle<gfx_texture_mip_tree> tree(gfx_texture* t)
	{
		return gfx_object_handle<gfx_texture_mip_tree>::adopt(new gfx_texture_mip_tree(t, 0,
			t->get_desc().layers, t->get_desc().type == gfx_texture_type_2d_array, t->get_desc().usage));
	}

	// The first byte of a record is its opcode, which is checked before the bytes are read as a
	// dispatch. Minify is looked up under the opcode that counts workgroups, the blurs under the
	// one that counts threads.
	std::vector<gfx_command_dispatch> dispatches(gfx_opcode op) const
	{
		std::vector<gfx_command_dispatch> out;
		for (size_t i = 0; i < cb.records.size(); ++i)
			if (cb.records[i][0] == op)
				out.push_back(cb.record<gfx_command_dispatch>(i));
		return out;
	}
	// The template that wrote the sets of a module's specialisation.
	static fake_update_template* writer(gfx_shader_module* m, std::vector<uint32_t> values)
	{
		// The option values choose a pipeline layout, and asking again for the same values gives
		// the same template with its earlier writes. It can therefore be fetched before a pass or
		// after it.
		gfx_shader_specialization_info info;
		info.specializations = std::move(values);
		return static_cast<fake_update_template*>(m->get_pipeline_layout(info, nullptr).templates[0].get());
	}
	// Reads a constant block through the memory reference a set write stored. On the fake device
	// the buffer value is a host address, so address plus offset can be copied from directly. An
	// index beyond the recorded writes throws through at() and fails the test.
	template <class T>
	static T constants_of(const fake_update_template* t, size_t write, size_t buffer = 0)
	{
		const gfx_memory_ref ref = t->buffer_refs.at(write).at(buffer);
		T out{};
		std::memcpy(&out, reinterpret_cast<const uint8_t*>(uintptr_t(ref.buffer)) + ref.offset, sizeof(T));
		return out;
	}
	// Reads a value out of the raw bytes handed to the template, such as an image pointer at byte
	// 240. The write index is checked but the offset is not, so offset plus the size of T must lie
	// within the block.
	template <class T>
	static T at(const fake_update_template* t, size_t write, size_t offset)
	{
		T out{};
		std::memcpy(&out, t->blocks.at(write).data() + offset, sizeof(T));
		return out;
	}

	skv_test::fake_device device;
	// Declared after the device because its initialiser asks the device for the root queue; it is
	// also destroyed before the device.
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
};

// Keeps the order of the requests, so comparing the result checks order and duplicates as well as
// content.
std::vector<std::vector<uint32_t>> effects_values_of(const std::vector<gfx_shader_specialization_info>& infos)
{
	std::vector<std::vector<uint32_t>> out;
	for (const auto& i : infos)
		out.push_back(i.specializations);
	return out;
}

TEST_F(OglEffectsRecording, StartUpRequestsEveryVariantAgainOnReload)
{
	std::vector<std::vector<uint32_t>> minify, gstack;
	// The last option stays 1, so 5 * 3 * 2 * 4 = 120 variants are requested.
	for (uint32_t mode = 0; mode < 5; ++mode)
		for (uint32_t config = 0; config < 3; ++config)
			for (uint32_t format = 0; format < 2; ++format)
				for (uint32_t color = 0; color < 4; ++color)
					minify.push_back({mode, config, format, color, 1});
	// Without color there are 3 * 3 * 2 * 2 * 2 = 72 variants; with it just mode 0 without gamma
	// remains, 3 * 2 * 2 = 12 more, 84 in all. The value order differs from the loop order: out is
	// looped outside color but stored after it.
	for (uint32_t mode = 0; mode < 3; ++mode)
		for (uint32_t format = 0; format < 3; ++format)
			for (uint32_t out = 0; out < 2; ++out)
				for (uint32_t color = 0; color < 2; ++color)
					for (uint32_t gamma = 0; gamma < 2; ++gamma)
						for (uint32_t nan = 0; nan < 2; ++nan)
							if (color == 0 || (gamma == 0 && mode == 0))
								gstack.push_back({mode, format, color, out, gamma, nan});
	ASSERT_EQ(minify.size(), 120u);
	ASSERT_EQ(gstack.size(), 84u);
	const std::vector<std::vector<uint32_t>> in_place{{0}, {1}}, single{{0}};

	for (int round = 0; round < 2; ++round)
	{
		// Repeats the list round + 1 times. The recorded requests are never cleared, so after one
		// run of the reload hooks the minify module must show its 120 variants twice, 240 entries
		// in the same order.
		auto twice = [&](std::vector<std::vector<uint32_t>> v) {
			std::vector<std::vector<uint32_t>> out;
			for (int i = 0; i <= round; ++i)
				out.insert(out.end(), v.begin(), v.end());
			return out;
		};
		EXPECT_EQ(effects_values_of(fake(s_minify_module)->compute_specializations), twice(minify));
		EXPECT_EQ(effects_values_of(fake(s_gstack_shader)->compute_specializations), twice(gstack));
		EXPECT_EQ(effects_values_of(fake(s_in_place_blur_shader)->compute_specializations), twice(in_place));
		EXPECT_EQ(effects_values_of(fake(s_single_pass_blur_shader)->compute_specializations), twice(single));
		for (gfx_shader_module* m : {s_minify_module, s_gstack_shader, s_in_place_blur_shader,
				 s_single_pass_blur_shader})
			m->run_reload_hooks();
	}
}

// The archive holds every option combination, also those start-up leaves unbuilt: each has its own
// shader, a SPIR-V binary in the archive.
TEST_F(OglEffectsRecording, MinifyArchiveHoldsEveryCombination)
{
	std::set<uint32_t> shaders;
	for (uint32_t subgroup = 0; subgroup < 2; ++subgroup)
		for (uint32_t mode = 0; mode < 5; ++mode)
			for (uint32_t config = 0; config < 3; ++config)
				for (uint32_t format = 0; format < 2; ++format)
					for (uint32_t color = 0; color < 4; ++color)
					{
						gfx_shader_specialization_info info;
						info.specializations = {mode, config, format, color, subgroup};
						const auto& set = s_minify_module->get_mapping_for_shader_for_build(info, false);
						// Stops before the index of an absent mapping is used.
						ASSERT_TRUE(set.present) << "options " << mode << config << format << color << subgroup;
						const uint32_t index = s_minify_module->get_shader_set(set, info).vertex_or_compute_index;
						shaders.insert(index);
						unsigned char* bytes = nullptr;
						const unsigned long size =
							s_minify_module->read_file("minify_" + std::to_string(index) + ".spv", &bytes);
						uint32_t magic = 0;
						// At most four bytes are copied, so a shorter file leaves zero bytes in
						// the number and fails the comparison instead of being read past its end.
						std::memcpy(&magic, bytes, std::min<unsigned long>(size, 4));
						std::free(bytes);
						EXPECT_EQ(magic, 0x07230203u) << index;
					}
	// The subgroup option doubles the 120 start-up combinations. A set drops duplicates, so 240
	// entries mean that no two combinations share a shader.
	EXPECT_EQ(shaders.size(), 240u);
}

TEST_F(OglEffectsRecording, MinifySplitsTheChainIntoDispatchesOfSixMips)
{
	struct plan
	{
		int size;
		// Levels to make, with 0 for all below the source: 512 texels have 10 levels, so 9 are
		// made, in dispatches of 6 and 3.
		int count;
		std::vector<uint32_t> mips;
		// One workgroup covers 64 source texels along an axis, rounded up: 512 gives 8 and 70
		// gives 2. The second dispatch for 512 starts from mip 6, which is 8 texels wide, and
		// needs 1.
		std::vector<uint32_t> groups;  // x (= y) per dispatch
		bool active = false;           // no command buffer given: the thread's active one
	};
	const plan plans[] = {
		{512, 0, {6, 3}, {8, 1}},   // 10 levels, all
		{512, 7, {6, 1}, {8, 1}, true},
		{70, 0, {6}, {2}},          // 7 levels: one dispatch
	};
	for (const plan& p : plans)
	{
		SCOPED_TRACE(testing::Message() << p.size << " count " << p.count);
		cb.records.clear();
		cb.barriers.clear();
		auto t = texture(p.size, p.size, gfx_render_surface_format::rgba8);
		auto mips = tree(t.get());
		fake_update_template* w = writer(s_minify_module, {1, 0, 0, 0, 1});
		// The three plans use the same variant and so the same template, which still holds the
		// writes of the plans before. The second plan starts two writes after the first.
		const size_t first_write = w->blocks.size();
		OGL_minify(p.active ? nullptr : &cb, mips.get(), mips.get(), minify_srgb_average, p.count);

		const auto d = dispatches(gfx_op_dispatch);
		ASSERT_EQ(d.size(), p.mips.size());
		// Barrier before, one between dispatches, one after; all on the source's mip 0.
		ASSERT_EQ(cb.barriers.size(), p.mips.size() + 1);
		EXPECT_EQ(cb.barriers.front().storage_read_writes, (gfx_barrier_image_list{mips->get_mip_front()}));
		EXPECT_EQ(cb.barriers.back().shader_reads, (gfx_barrier_image_list{mips->get_mip_front()}));
		// The mip the current dispatch reads from: 0 at first, then 6 once six levels have been
		// made.
		uint32_t s = 0;
		for (size_t k = 0; k < d.size(); ++k)
		{
			EXPECT_EQ(d[k].x, p.groups[k]);
			EXPECT_EQ(d[k].y, p.groups[k]);
			EXPECT_EQ(d[k].z, 1u);
			const u_minify_data c = constants_of<u_minify_data>(w, first_write + k);
			EXPECT_EQ(c.mips, p.mips[k]);
			EXPECT_EQ(c.numWorkGroups, p.groups[k] * p.groups[k]);
			// The size is that of the level read, not of mip 0: the second dispatch for 512 must
			// see 512 >> 6 = 8 and so 1/8.
			EXPECT_FLOAT_EQ(c.invInputSize[0], 1.0f / float(std::max(p.size >> s, 1)));
			EXPECT_EQ(at<gfx_bindable_image*>(w, first_write + k, 240), mips->get_mip_view(s));
			// Six destination slots of 8 bytes start at byte 128. A dispatch that makes fewer
			// levels still fills them all: with s = 6 and three levels, slots 0 to 2 hold mips 7
			// to 9 and slots 3 to 5 hold mip 1.
			for (uint32_t j = 0; j < 6; ++j)
				EXPECT_EQ(at<gfx_bindable_image*>(w, first_write + k, 128 + 8 * j),
					mips->get_mip_view(j < p.mips[k] ? s + 1 + j : 1))
					<< "slot " << j;
			s += p.mips[k];
		}
	}
}

TEST_F(OglEffectsRecording, MinifyOfOneTexelRunsOneWorkgroupPerLayer)
{
	auto one = texture(1, 1, gfx_render_surface_format::rg16f, gfx_texture_type_2d_array, 2);
	auto two = texture(2, 2, gfx_render_surface_format::rg16f, gfx_texture_type_2d_array, 2);
	auto source = tree(one.get()), destination = tree(two.get());
	// Halving one texel must still give a group count of 1, not 0. The destination is 2 x 2 so
	// that it has a mip 1 to write, and the two layers show up as the z count.
	OGL_minify_internal(&cb, source.get(), destination.get(), minify_min_max, 1);
	const auto d = dispatches(gfx_op_dispatch);
	ASSERT_EQ(d.size(), 1u);
	EXPECT_EQ(d[0].x, 1u);
	EXPECT_EQ(d[0].y, 1u);
	EXPECT_EQ(d[0].z, 2u);
	// Mode 4 is the min/max filter, the 1 in third place marks an array texture and the 3 stands
	// for rg16f. The pass recorded last owns the last write.
	fake_update_template* w = writer(s_minify_module, {4, 0, 1, 3, 1});
	const u_minify_data c = constants_of<u_minify_data>(w, w->blocks.size() - 1);
	EXPECT_EQ(c.invInputSize[0], 1.0f);
	EXPECT_EQ(c.invInputSize[1], 1.0f);
	// A destination of one level leaves nothing to make: nothing is recorded.
	cb.records.clear();
	OGL_minify_internal(&cb, source.get(), source.get(), minify_min_max, 0);
	EXPECT_TRUE(cb.records.empty());
}

TEST_F(OglEffectsRecording, MinifyEncodingFollowsTheSourceFormat)
{
	using f = gfx_render_surface_format;
	// The second number is the fourth option value, chosen by the source format alone. The three
	// 8-bit four-channel formats share 0, and r16ui is treated like rg8.
	const std::pair<f, uint32_t> table[] = {{f::rgba8, 0}, {f::srgba8, 0}, {f::bgra8, 0}, {f::rg8, 1},
		{f::r16ui, 1}, {f::rgba16f, 2}, {f::rg16f, 3}};
	for (const auto& [format, color] : table)
	{
		auto t = texture(4, 4, format);
		auto mips = tree(t.get());
		OGL_minify_internal(&cb, mips.get(), mips.get(), minify_average, 0);
		// A 4 x 4 texture needs a single dispatch, so the latest shader lookup is the one this
		// iteration made.
		EXPECT_EQ(fake(s_minify_module)->shader_lookups.back().specializations,
			(std::vector<uint32_t>{0, 0, 0, color, 1}))
			<< int(format);
	}
}

TEST_F(OglEffectsRecording, MinifyBindsTwoChannelTreesAsOneUnsignedIntegerPerTexel)
{
	// An 8 x 8 texture has four levels: mips 1 to 3 from mip 0, slots past them hold mip 1.
	using f = gfx_render_surface_format;
	// The second format is the one the views must have. It keeps the bits per texel: two 16-bit
	// channels become one 32-bit integer, two 8-bit channels one 16-bit integer. The last two rows
	// are bound unchanged.
	const std::pair<f, f> table[] = {{f::rg16f, f::r32ui}, {f::rg8, f::r16ui}, {f::r16ui, f::r16ui},
		{f::rgba8, f::rgba8}};
	for (const auto& [format, bound] : table)
	{
		SCOPED_TRACE(testing::Message() << int(format));
		auto t = texture(8, 8, format, gfx_texture_type_2d_array, 2);
		auto mips = tree(t.get());
		OGL_minify_internal(&cb, mips.get(), mips.get(), minify_average, 0);
		fake_update_template* w = writer(s_minify_module, fake(s_minify_module)->shader_lookups.back().specializations);
		ASSERT_FALSE(w->storage_images.empty());
		std::vector<uint32_t> levels;
		for (const auto& image : w->storage_images.back())
		{
			ASSERT_TRUE(image);
			// Checked first, since the cast to a texture view below is unchecked.
			ASSERT_EQ(image->get_image_type(), gfx_image_type_texture_view);
			const auto* view = static_cast<const gfx_texture_view*>(image.get());
			EXPECT_EQ(view->get_viewed_image(), t.get());
			EXPECT_EQ(int(image->get_desc().format), int(bound));
			EXPECT_EQ(image->get_desc().type, gfx_texture_type_2d_array);
			EXPECT_EQ(view->m_layer_count, 2u);
			EXPECT_EQ(view->m_mip_count, 1u);
			if (format == bound)
			{
				EXPECT_EQ(image.get(), mips->get_mip_view(view->m_base_mip)) << "the tree's own view";
			}
			levels.push_back(view->m_base_mip);
		}
		std::sort(levels.begin(), levels.end());
		// Seven images: mip 0 as the source, mips 1 to 3 as destinations and mip 1 again in the
		// three slots left over, which makes four ones in the sorted list.
		EXPECT_EQ(levels, (std::vector<uint32_t>{0, 1, 1, 1, 1, 2, 3}));
	}
}

TEST_F(OglEffectsRecording, MinifyMisuseIsFatal)
{
	auto wide = texture(4, 4, gfx_render_surface_format::rgba32f);
	auto cube = texture(4, 4, gfx_render_surface_format::rgba8, gfx_texture_type_cube);
	auto plain = texture(4, 4, gfx_render_surface_format::rgba8);
	auto wide_tree = tree(wide.get()), plain_tree = tree(plain.get());
	// Six layers viewed as an array; the helper would take the single layer in the cube's
	// description and clear the array flag.
	auto cube_tree = gfx_object_handle<gfx_texture_mip_tree>::adopt(
		new gfx_texture_mip_tree(cube.get(), 0, 6, true, cube->get_desc().usage));
	// The statement runs in a child process, so the alert output has to be switched to stderr
	// inside it, where the message is matched. Nothing it records reaches this process's command
	// buffer.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			OGL_minify_internal(&cb, wide_tree.get(), wide_tree.get(), minify_average, 0);
		},
		"illegal source format for minify");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			OGL_minify_internal(&cb, cube_tree.get(), cube_tree.get(), minify_average, 0);
		},
		"illegal source type for minify");
	// A 4 x 4 texture has three levels, so two can be made below the first and a count of 3 is one
	// too many.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			OGL_minify_internal(&cb, plain_tree.get(), plain_tree.get(), minify_average, 3);
		},
		"minify count beyond the destination's mips");
}

TEST_F(OglEffectsRecording, GstackHalvesDownwardAndAdaptsAtTheLastLevel)
{
	// Mip 0 of the stack is the 5 x 3 corner of an 8 x 8 texture, which has the four levels.
	auto t = texture(8, 8, gfx_render_surface_format::rgba16f);
	auto mips = tree(t.get());
	auto source = texture(10, 6, gfx_render_surface_format::rgba8);
	// The temporary holds the result of a horizontal pass: level 1's width of 2, but still level
	// 0's height of 3.
	auto temp = texture(2, 3, gfx_render_surface_format::rgba16f);
	// The frame period is a global, so it is put back right after the call, before a check can
	// leave the test.
	const float saved = ytim.prd_clamped;
	ytim.prd_clamped = 0.04f;
	ogl_make_gstack(&cb, source.get(), 10, 6, mips.get(), 5, 3, temp.get(), 4, true, false, {0.25f, 0.5f, 0.25f});
	ytim.prd_clamped = saved;

	const auto d = dispatches(gfx_op_dispatch_threads);
	// The first pass fills 5 x 3. Each further level takes a horizontal pass that halves the width
	// and a vertical one that halves the height: 2 x 3 then 2 x 1, and 1 x 1 from there because
	// sizes stop at 1. That makes 1 + 3 * 2 = 7.
	const std::vector<std::pair<uint32_t, uint32_t>> expected{{5, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
	ASSERT_EQ(d.size(), expected.size());
	for (size_t i = 0; i < d.size(); ++i)
		EXPECT_EQ(std::make_pair(d[i].x, d[i].y), expected[i]) << i;
	EXPECT_EQ(cb.markers, (std::vector<std::string>{"push blur gstack", "pop"}));
	EXPECT_EQ(cb.barriers.back().shader_reads, (gfx_barrier_image_list{t.get()})) << "the whole texture";

	// The last vertical pass adapts; its block carries the blend speeds of the set frame period.
	std::vector<std::vector<uint32_t>> bound;
	for (size_t i = 0; i < cb.records.size(); ++i)
		if (cb.records[i][0] == gfx_op_bind_shader)
			bound.push_back(static_cast<fake_shader_module::fake_shader*>(
				cb.record<gfx_command_bind_shader>(i).shader)->values);
	// Seven dispatches need just three binds, since the five passes in the middle share one
	// variant.
	EXPECT_EQ(bound, (std::vector<std::vector<uint32_t>>{{1, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}}))
		<< "first pass with luminance (tone_map/filter_nan on), levels, then the adapting last pass";
	fake_update_template* last = writer(s_gstack_shader, {2, 0, 0, 0, 0, 0});
	ASSERT_EQ(last->blocks.size(), 7u) << "the variants share one set layout";
	const u_blur_data2 c = constants_of<u_blur_data2>(last, 6);
	// With a period of 0.04 the rates 5 and 3 give 1 - exp(-0.2), about 0.181, and 1 - exp(-0.12),
	// about 0.113.
	EXPECT_NEAR(c.u_blend_speed[0], 1.0f - std::exp(-5.0f * 0.04f), 1e-6f);
	EXPECT_NEAR(c.u_blend_speed[1], 1.0f - std::exp(-3.0f * 0.04f), 1e-6f);
	EXPECT_EQ(c.u_exposure_scale_compute[0], 1.0f);
	EXPECT_EQ(c.u_num_taps, 3);
	// Three taps are centred on the texel at -1, 0 and 1, so the first lies one texel back.
	EXPECT_FLOAT_EQ(c.u_kernel[0][1], -1.0f / 3.0f) << "vertical taps step one texel of the 3-high temporary";
	EXPECT_EQ(c.u_kernel[0][0], 0.0f);
	EXPECT_EQ(at<gfx_bindable_image*>(last, 6, 0), mips->get_mip_view(3));
	EXPECT_EQ(cb.barriers[cb.barriers.size() - 2].storage_read_writes, (gfx_barrier_image_list{mips->get_mip_view(3)}));
}

TEST_F(OglEffectsRecording, GstackOfOneLevelRecordsTheFirstPassAtMost)
{
	auto t = texture(8, 8, gfx_render_surface_format::rgba16f);
	auto mips = tree(t.get());
	auto source = texture(8, 8, gfx_render_surface_format::rgba8);
	// With a single level there is nothing to halve, so the temporary goes unused and the source
	// can stand in for it. Without a source the first pass drops out too, leaving one barrier and
	// no dispatch.
	for (bool with_source : {true, false})
	{
		cb.records.clear();
		cb.barriers.clear();
		ogl_make_gstack(&cb, with_source ? source.get() : nullptr, 8, 8, mips.get(), 8, 8, source.get(), 1, false,
			false, {1.0f});
		EXPECT_EQ(dispatches(gfx_op_dispatch_threads).size(), with_source ? 1u : 0u);
		EXPECT_EQ(cb.barriers.size(), with_source ? 2u : 1u);
	}
}

TEST_F(OglEffectsRecording, GstackWeightsBeyondTheBlockAreFatalNoneWriteZero)
{
	auto t = texture(4, 4, gfx_render_surface_format::rgba16f);
	auto mips = tree(t.get());
	auto temp = texture(2, 4, gfx_render_surface_format::rgba16f);
	// The kernel fills the block from byte 64 to 320, 16 bytes for each of 16 weights, so 17 would
	// not fit.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			ogl_make_gstack(&cb, nullptr, 4, 4, mips.get(), 4, 4, temp.get(), 2, false, false,
				std::vector<float>(17, 0.1f));
		},
		"at most 16 tap weights");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			ogl_make_gstack(&cb, nullptr, 4, 4, mips.get(), 4, 4, temp.get(), 4, false, false, {1.0f});
		},
		"gstack levels beyond the destination's mips");
	// No source means level 1 is made from what mip 0 already holds. The two fatal calls above ran
	// in child processes, so the writes counted below belong to this call alone.
	ogl_make_gstack(&cb, nullptr, 4, 4, mips.get(), 4, 4, temp.get(), 2, false, false, {});
	fake_update_template* level = writer(s_gstack_shader, {0, 0, 0, 0, 0, 0});
	ASSERT_EQ(level->blocks.size(), 2u) << "horizontal and vertical pass of level 1";
	EXPECT_EQ(constants_of<u_blur_data2>(level, 0).u_num_taps, 0);
}

TEST_F(OglEffectsRecording, InPlaceAndSinglePassBlursDispatchLinesAndTexels)
{
	auto image = texture(20, 9, gfx_render_surface_format::rgba8);
	ogl_in_place_blur(&cb, image.get());
	const auto lines = dispatches(gfx_op_dispatch_threads);
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0].x, 20u) << "one invocation per column";
	EXPECT_EQ(lines[1].x, 9u) << "then one per row";
	EXPECT_EQ(constants_of<u_in_place_data>(writer(s_in_place_blur_shader, {0}), 0).u_height, 9);

	// The helper collects from all records, so those of the in-place blur must go first.
	cb.records.clear();
	auto source = texture(40, 18, gfx_render_surface_format::rgba8);
	ogl_single_pass_blur(&cb, source.get(), image.get());
	const auto texels = dispatches(gfx_op_dispatch_threads);
	ASSERT_EQ(texels.size(), 1u);
	EXPECT_EQ(std::make_pair(texels[0].x, texels[0].y), std::make_pair(20u, 9u));
	const auto c = constants_of<u_single_pass_blur_data>(writer(s_single_pass_blur_shader, {0}), 0);
	// Positions are scaled by the destination's size, 1/9 for its height, while the tap step is
	// one texel of the source, 1/40 of its width.
	EXPECT_FLOAT_EQ(c.u_src_texel_to_sample[1], 1.0f / 9.0f);
	EXPECT_FLOAT_EQ(c.u_src_texel_h_step[0], 1.0f / 40.0f);
}

}  // namespace
