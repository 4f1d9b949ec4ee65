// The texture manager on the fake device: shared identities, slots, releases, the misuse alerts,
// built-ins, failure flags, threads, and the developer listings.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_command.h"
#include "core/gfx/reno.h"
#include "core/OGL/OGL_lines.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/gfx/gfx_texture.h"
#include "core/ui/wins.h"
#include "kit/death.h"
#include "tman_fixture.h"

namespace {

using namespace tex_test;
using F = gfx_render_surface_format;

// Shows who deletes an evaluator: the destructor bumps a counter that belongs to the test, so the
// count can still be read once the object is gone. Tests pass it as a bare new, so the manager has
// to take ownership on every path tried here.
class counting_evaluator : public TEX_evaluator
{
public:
	explicit counting_evaluator(int& destroyed) : m_destroyed(destroyed) {}
	~counting_evaluator() override { ++m_destroyed; }
	void adjust_load(std::string&, float&) override {}
	void attach(TEX_obj*) override {}

private:
	// Held by reference, so the test's counter must outlive the evaluator, including one kept by a
	// texture until its last release.
	int& m_destroyed;
};

// Same fixture under a suite name ending in DeathTest; googletest runs such suites before the
// others.
typedef Tman TmanDeathTest;

TEST_F(Tman, RequestsShareOneObjectPerPathOffsetAndMaterialBit)
{
	const std::string path = write_png("a.png");
	TEX_obj* first = load(path, 2 | tex_filter_clamp_u);
	ASSERT_NE(first, nullptr);
	// The fixed index holds because the fixture's TearDown checks that every earlier test left the
	// table empty.
	EXPECT_EQ(first->get_index(), 396);
	EXPECT_EQ(first->get_request_generation(), 1u);

	struct
	{
		const char* what;
		std::string path;
		tex_filter_type filter;
		unsigned long offset;
		// True when the request must return the first object, false when it must get an object and
		// slot of its own.
		bool shared;
	} cases[] = {
		{"same request", path, 2 | tex_filter_clamp_u, 0, true},
		{"normalised path", dir / "sub/../a.png", 2 | tex_filter_clamp_u, 0, true},
		{"other filter bits", path, 2 | tex_filter_clamp_v | tex_filter_pageable, 0, true},
		{"material bit", path, 2 | tex_filter_clamp_u | tex_filter_material, 0, false},
		{"offset", path, 2 | tex_filter_clamp_u, 16, false},
	};
	// Each case gives its reference back before the next, so every shared case sees a count of
	// exactly 2 and every separate one finds slot 397 free.
	for (const auto& c : cases)
	{
		TEX_obj* tex = load(c.path, c.filter, nullptr, c.offset);
		ASSERT_NE(tex, nullptr) << c.what;
		EXPECT_EQ(tex == first, c.shared) << c.what;
		if (c.shared)
		{
			EXPECT_EQ(first->get_ref_count(), 2) << c.what;
			EXPECT_EQ(first->get_request_generation(), 1u) << c.what;	// nothing was loaded again
			// The first request's bits stay.
			EXPECT_EQ(first->get_filter_type() & (tex_filter_clamp_u | tex_filter_clamp_v), tex_filter_clamp_u);
		}
		else
			EXPECT_EQ(tex->get_index(), 397) << c.what;
		// For a shared case this drops the count from 2 to 1; for a separate one it is the last
		// reference, so the object goes and frees 397.
		tex->release();
	}
	EXPECT_EQ(first->get_ref_count(), 1);

	// The last release forgets the identity: the next request makes a new object.
	first->release();
	EXPECT_FALSE(tman.tex_exists(396));
	TEX_obj* again = load(path);
	EXPECT_EQ(again->get_index(), 396);
	EXPECT_EQ(again->get_ref_count(), 1);
	again->release();
}

TEST_F(Tman, TheEvaluatorOfALaterRequestIsDestroyed)
{
	const std::string path = write_png("a.png");
	int destroyed = 0;
	TEX_obj* first = load(path, 2, new counting_evaluator(destroyed));
	TEX_obj* second = load(path, 2, new counting_evaluator(destroyed));
	EXPECT_EQ(first, second);
	// The second request found the existing object, so its own evaluator was deleted at once,
	// while the first one stays attached to the texture.
	EXPECT_EQ(destroyed, 1);
	EXPECT_EQ(first->get_evaluator() != nullptr, true);
	second->release();
	first->release();
	// The last release deletes the texture together with the evaluator it kept, which takes the
	// count from 1 to 2.
	EXPECT_EQ(destroyed, 2);
	// An empty path gives nothing and does not keep the evaluator.
	EXPECT_EQ(tman.load_texture_obj(tex_fail_quiet, 2, 2, "", 1, new counting_evaluator(destroyed), 0, 0), nullptr);
	EXPECT_EQ(destroyed, 3);
}

TEST_F(Tman, DynamicSlotsStartAt396AndAreReused)
{
	TEX_obj* a = memory(2, 2);
	TEX_obj* b = memory(2, 2);
	EXPECT_EQ(a->get_index(), 396);
	EXPECT_EQ(b->get_index(), 397);
	EXPECT_EQ(tman.get_known_obj(396), a);
	a->release();
	EXPECT_EQ(tman.get_known_obj(396), nullptr);
	// The freed slot is taken again although 397 is still in use, so an index identifies a texture
	// only while a reference is held.
	TEX_obj* c = memory(2, 2);
	EXPECT_EQ(c->get_index(), 396);
	b->release();
	c->release();

	// Handles take over the loader's reference.
	{
		// The loader returns an object with a count of 1 and the handle adopts that reference
		// instead of adding one. Leaving the scope therefore takes the count to zero and empties
		// the slot.
		safe_handle<TEX_obj*> h = tman.load_texture_mem_obj_handle(2, pixels(16), 2, 2, 1, 0, "h", 0);
		EXPECT_EQ(h.get()->get_ref_count(), 1);
		EXPECT_EQ(h.get()->get_index(), 396);
	}
	EXPECT_FALSE(tman.tex_exists(396));
	// So do the path loaders': a second request shares the object, with a reference of its own.
	const std::string path = write_png("h.png");
	{
		safe_handle<TEX_obj*> h = tman.load_texture_obj_handle(tex_fail_quiet, 2, 2, path, 1, nullptr, 0, 0);
		ASSERT_TRUE(h);
		EXPECT_EQ(h.get()->get_ref_count(), 1);
		tman_load_texture_request request;
		request.path = &path;
		request.filter = 2;
		// The request struct names the same path, so this handle holds a second reference to the
		// same object. Both go at the closing brace, and only then is slot 396 empty.
		safe_handle<TEX_obj*> again = tman.load_texture_obj_handle(request);
		EXPECT_EQ(again.get(), h.get());
		EXPECT_EQ(h.get()->get_ref_count(), 2);
	}
	EXPECT_FALSE(tman.tex_exists(396));
}

TEST_F(Tman, ManualSlotsTakeCallerIndicesAndRefuseTakenOnes)
{
	const std::string path = write_png("m.png");
	// An empty path fails without claiming the slot: the load into 5 two lines further on still
	// succeeds.
	EXPECT_FALSE(tman.load_texture(tex_fail_quiet, 5, 2, 0, "", 0));
	EXPECT_FALSE(tman.load_texture_idx(tex_fail_quiet, 5, 2, 0, "", 1, 0));
	ASSERT_TRUE(tman.load_texture(tex_fail_quiet, 5, 2, 0, path, 0));
	TEX_obj* first = tman.get_known_obj(5);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->get_path(), path);

	// A taken slot is refused and the new pixels are freed (the leak check would see them).
	EXPECT_FALSE(tman.load_texture_idx(tex_fail_quiet, 5, 2, 0, path, 1, 0));
	// The memory loader owns the pixels from the moment of the call, even when it refuses them;
	// the caller must not free them again. Zero reports the refusal.
	EXPECT_EQ(tman.load_texture_mem_idx(5, 2, pixels(16), 2, 2, 1, 0, "other", 0), 0);
	EXPECT_EQ(tman.get_known_obj(5), first);
	EXPECT_TRUE(logged("E/TEX"));

	EXPECT_NE(tman.load_texture_mem_idx(6, 2, pixels(16), 2, 2, 1, 0, "six", 0), 0);
	EXPECT_EQ(tman.get_path(6), "six");

	// Index 396 is still a manual reference.
	ASSERT_TRUE(tman.load_texture(tex_fail_quiet, 396, 2, 0, path, 0));
	// Slot 396 may be filled by a manual load but not emptied by unload_texture, which raises an
	// alert from 396 upwards, so the reference is released through the object.
	tman.get_known_obj(396)->release();

	tman.unload_texture(395);  // empty: nothing happens
	tman.unload_texture(5);
	tman.unload_texture(6);
	EXPECT_FALSE(tman.tex_exists(5));
	EXPECT_FALSE(tman.tex_exists(6));
}

// Each alert names the manager's own place, core/TEX/tman, as its source.
TEST_F(TmanDeathTest, MisusesEndTheProgram)
{
	// The threadsafe style starts the test binary afresh for each death check instead of going on
	// from a fork, which matters when other threads may be running. What the statement does to the
	// manager stays in the child.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// 397 is the first index refused as a manual reference; the test above loads into 396
	// successfully. Alerts are sent to stderr because EXPECT_DEATH matches its pattern against
	// that stream only.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			tman.load_texture(tex_fail_quiet, 397, 2, 0, "x.png", 0);
		},
		"Trying to bind too low or high a manual_ref!.*x.png.*value:.*397.*MACIBM_alert: core/TEX/tman:[0-9]+\n");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			tman.load_texture(tex_fail_quiet, -1, 2, 0, "x.png", 0);
		},
		"manual_ref!.*-1");
	// The slot is empty here, yet the call still ends the program: the index is judged before the
	// slot's content. Unloading the empty slot 395 does nothing.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			tman.unload_texture(396);
		},
		"dynamic textures should be released, not unloaded.*\\(empty slot\\).*396.000000.*MACIBM_alert: core/TEX/tman:[0-9]+\n");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			tman.bind_ref(12, 0);
		},
		"Null texture - how\\?.*ref=    12.*MACIBM_alert: core/TEX/tman:[0-9]+\n");
}

TEST_F(Tman, QueriesByIndex)
{
	TEX_obj* tex = memory(8, 4, 2 | tex_filter_keep_size);
	const int i = tex->get_index();
	EXPECT_EQ(tman.tex_dx_tot(i), 8.0f);
	EXPECT_EQ(tman.tex_dy_tot(i), 4.0f);
	EXPECT_EQ(tman.tex_dx_vis(i), 8.0f);
	EXPECT_EQ(tman.tex_dy_vis(i), 4.0f);
	EXPECT_EQ(tman.tex_dz_tot(i), 1);
	// 8 x 4 texels of 4 bytes make 128 bytes; keep_size is set so that the dimensions stay as
	// given.
	EXPECT_EQ(tman.tex_vram(i), 128);
	EXPECT_EQ(tman.tex_mode(i), F::rgba8);
	EXPECT_TRUE(tman.has_alpha(i));
	EXPECT_TRUE(tman.tex_loaded(i));
	EXPECT_FALSE(tman.tex_err(i));
	// The total counts 4 bytes for each window pixel on top of the textures. The cast makes the
	// multiplication 64-bit before it can overflow an int.
	EXPECT_EQ(tman.tot_vram(), 4 * int64_t(wins.win_width) * wins.win_height + 128);
	// A negative index, an empty manual slot, the next free dynamic slot and an index far too high
	// all give neutral answers instead of an alert, so callers may query without checking first.
	for (int missing : {-1, 5, i + 1, 100000})
	{
		EXPECT_EQ(tman.tex_dx_tot(missing), 0.0f);
		EXPECT_EQ(tman.tex_vram(missing), 0);
		EXPECT_EQ(tman.tex_mode(missing), F::none);
		EXPECT_FALSE(tman.has_alpha(missing));
		EXPECT_FALSE(tman.tex_exists(missing));
		EXPECT_EQ(tman.get_path(missing), "");
	}
	tex->release();

	// The answer does not follow from the number of channels: rgba32f reports no alpha while rgba8
	// does.
	for (auto [format, alpha] : std::vector<std::pair<F, bool>>{{F::rgba8, true}, {F::srgba_bc3, true},
			 {F::alpha8, true}, {F::rgba32f, false}, {F::rgb8, false}, {F(66), true}, {F(71), true}, {F(68), false}})
		EXPECT_EQ(tman_class::format_has_alpha(format), alpha) << int(format);
}

TEST_F(Tman, AFailedLoadIsAnErrorOnlyOnceSwappedIn)
{
	// Built directly with index -1, so it takes no slot in the table and needs no release.
	TEX_obj unloaded(-1, dir / "missing.png", 0, 1, 2, tex_fail_quiet, 0, nullptr, 0, false);
	EXPECT_FALSE(tman_class::load_failed(&unloaded));  // no GPU memory yet, but nothing was swapped in
	unloaded.load_now_sync();
	EXPECT_TRUE(tman_class::load_failed(&unloaded));

	TEX_obj* missing = load(dir / "missing.png");
	EXPECT_TRUE(tman.tex_err(missing->get_index()));
	// Loaded means that the attempt has finished, not that it worked: a missing file is both
	// loaded and in error.
	EXPECT_TRUE(tman.tex_loaded(missing->get_index()));
	missing->release();
}

TEST_F(Tman, FailureFlagsAreStickyAndMutedForEver)
{
	// A separate manager, because muting cannot be undone and would silence the shared one for
	// later tests. It is held by pointer so that it can be destroyed before the process-wide flag
	// is put right at the end.
	auto m_owner = std::make_unique<tman_class>();
	tman_class& m = *m_owner;
	struct family
	{
		int (tman_class::*got)();
		bool (tman_class::*has)() const;
		int (tman_class::*reset)();
		int (tman_class::*mute)();
	} families[] = {
		{&tman_class::got_scene_load_fail, &tman_class::has_scene_load_fail, &tman_class::reset_scene_load_fail,
			&tman_class::mute_scene_load_fail},
		{&tman_class::got_plane_load_fail, &tman_class::has_plane_load_fail, &tman_class::reset_plane_load_fail,
			&tman_class::mute_plane_load_fail},
		{&tman_class::got_instl_load_fail, &tman_class::has_instl_load_fail, &tman_class::reset_instl_load_fail,
			&tman_class::mute_instl_load_fail},
	};
	// Every family runs through the same steps on one manager, so a flag shared between two
	// families by mistake would fail the first check of the later one.
	for (const family& f : families)
	{
		EXPECT_FALSE((m.*f.has)());
		// Despite its name, got sets the flag, and it returns the value from before: 0 the first
		// time, 1 the second. The has query only reads.
		EXPECT_EQ((m.*f.got)(), 0);
		EXPECT_EQ((m.*f.got)(), 1);
		EXPECT_TRUE((m.*f.has)());
		// Reset also returns the old value, so 1 followed by 0 shows that the first call cleared
		// the flag.
		EXPECT_EQ((m.*f.reset)(), 1);
		EXPECT_EQ((m.*f.reset)(), 0);
		EXPECT_FALSE((m.*f.has)());
		(m.*f.got)();
		// Mute returns whether it was muted already, not the failure flag, which was set one line
		// earlier. From here on has answers false, even after another reset and got.
		EXPECT_EQ((m.*f.mute)(), 0);
		EXPECT_EQ((m.*f.mute)(), 1);
		EXPECT_FALSE((m.*f.has)());
		(m.*f.reset)();
		(m.*f.got)();
		EXPECT_FALSE((m.*f.has)());
	}
	m_owner.reset();
	// Must come after the destruction, which sets the flag. Left true, it would turn every later
	// release in this process into a no-op.
	tman_is_dead = false;  // set for the whole process by any manager's destruction
}

TEST_F(Tman, ScaleFollowsTheResolutionOption)
{
	const int saved = reno.tex_res;
	// Each level below 5 halves the scale, so level 0 gives 1/32 = 0.03125. Values outside 0 to 5
	// fall back to full scale.
	const std::pair<int, float> table[] = {
		{0, 0.03125f}, {1, 0.0625f}, {2, 0.125f}, {3, 0.25f}, {4, 0.5f}, {5, 1.0f}, {7, 1.0f}, {-1, 1.0f}};
	for (auto [level, scale] : table)
	{
		reno.tex_res = level;
		EXPECT_EQ(tman_class::scale_rat(), scale) << level;
	}
	// The option is global, so the old value is put back for the tests that follow.
	reno.tex_res = saved;
}

TEST_F(Tman, ReleasesDoNothingOnceTheManagerIsGone)
{
	TEX_obj* tex = new TEX_obj(-1, "x.png", 0, 1, 2, tex_fail_quiet, 0, nullptr, 0, false);
	tex->retain();
	{
		// Made only to be destroyed: the destructor of any manager marks the manager as dead,
		// although the shared one still exists.
		tman_class gone;
	}
	ASSERT_TRUE(tman_is_dead);
	tex->release();
	tex->release();
	// A new object starts at 1 and retain made it 2; neither release lowered it. Otherwise the
	// second would have deleted the object and this line would read freed memory.
	EXPECT_EQ(tex->get_ref_count(), 2);
	tman_is_dead = false;
	// Deleted directly, since the ignored releases left the count at 2 and the object has no slot.
	delete tex;
}

TEST_F(Tman, BuiltInsAndConsoleCommands)
{
	tman.TEX_init();
	TEX_obj* gray = tman.get_builtin(tman_blank_gray);
	ASSERT_NE(gray, nullptr);
	// The grey texture is the first that TEX_init creates, so it gets the first dynamic slot of
	// the empty table.
	EXPECT_EQ(gray->get_index(), 396);
	// The same image serves as the placeholder, so it has to live as long as anything may still
	// bind the placeholder.
	EXPECT_EQ(TEX_obj::get_placeholder(), gray->get_loaded_data().base_image.get());
	const std::vector<uint8_t> grey = {192, 192, 192, 255, 192, 192, 192, 255, 192, 192, 192, 255, 192, 192, 192, 255};
	EXPECT_EQ(uploaded(gray), grey);
	// Two bytes a texel in rg8, so these 8 bytes are four texels.
	const std::vector<uint8_t> mirror(8, 255);
	EXPECT_EQ(uploaded(tman.get_builtin(tman_mirror)), mirror);
	EXPECT_EQ(tman.get_builtin(tman_mirror)->get_loaded_data().format, F::rg8);
	const std::vector<uint8_t> dither = {0, 194, 48, 242, 12, 206, 206, 255, 129, 64, 178, 113, 141, 76, 190, 85, 32,
		226, 16, 210, 44, 238, 28, 222, 161, 97, 145, 80, 174, 109, 157, 93, 8, 202, 56, 250, 4, 198, 52, 246, 137, 72,
		186, 121, 133, 68, 182, 117, 40, 234, 24, 218, 36, 230, 20, 214, 170, 105, 153, 89, 165, 101, 149, 85};
	EXPECT_EQ(uploaded(tman.get_builtin(tman_dither_4x4)), dither);
	for (tman_builtin file : {tman_black, tman_black_opaque, tman_white, tman_checkerboard, tman_new_hud,
			 tman_black_arr})
	{
		TEX_obj* tex = tman.get_builtin(file);
		ASSERT_NE(tex, nullptr) << file;
		// Searching backwards from position 0 can match only at the start, so this is a prefix
		// test.
		EXPECT_EQ(tex->get_path().rfind("RESOURCE:", 0), 0u) << tex->get_path();
		EXPECT_FALSE(tman_class::load_failed(tex)) << tex->get_path();
	}
	EXPECT_EQ(uploaded(tman.get_builtin(tman_white))[0], 255);
	// The depth placeholder's framebuffer gets its storage through a provider committed at once.
	ASSERT_EQ(device.framebuffers_made.size(), 1u);
	const skv_test::fake_device::framebuffer_request& depth = device.framebuffers_made[0];
	EXPECT_EQ(depth.name, "depth placeholder");
	auto* provider = dynamic_cast<skv_test::fake_storage_provider*>(depth.provider.get());
	ASSERT_NE(provider, nullptr);
	EXPECT_EQ(provider->commits, 1);
	EXPECT_EQ(depth.desc.depth().texture_desc.layers, 2u);
	ASSERT_NE(tman.get_depth_placeholder(), nullptr);
	EXPECT_EQ(tman.get_depth_placeholder()->get_desc().format, gfx_render_surface_format::depth32f);
	// The line texture: its whole chain of 9 levels, the last two half-transparent white.
	TEX_obj* lines = tman.get_builtin(tman_lines);
	ASSERT_NE(lines, nullptr);
	EXPECT_EQ(lines->get_path(), "aa-lines");
	// The mipmapped bit is masked out on both sides, so the check holds whether or not the loader
	// sets it; every other bit must match.
	EXPECT_EQ(lines->get_filter_type() & ~tex_filter_mipmapped, 0x2002A02u & ~tex_filter_mipmapped);
	EXPECT_EQ(lines->get_loaded_data().width, 256);
	EXPECT_EQ(lines->get_loaded_data().height, 128);
	const std::vector<uint8_t> line_texels = uploaded(lines);
	EXPECT_EQ(line_texels.size(), OGL_lines_texture_pixels().size());
	ASSERT_GE(line_texels.size(), 12u);
	// The last two levels are 2 x 1 and 1 x 1, three texels of 4 bytes, which makes the 12 bytes
	// compared. The assertion before it keeps end() - 12 inside the vector.
	EXPECT_EQ(std::vector<uint8_t>(line_texels.end() - 12, line_texels.end()),
		(std::vector<uint8_t>{255, 255, 255, 128, 255, 255, 255, 128, 255, 255, 255, 128}));
	EXPECT_FALSE(tman.has_instl_load_fail());

	// The file built-ins are never paged, so a requeue finds nothing.
	auto run = [](const char* w1, const char* w2) {
		// Finds a registered console command by its two words, builds it, runs it for one frame
		// and returns what it printed. Each command has to be ready to retire after that single
		// frame.
		CLI_output_mem out;
		for (const command_info_t& c : CLI_command_list())
			if (c.words.size() == 2 && c.words[0] == w1 && c.words[1] == w2)
			{
				auto commands = c.factory->build(&out, c.words);
				for (auto& command : commands)
				{
					command->per_frame();
					EXPECT_TRUE(command->retire());
				}
				return out.str();
			}
		// Records the failure without leaving the function, since googletest's fatal assertions
		// cannot be used in a lambda that returns a value.
		ADD_FAILURE() << w1 << " " << w2 << " is not registered";
		return std::string();
	};
	EXPECT_EQ(run("tman", "requeue"), "Queued 0 textures\n");
	EXPECT_NE(run("tman", "dump").find("RESOURCE:white.png (1)\n"), std::string::npos);

	tman.TEX_cleanup();
	EXPECT_EQ(TEX_obj::get_placeholder(), nullptr);
	// The cleanup left the global placeholder null, so one is set again before the fixture's
	// TearDown runs.
	TEX_obj::init_texes(placeholder);
}

TEST_F(Tman, RequeueQueuesPageableFileTextures)
{
	const std::string path = write_png("p.png");
	TEX_obj* pageable = load(path);
	TEX_obj* full = load(write_png("f.png"), 2 | tex_filter_full_scale);
	TEX_obj* mem = memory(2, 2);
	// Only the first texture counts: the second has the full-scale bit and the third came from
	// memory, with no file to read again.
	EXPECT_EQ(tman.requeue_textures(), 1);
	// The generation rises when the reload is queued, before the pool has run.
	EXPECT_EQ(pageable->get_request_generation(), 2u);
	run_pool();
	pageable->release();
	full->release();
	mem->release();
}

// Printf-style sink for debug_audit that appends to the std::string passed as context. Text beyond
// 511 characters is cut, yet the returned length is that of the uncut text, as vsnprintf reports
// it.
int print_to(void* context, const char* format, ...)
{
	char line[512];
	va_list args;
	va_start(args, format);
	const int n = std::vsnprintf(line, sizeof line, format, args);
	va_end(args);
	*static_cast<std::string*>(context) += line;
	return n;
}

TEST_F(Tman, DumpListsLargestFirstWithASeparatorEvery16MB)
{
	std::string out;
	tman.debug_audit(print_to, &out);
	EXPECT_EQ(out, "");

	// 10, 8, 7.5 and 6.5 MB of rgba8 at full scale. The first separator leaves 2 MB over, which
	// counts towards the next one.
	const tex_filter_type full = 2 | tex_filter_full_scale | tex_filter_keep_size;
	// Loaded before the bigger one, so slot order differs from size order and the listing has to
	// sort.
	TEX_obj* small = memory(1024, 2048, full, "small");
	TEX_obj* big = memory(1280, 2048, full, "big");
	TEX_obj* third = memory(1024, 1920, full, "third");
	TEX_obj* fourth = memory(1024, 1664, full, "fourth");
	// The extra reference makes the count in brackets 2 for this entry alone, and is why it is
	// released twice below.
	small->retain();
	tman.debug_audit(print_to, &out);
	// 10 + 8 = 18 MB passes 16 and leaves 2; 2 + 7.5 + 6.5 = 16 then gives the second separator.
	// Starting again from zero would reach only 14 and print none.
	EXPECT_EQ(out, "10.00 (32)\tbig (1)\n8.00 (32)\tsmall (2)\n----------\n"
				   "7.50 (32)\tthird (1)\n6.50 (32)\tfourth (1)\n----------\n");
	small->release();
	small->release();
	big->release();
	third->release();
	fourth->release();
}

TEST_F(Tman, ReportRowsOfTexturesInGpuMemory)
{
	EXPECT_EQ(tman.make_perf_csv(), "Path,Scale,Format,Flags,Type,Distance,Size,MaxSize\n");
	TEX_obj* both = memory(2, 2, 2 | tex_filter_full_scale | tex_filter_double_scale, "both");
	TEX_obj* up = memory(2, 2, 2 | tex_filter_double_scale, "up");
	TEX_obj* failed = load(dir / "missing.png");
	// With both bits set, full scale wins and the row says MAX. The failed texture has a slot but
	// no GPU memory, so it gets no row. Each size is 2 x 2 x 4 = 16 bytes.
	EXPECT_EQ(tman.make_perf_csv(), "Path,Scale,Format,Flags,Type,Distance,Size,MaxSize\n"
									"\"both\",1,rgba8,MAX,No paging,,16,16\n"
									"\"up\",1,rgba8,UP,No paging,,16,16\n");
	gfx_object_handle<gfx_perf_report> report = tman_create_perf_report();
	EXPECT_EQ(report->get_name(), "Textures");
	EXPECT_EQ(report->get_extension(), "csv");
	both->release();
	up->release();
	failed->release();
}

}  // namespace
