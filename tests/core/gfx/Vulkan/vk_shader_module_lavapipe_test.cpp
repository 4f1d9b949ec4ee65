// Shader modules, their shader objects, pipeline sets and queued pipeline builds on Mesa's
// software driver under validation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_state.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/thread/UTL_threadpool.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_cache.h"
#include "kit/death.h"
#include "kit/temp_dir.h"
#include "kit/frame_loop.h"
#include "shaders/vk_draw_digest.h"
#include "shaders/vk_fill_digest.h"
#include "shaders/vk_void_digest.h"
#include "vk_device_test.h"
#include "vk_module_release.h"

namespace {

typedef gfx_graphics_pipeline_desc D;

// The order of `stages` matters: the draw module lists 1 then 2, and the tests below expect file 0
// to be its vertex module and file 1 its fragment module.
gfx_shader_module_desc module_desc(const char* name, const std::array<uint8_t, 16>& digest, std::vector<uint8_t> stages)
{
	gfx_shader_module_desc desc;
	desc.name = name;
	desc.expected_mapping_digest = digest;
	desc.stages = std::move(stages);
	return desc;
}

gfx_shader_module_desc draw_desc() { return module_desc("vk_draw", k_vk_draw_mapping_digest, {1, 2}); }

// Only the primitive type and colour mask are set, so two descriptions from here differ in
// topology alone. The name gives just the default: callers also pass strips, lines and points.
gfx_graphics_pipeline_desc triangles(uint32_t primitive = gfx_prim_triangles)
{
	gfx_graphics_pipeline_desc d;
	d.set(D::f_primitive_type, primitive);
	d.set(D::f_color_mask, 0xF);
	return d;
}

// rgba8 colour (or the given format) and depth32f, one sample, +Y.
gfx_rendering_pipeline_info info_for(gfx_render_surface_format color = gfx_render_surface_format::rgba8)
{
	gfx_rendering_pipeline_info info;
	info.set_format(0, uint8_t(color));
	// The depth format shares one 16-bit value with the two flag bits above it, so it has to stay
	// below 0x100 to leave them alone.
	info.set_flags(uint16_t(uint32_t(gfx_render_surface_format::depth32f) | 0x100 | (1u << 9)));
	return info;
}

// Gives each test a device and a running thread pool, which queued builds need. The pool is a
// global, so the fixture makes one only if none exists and takes down only what it made.
class VkShaderModules : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// With no device from the base class there is no pool either, and TearDown then finds
		// `m_pool` null and skips its part.
		if (!device)
			return;
		if (!g_threadpool)
		{
			m_pool = new UTL_threadpool(2, 1, 1);
			g_threadpool = m_pool;
		}
	}

	void TearDown() override
	{
		if (m_pool)
		{
			// Queued jobs may still use the pool and the device, so the order here matters: drain
			// the pool, clear the global so that nobody can reach a dying pool, delete it, and
			// only then let the base class take the device down.
			EXPECT_TRUE(skv_test::frame_loop::wait_pool_idle());
			g_threadpool = nullptr;
			delete m_pool;
		}
		vk_device_test::TearDown();
	}

	// Polls until the predicate holds or 20 seconds have passed. The predicate is tested before
	// the clock, so a condition that is already true returns at once. The steady clock keeps
	// changes of the system time from shortening or stretching the limit.
	static bool wait_for(const std::function<bool()>& pred)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (!pred())
		{
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::yield();
		}
		return true;
	}

	// Set only when this fixture created the pool, so it doubles as the ownership flag for
	// TearDown.
	UTL_threadpool* m_pool = nullptr;
};

// Counts how often a continuation ran.
UTL_continuation counting(std::atomic<int>& count)
{
	// The counter is captured by reference and must outlive the continuation, so tests wait for
	// the count before it goes out of scope. It is atomic because a build can finish on a pool
	// thread while the test thread polls.
	return UTL_make_continuation(ctx_inline, [&count] { ++count; });
}

} // namespace

TEST_F(VkShaderModules, PipelineSetsBuildOncePerCompatibleRecordAndLogMisses)
{
	gfx_vk_shader_module module(device, draw_desc(), nullptr);
	// Declared after the module, so it is destroyed first, while the module is still alive. Keep
	// this order in every test.
	skv_test::released release_module{module};
	auto* shader = static_cast<gfx_vk_graphics_shader*>(module.build_shader({}, 0, true));
	ASSERT_NE(shader, nullptr);
	ASSERT_EQ(shader->get_type(), gfx_graphics_pipeline);
	gfx_vk_graphics_pipeline_set* set = shader->get_mappings()[0].pipeline_set;
	ASSERT_NE(set, nullptr);
	// Only the address serves as the owner key; the value 0 plays no part.
	const int owner = 0;

	// Without a group the pipelines are ready when the call returns, which is why the next line
	// can look one up without waiting.
	set->build_pipelines(&owner, {triangles()}, {info_for()}, nullptr);
	EXPECT_NE(set->get_pipeline(triangles(), info_for()), VK_NULL_HANDLE);
	EXPECT_EQ(set->get_pipeline_count(&owner), 1u);
	EXPECT_EQ(set->get_pipeline_count(nullptr), 1u);
	EXPECT_TRUE(set->has_owner(&owner));
	EXPECT_FALSE(set->has_owner(&module));

	// A bridged format draws with the plain format's record and pipeline; a build for it, or
	// for a strip where topology is dynamic, finds everything there and never touches the group.
	auto group = UTL_continuation_group::create();
	std::vector<gfx_graphics_pipeline_desc> again{triangles()};
	// Without dynamic topology a strip would need a pipeline of its own, and the unchanged counts
	// below would not hold.
	if (device->m_extended_dynamic_state)
		again.push_back(triangles(gfx_prim_triangle_strip));
	set->build_pipelines(&owner, again, {info_for(gfx_render_surface_format::bridge_rgba)}, group.get());
	// The one reference is the test's own. A queued build would have to hold another, so 1 shows
	// that no work was started.
	EXPECT_EQ(group->ref_count(), 1);
	EXPECT_EQ(set->get_rp_count(nullptr), 1u);
	EXPECT_EQ(set->get_pipeline_count(nullptr), 1u);
	EXPECT_EQ(set->get_pipeline(triangles(), info_for(gfx_render_surface_format::bridge_rgba)),
		set->get_pipeline(triangles(), info_for()));
	if (device->m_extended_dynamic_state)
	{
		EXPECT_EQ(set->get_pipeline(triangles(gfx_prim_triangle_strip), info_for()),
			set->get_pipeline(triangles(), info_for()));
	}

	// A depth-only pass is a record of its own; its pipeline clamps depth.
	gfx_rendering_pipeline_info depth_only = info_for(gfx_render_surface_format::none);
	// A null owner adds the record to the totals but to nobody's share: afterwards the set has 2
	// records and `owner` still has 1. With a group given, the build may finish later, hence the
	// wait below.
	set->build_pipelines(nullptr, {triangles()}, {depth_only}, group.get());
	// Gives up the test's reference, so the group lives on only through the work that still holds
	// it.
	group.reset();
	ASSERT_TRUE(wait_for([&] { return set->get_pipeline_count(nullptr) == 2; }));
	EXPECT_EQ(set->get_rp_count(nullptr), 2u);
	EXPECT_EQ(set->get_rp_count(&owner), 1u);
	EXPECT_EQ(shader->get_pipeline_count(nullptr), 2u);
	EXPECT_EQ(module.get_pipeline_count(&owner), 1u);

	skv_test::log_capture log;
	// Points belong to another topology class than triangles, so even dynamic topology can't let
	// them share the pipeline as the strip does. The miss returns a null handle and lists the one
	// pipeline of this record.
	EXPECT_EQ(set->get_pipeline(triangles(gfx_prim_points), info_for()), VK_NULL_HANDLE);
	EXPECT_EQ(log.count("Here's what we DO have:"), 1);
	EXPECT_EQ(log.count("Affected shader: vk_draw"), 1);
	EXPECT_EQ(log.count("   primitive_type: triangles"), 1) << log.text();
	gfx_rendering_pipeline_info other = info_for(gfx_render_surface_format::rgba16f);
	// This time no record fits the colour format at all, unlike the miss above, where only the
	// pipeline was lacking.
	EXPECT_EQ(set->get_pipeline(triangles(), other), VK_NULL_HANDLE);
	EXPECT_EQ(log.count("The requested pipeline is: "), 1);
	// The capture keeps the text of both lookups, so 2 is the total over the two misses.
	EXPECT_EQ(log.count("Cull enable last set by:"), 2);
}

TEST_F(VkShaderModules, ShaderObjectsAreKeyedByMappingAndValues)
{
	gfx_vk_shader_module module(device, draw_desc(), nullptr);
	skv_test::released release_module{module};
	skv_test::log_capture log;
	// A plain lookup doesn't build: it returns null and logs the miss. The same lookup succeeds
	// further down, once the shader exists.
	EXPECT_EQ(module.get_shader({}, nullptr), nullptr);
	EXPECT_EQ(log.count("Missing shader for vk_draw"), 1);

	// Two threads building one shader keep one.
	gfx_vk_shader* built[2] = {};
	// Each thread writes its own array slot, and the join comes before either is read, so the
	// array needs no lock. The race under test is the one inside the module.
	std::thread other([&] { built[1] = module.build_shader({}, 0, true); });
	built[0] = module.build_shader({}, 0, true);
	other.join();
	EXPECT_EQ(built[0], built[1]);
	EXPECT_EQ(module.get_shader_count(), 1u);
	EXPECT_EQ(module.get_shader({}, nullptr), built[0]);

	// Other values of one mapping are another shader; the other mapping too.
	gfx_shader_specialization_info values;
	values.spec_constants = {7};
	gfx_vk_shader* seven = module.build_shader(values, 0, true);
	EXPECT_NE(seven, built[0]);
	gfx_vk_shader* plain = module.build_shader({}, 0, false);
	EXPECT_NE(plain, built[0]);
	// The three are: no constants with `true`, constant 7 with `true`, and no constants with
	// `false`.
	EXPECT_EQ(module.get_shader_count(), 3u);

	// One SPIR-V module per file, made once.
	auto* graphics = static_cast<gfx_vk_graphics_shader*>(plain);
	EXPECT_EQ(graphics->get_mappings()[0].vertex_module, module.load_shader_module(0));
	EXPECT_EQ(graphics->get_mappings()[0].fragment_module, module.load_shader_module(1));
	EXPECT_EQ(graphics->get_mappings()[0].vertex_format, 0x403u);
	EXPECT_EQ(graphics->get_vertex_format_id(gfx_vertex_layout(0x403)), 0);
	// 0x3 is 0x403 without the 0x400 bit, and still doesn't match: a format has to be equal, not
	// merely contained. The failed lookup gives -1 and logs the formats on offer.
	EXPECT_EQ(graphics->get_vertex_format_id(gfx_vertex_layout(0x3)), -1);
	EXPECT_EQ(log.count("I do have: "), 1);
	// A SPIR-V module starts with this magic number, so the check also shows that the words were
	// read in the host's byte order.
	EXPECT_EQ(module.read_spirv(0)[0], 0x07230203u);
}

// Checks the lookup order on a hand-made shader. Format 0 accepts any layout, but an exact match
// wins even when it comes later in the list.
TEST_F(VkShaderModules, AnyLayoutVariantTakesEveryFormat)
{
	gfx_vk_shader_module module(device, draw_desc(), nullptr);
	skv_test::released release_module{module};
	std::vector<gfx_vk_graphics_shader_mapping> mappings(3);
	mappings[0].vertex_format = 0x43;
	mappings[1].vertex_format = 0;
	mappings[2].vertex_format = 0x3;
	for (size_t i = 0; i < mappings.size(); ++i)
		mappings[i].vertex_module = reinterpret_cast<VkShaderModule>(uintptr_t(i + 1));
	gfx_vk_graphics_shader shader(&module, 0, std::move(mappings), {}, VK_NULL_HANDLE);
	// 0x3 skips the catch-all at index 1 and takes its exact match at index 2. 0x2 has no exact
	// match, so it falls back to index 1.
	EXPECT_EQ(shader.get_vertex_format_id(gfx_vertex_layout(0x3)), 2);
	EXPECT_EQ(shader.get_vertex_format_id(gfx_vertex_layout(0x2)), 1);
	EXPECT_EQ(shader.get_mapping_count(nullptr), 3u);
}

TEST_F(VkShaderModules, ComputeShaderTurnsThreadsIntoGroups)
{
	gfx_vk_shader_module module(device, module_desc("vk_fill", k_vk_fill_mapping_digest, {4}), nullptr);
	skv_test::released release_module{module};
	std::atomic<int> done{0};
	const int owner = 0;
	module.build_compute_pipelines(&owner, {}, counting(done));
	ASSERT_TRUE(wait_for([&] { return done == 1; }));
	// The pipeline build has already made this shader, so the call hands back the existing one.
	// The shader count of 1 at the end confirms it.
	auto* shader = static_cast<gfx_vk_compute_shader*>(module.build_shader({}, 0, false));
	ASSERT_EQ(shader->get_type(), gfx_compute_pipeline);
	EXPECT_NE(shader->get_pipeline(), VK_NULL_HANDLE);
	EXPECT_EQ(shader->m_local_size[0], 64u);
	EXPECT_EQ(shader->m_local_size[1], 1u);
	// The division rounds up: 256 threads at 64 per group fill exactly 4 groups, and one thread
	// more needs a fifth, or it would not run.
	EXPECT_EQ(GFX_vk_group_count(256, shader->m_local_size[0]), 4u);
	EXPECT_EQ(GFX_vk_group_count(257, shader->m_local_size[0]), 5u);
	EXPECT_EQ(module.get_pipeline_count(nullptr), 1u);
	EXPECT_EQ(module.get_shader_count(), 1u);
}

namespace {

// A module whose pipeline sets only record: each build keeps one reference of its group until
// the test lets it go.
class recording_module : public gfx_vk_shader_module
{
public:
	using gfx_vk_shader_module::gfx_vk_shader_module;

	// `group` is a raw pointer kept valid by the reference the recorder took. The test has to
	// release that reference exactly once per build, after which the pointer may dangle.
	struct build
	{
		gfx_vk_graphics_shader* shader;
		std::vector<gfx_rendering_pipeline_info> infos;
		UTL_continuation_group* group;
	};

	void build_shader_pipelines(gfx_vk_graphics_shader* shader, const void*,
		const std::vector<gfx_graphics_pipeline_desc>&, const std::vector<gfx_rendering_pipeline_info>& infos,
		UTL_continuation_group* group) override
	{
		// The reference is taken before the entry is published, so a test that sees the new count
		// can rely on the group still being there. Holding it keeps the group from completing when
		// this call returns.
		group->add_ref();
		std::lock_guard<std::mutex> lock(m_mutex);
		m_builds.push_back({shader, infos, group});
	}

	size_t count()
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_builds.size();
	}
	// Returns a copy, because another thread may append and move the vector's storage as soon as
	// the lock is gone.
	build at(size_t i)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_builds.at(i);
	}

private:
	// Guards `m_builds`, which pool threads append to while the test thread polls `count()`.
	std::mutex m_mutex;
	std::vector<build> m_builds;
};

// One triangle pipeline for each given info; an empty list makes a request with nothing to build.
gfx_shader_pipeline_desc request(std::vector<gfx_rendering_pipeline_info> infos)
{
	gfx_shader_pipeline_desc desc;
	desc.pipelines = {triangles()};
	desc.rendering_infos.assign(infos.begin(), infos.end());
	return desc;
}

} // namespace

TEST_F(VkShaderModules, BuildsOfOneModuleRunOneAfterTheOther)
{
	recording_module module(device, draw_desc(), nullptr);
	skv_test::released release_module{module};
	std::atomic<int> first{0}, second{0};
	gfx_shader_pipeline_desc a = request({info_for()});
	gfx_shader_pipeline_desc b = request({info_for(gfx_render_surface_format::rgba16f)});
	module.build_pipelines(a, counting(first));
	module.build_pipelines(b, counting(second));
	ASSERT_TRUE(wait_for([&] { return module.count() == 1; }));
	// The count of 1 alone could just mean that the second build is late. Once the pool is idle
	// nothing is left that could still start it, so it must be waiting for the first group.
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	EXPECT_EQ(module.count(), 1u) << "the second build waits for the first's group";
	EXPECT_EQ(first, 0);

	// This drops the last reference to the first group. Its continuation runs before the second
	// build starts, so `first` is already 1 when the count reaches 2.
	module.at(0).group->release_ref();
	ASSERT_TRUE(wait_for([&] { return module.count() == 2; }));
	EXPECT_EQ(first, 1);
	EXPECT_EQ(second, 0);
	module.at(1).group->release_ref();
	ASSERT_TRUE(wait_for([&] { return second == 1; }));
	// The infos identify the request: the second build is `b`, so the builds kept the order in
	// which they were asked for.
	EXPECT_EQ(module.at(1).infos, std::vector<gfx_rendering_pipeline_info>{info_for(gfx_render_surface_format::rgba16f)});
}

TEST_F(VkShaderModules, InfosPickTheTransformBlockVariant)
{
	recording_module module(device, draw_desc(), nullptr);
	skv_test::released release_module{module};
	// Both variants are built beforehand so that their pointers are known and can be compared with
	// the one each request picks.
	gfx_vk_shader* fat = module.build_shader({}, 0, true);
	gfx_vk_shader* plain = module.build_shader({}, 0, false);
	// The rows below overwrite these device settings, so the old values are kept for restoring.
	const bool viewport_arrays = device->m_viewport_arrays;
	const bool layer_arrays = device->m_layer_arrays;

	struct row
	{
		bool viewport_arrays;
		gfx_vk_shader* expected;
	} rows[] = {{true, fat}, {false, plain}};
	for (const row& r : rows)
	{
		device->m_viewport_arrays = device->m_layer_arrays = r.viewport_arrays;
		// Builds add up over the rows, so each row finds its own at index `before`: 0 for the
		// first row, 1 for the second.
		const size_t before = module.count();
		std::atomic<int> done{0};
		// Two infos that need the same variant have to arrive as one build holding both, not as
		// one build each.
		gfx_shader_pipeline_desc desc = request({info_for(), info_for(gfx_render_surface_format::rgba16f)});
		module.build_pipelines(desc, counting(done));
		ASSERT_TRUE(wait_for([&] { return module.count() == before + 1; }));
		ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
		EXPECT_EQ(module.count(), before + 1) << "one variant only";
		EXPECT_EQ(module.at(before).shader, r.expected);
		EXPECT_EQ(module.at(before).infos.size(), 2u);
		// The request can't finish while the recorded reference is held. `done` dies with this
		// loop pass, so its continuation must have run before the pass ends.
		module.at(before).group->release_ref();
		ASSERT_TRUE(wait_for([&] { return done == 1; }));
	}
	device->m_viewport_arrays = viewport_arrays;
	device->m_layer_arrays = layer_arrays;

	// Nothing to build for: done at once, no shader asked for.
	recording_module empty(device, draw_desc(), nullptr);
	skv_test::released release_empty{empty};
	std::atomic<int> done{0};
	gfx_shader_pipeline_desc none = request({});
	empty.build_pipelines(none, counting(done));
	ASSERT_TRUE(wait_for([&] { return done == 1; }));
	EXPECT_EQ(empty.count(), 0u);
	EXPECT_EQ(empty.get_shader_count(), 0u);
}

TEST_F(VkShaderModules, RealBuildOfATestShader)
{
	gfx_vk_shader_module module(device, draw_desc(), nullptr);
	skv_test::released release_module{module};
	std::atomic<int> done{0};
	const int owner = 0;
	gfx_shader_pipeline_desc desc = request({info_for()});
	// Lines are another topology class than triangles, so two descriptions with one info give two
	// pipelines, with or without dynamic topology.
	desc.pipelines.push_back(triangles(gfx_prim_lines));
	desc.owner = &owner;
	module.build_pipelines(desc, counting(done));
	ASSERT_TRUE(wait_for([&] { return done == 1; }));
	EXPECT_EQ(module.get_pipeline_count(&owner), 2u);
	// The request built the variant its info asked for; asking again finds it.
	EXPECT_EQ(module.get_shader_count(), 1u);
	// The variant is chosen by the same rule as in the request. With a fixed `true` or `false` the
	// call could build a second shader on some devices, and the count would become 2.
	auto* shader = static_cast<gfx_vk_graphics_shader*>(
		module.build_shader({}, 0, gfx_render_pass::needs_fat_transform_ubo(device, info_for())));
	EXPECT_EQ(module.get_shader_count(), 1u);
	EXPECT_NE(shader->get_mappings()[0].pipeline_set->get_pipeline(triangles(gfx_prim_lines), info_for()),
		VK_NULL_HANDLE);
	EXPECT_EQ(*module.get_pipeline_stat(), 2.0f);
}

TEST_F(VkShaderModules, ComputeRequestWithoutAKernelIsFatal)
{
	// The threadsafe style runs the test anew in a child process instead of only forking, which
	// matters because pool and driver threads are already running.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_vk_shader_module module(device, module_desc("vk_void", k_vk_void_mapping_digest, {4}), nullptr);
	skv_test::released release_module{module};
	UTL_continuation none;
	// The death message is matched against the child's stderr, so alerts have to be sent there
	// first.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			module.run_compute_request(nullptr, {}, none);
		},
		"Shader must not be nullptr!");
}

// Each death statement runs in its own child process. Turning off `m_depth_clamp` in the last one
// therefore leaves the parent's device as it was, and nothing needs restoring.
TEST_F(VkShaderModules, PipelineFormatAndClampChecksNameTheirConditions)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_vk_shader_module module(device, draw_desc(), nullptr);
	skv_test::released release_module{module};
	auto* shader = static_cast<gfx_vk_graphics_shader*>(module.build_shader({}, 0, true));
	ASSERT_NE(shader, nullptr);
	gfx_vk_graphics_pipeline_set* set = shader->get_mappings()[0].pipeline_set;
	// Colour formats the table says cannot be rendered to, and renderable ones that cannot blend.
	gfx_render_surface_format unrenderable = gfx_render_surface_format::none;
	// For both variables `none` means not found yet, so the loop keeps the first matching row of
	// each kind.
	gfx_render_surface_format unblendable = gfx_render_surface_format::none;
	for (const gfx_vk_texture_format_info& row : k_gfx_vk_format_table)
	{
		const gfx_render_surface_format format = row.format;
		// The format found goes into a colour slot, so depth and stencil rows would test the wrong
		// thing.
		if (GFX_vk_is_depth_or_stencil_format(format))
			continue;
		const uint32_t caps = row.capabilities;
		if (caps & gfx_texcap_sampling && !(caps & gfx_texcap_render_target) && unrenderable == gfx_render_surface_format::none)
			unrenderable = format;
		if (caps & gfx_texcap_render_target && !(caps & gfx_texcap_blending) && unblendable == gfx_render_surface_format::none)
			unblendable = format;
	}
	ASSERT_NE(unrenderable, gfx_render_surface_format::none);
	// The null group makes the build run within the call, so the failed check ends the child
	// inside this statement. The pattern asks for the readable message and, after it, the text of
	// the failed condition.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			set->build_pipelines(nullptr, {triangles()}, {info_for(unrenderable)}, nullptr);
		},
		"is used as render target, but doesn't support render target usage.*"
		"format\\.capabilities & gfx_texture_capability::render_target");
	// A table may have no renderable format that can't blend, so this part is optional, unlike the
	// one above.
	if (unblendable != gfx_render_surface_format::none)
	{
		gfx_graphics_pipeline_desc blended = triangles();
		// Blending is off in the default description used above; the check for it needs a pipeline
		// that asks for it.
		blended.set(D::f_blend_mode, 1);
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				set->build_pipelines(nullptr, {blended}, {info_for(unblendable)}, nullptr);
			},
			"used as a blended color attachment but doesn't support blending capability.*"
			"format\\.capabilities & gfx_texture_capability::blending");
	}
	// A depth-only pass clamps depth, which the device must offer.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			device->m_depth_clamp = false;
			set->build_pipelines(nullptr, {triangles()}, {info_for(gfx_render_surface_format::none)}, nullptr);
		},
		"Depth clamp enabled but device doesn't support depth clamping.*m_device->has_depth_clamp\\(\\)");
}

TEST_F(VkShaderModules, AShaderSetWithoutAVertexShaderIsFatal)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_vk_shader_module module(device, draw_desc(), nullptr);
	skv_test::released release_module{module};
	// Every mapping is overwritten, so it doesn't matter which one the build picks. 0xFFFFFFFF is
	// the 4294967295U in the expected condition. The damage stays in the child process.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			for (gfx_shader_module::gfx_shader_mapping_set& set : module.m_mapping_sets)
				for (gfx_shader_module::gfx_shader_mapping& mapping : set.mappings)
					mapping.vertex_or_compute_index = 0xFFFFFFFFu;
			module.build_shader({}, 0, true);
		},
		"Requested ID for an invalid shader!.*set\\.graphics_primitive\\.vertex_index != \\(4294967295U\\)");
}

TEST_F(VkShaderModules, CacheFileCarriesTheModulesIdentity)
{
	skv_test::temp_dir dir;
	const bool keep = device->m_keep_shader_cache;

	// Started with "--no_shader_cache": no cache, nothing written.
	device->m_keep_shader_cache = false;
	{
		gfx_vk_shader_module module(device, draw_desc(), nullptr);
		skv_test::released release_module{module};
		EXPECT_EQ(module.get_pipeline_cache(), VK_NULL_HANDLE);
		// The path is passed with its trailing slash, and the module's name plus `.pipeline` makes
		// the file inside it.
		module.write_shader_cache(dir.path() + "/");
		EXPECT_EQ(access((dir / "vk_draw.pipeline").c_str(), F_OK), -1);
	}
	// The cache folder is named by the device's fingerprint.
	EXPECT_FALSE(device->get_shader_cache_fingerprint().empty());

	device->m_keep_shader_cache = true;
	{
		gfx_vk_shader_module module(device, draw_desc(), nullptr);
		skv_test::released release_module{module};
		ASSERT_NE(module.get_pipeline_cache(), VK_NULL_HANDLE);
		auto* shader = static_cast<gfx_vk_graphics_shader*>(module.build_shader({}, 0, false));
		// Puts a pipeline into the cache before it is written out.
		shader->get_mappings()[0].pipeline_set->build_pipelines(nullptr, {triangles()}, {info_for()}, nullptr);
		module.write_shader_cache(dir.path() + "/");

		// The same identity is put together by hand from the module's name, its two digests and
		// the device's properties, to check that the file loads under it.
		gfx_vk_pipeline_cache_identity id;
		id.module_name = "vk_draw";
		id.archive_digest = module.m_archive_digest;
		id.mapping_digest = module.m_mapping_digest;
		vkGetPhysicalDeviceProperties(device->get_vk_physical_device()->get_device(), &id.props);
		EXPECT_FALSE(GFX_vk_load_pipeline_cache_file(dir / "vk_draw.pipeline", id).empty());
		// One flipped bit in the mapping digest is enough: the file on disk is unchanged, yet
		// loading it now returns nothing.
		id.mapping_digest[0] ^= 1;
		EXPECT_TRUE(GFX_vk_load_pipeline_cache_file(dir / "vk_draw.pipeline", id).empty());
	}
	device->m_keep_shader_cache = keep;
}
