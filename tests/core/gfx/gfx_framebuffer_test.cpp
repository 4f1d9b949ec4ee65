/*
 * Checks what is derived from a group of attachments, held either by a framebuffer object or by a
 * gfx_rendering_info: size, sample count, a packed pipeline value, a matching render pass
 * description and a text label. The packed value and the render pass description choose the sample
 * count differently, which the expected numbers show. Further tests cover the process-wide list of
 * attachments, the usage flags they get when made, and a command buffer that renders directly from
 * such an info.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_framebuffer_attachment.h"
#include "kit/death.h"
#include "kit/command_line.h"
#include "kit/gfx_fake.h"

using F = gfx_render_surface_format;

namespace {

// The defaults describe a 2D render target without sampler usage, so a test names only what it is
// about.
gfx_texture_desc desc(F format, int w, int h, uint32_t samples = 1, gfx_texture_usage usage = gfx_texusage_render_target,
	gfx_texture_type type = gfx_texture_type_2d)
{
	gfx_texture_desc d;
	d.type = type;
	d.format = format;
	d.usage = usage;
	d.width = w;
	d.height = h;
	d.samples = samples;
	return d;
}

struct attachments
{
	skv_test::fake_device device;
	// Holds a reference to each attachment, so the plain pointers from make() stay valid for the
	// life of the struct. Declared after device, the handles are released before it is destroyed.
	std::vector<gfx_object_handle<skv_test::fake_framebuffer_attachment>> made;

	skv_test::fake_framebuffer_attachment* make(const gfx_texture_desc& d, std::string_view name = "att")
	{
		// adopt takes over the reference the new object starts with instead of adding one.
		made.push_back(gfx_object_handle<skv_test::fake_framebuffer_attachment>::adopt(
			new skv_test::fake_framebuffer_attachment(&device, name, d)));
		return made.back().get();
	}
};

}  // namespace

TEST(GfxFramebuffer, QueriesOverAttachments)
{
	attachments a;
	skv_test::fake_attachment_framebuffer fb(&a.device);
	// With no attachments nothing limits the rect, so it has the largest size; the sample count is
	// 0 here, not 1.
	EXPECT_EQ(fb.get_rect(), (gfx_rect{0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}));
	EXPECT_EQ(fb.get_sample_count(), 0u);
	EXPECT_EQ(fb.get_depth_format(), F::none);

	fb.color[0] = a.make(desc(F::rgba8, 1920, 1080));
	fb.depth = a.make(desc(F::depth32f, 1024, 1024, 1, gfx_texusage_render_target | gfx_texusage_sampler));
	EXPECT_EQ(fb.get_rect(), (gfx_rect{0, 0, 1024, 1024}));
	EXPECT_EQ(fb.get_color_width(), 1920u);
	EXPECT_EQ(fb.get_color_height(), 1080u);
	EXPECT_EQ(fb.get_color_viewport(), (gfx_viewport{0, 0, 1920, 1080, 0.0f, 1.0f}));
	// Only the depth attachment has sampler usage, and that is enough.
	EXPECT_TRUE(fb.has_any_sampled_attachment());
	EXPECT_FALSE(fb.is_cube());
	fb.color[0] = a.make(desc(F::rgba8, 1024, 1024, 8));
	EXPECT_EQ(fb.get_sample_count(), 1u) << "the depth attachment decides, not the colour layer";

	// Without depth the first present colour layer decides.
	skv_test::fake_attachment_framebuffer layered(&a.device);
	// Slots 0 and 1 stay empty. The sample count comes from slot 2, the first one present, but the
	// cube layer in slot 3 makes the whole framebuffer a cube.
	layered.color[2] = a.make(desc(F::rgba16f, 64, 64, 4));
	layered.color[3] = a.make(desc(F::rgba16f, 64, 64, 1, gfx_texusage_render_target, gfx_texture_type_cube));
	EXPECT_EQ(layered.get_sample_count(), 4u);
	EXPECT_FALSE(layered.has_any_sampled_attachment());
	EXPECT_TRUE(layered.is_cube());
	// A cube array is a cube texture too, its depth attachment as much as a colour layer.
	skv_test::fake_attachment_framebuffer arrayed(&a.device);
	arrayed.color[0] = a.make(desc(F::rgba8, 64, 64));
	arrayed.depth = a.make(desc(F::depth32f, 64, 64, 1, gfx_texusage_render_target, gfx_texture_type_cube_array));
	EXPECT_TRUE(arrayed.is_cube());
}

TEST(GfxFramebuffer, ReverseZFormats)
{
	// The 32-bit float depth formats pass, with or without stencil. The row with none leaves the
	// depth attachment out altogether, and that fails too.
	const struct
	{
		F format;
		bool ok;
	} cases[] = {{F::depth32f, true}, {F::depth32f_stencil8, true}, {F::depth32f_x8, true},
		{F::depth24_stencil8, false}, {F::depth16, false}, {F::none, false}};
	for (const auto& c : cases)
	{
		attachments a;
		skv_test::fake_attachment_framebuffer fb(&a.device);
		if (c.format != F::none)
			fb.depth = a.make(desc(c.format, 8, 8));
		EXPECT_EQ(fb.get_reverse_z_ok(), c.ok) << gfx_render_surface_format_to_str(c.format);
	}
}

TEST(GfxFramebufferAttachment, Registry)
{
	skv_test::fake_device device;
	auto a = gfx_object_handle<skv_test::fake_framebuffer_attachment>::adopt(
		new skv_test::fake_framebuffer_attachment(&device, "a", desc(F::rgba8, 4, 4)));
	auto b = gfx_object_handle<skv_test::fake_framebuffer_attachment>::adopt(
		new skv_test::fake_framebuffer_attachment(&device, "b", desc(F::rgba8, 4, 4)));
	auto c = gfx_object_handle<skv_test::fake_framebuffer_attachment>::adopt(
		new skv_test::fake_framebuffer_attachment(&device, "c", desc(F::rgba8, 4, 4)));
	using list = std::vector<gfx_framebuffer_attachment*>;
	// The list is shared by the process and keeps creation order. The exact comparison needs that
	// no attachment from elsewhere is still alive.
	EXPECT_EQ(gfx_framebuffer_attachment::get_all_attachments(), (list{a.get(), b.get(), c.get()}));
	EXPECT_EQ(b->get_image_type(), gfx_image_type_framebuffer_attachment);

	// The handle held the last reference, so the object is deleted and leaves the list.
	b.reset();
	EXPECT_EQ(gfx_framebuffer_attachment::get_all_attachments(), (list{a.get(), c.get()}));
	// Unlisting one that is no longer listed changes nothing.
	EXPECT_TRUE(a->will_delete());
	EXPECT_TRUE(a->will_delete());
	// The first attachment is still alive in its handle; will_delete alone took it off the list.
	EXPECT_EQ(gfx_framebuffer_attachment::get_all_attachments(), (list{c.get()}));
	// One its owner destroys outright leaves the registry too.
	{
		skv_test::fake_framebuffer_attachment owned(&device, "owned", desc(F::rgba8, 4, 4));
	}
	EXPECT_EQ(gfx_framebuffer_attachment::get_all_attachments(), (list{c.get()}));
}

TEST(GfxFramebufferAttachment, CopySourceOnlyForFrameCapture)
{
	skv_test::fake_device device;
	device.formats.set_capabilities(F::rgba8, gfx_texcap_copy_source);
	skv_test::set_command_line({});
	auto plain = gfx_object_handle<skv_test::fake_framebuffer_attachment>::adopt(
		new skv_test::fake_framebuffer_attachment(&device, "plain", desc(F::rgba8, 4, 4)));
	EXPECT_EQ(plain->get_desc().usage, gfx_texusage_render_target);

	// The flag counts at the moment an attachment is made: with it, and a format that can be
	// copied, copy-source usage is added. The command line outlives the test, so it is emptied
	// again at the end.
	skv_test::set_command_line({"--gfx_frame_capture"});
	auto captured = gfx_object_handle<skv_test::fake_framebuffer_attachment>::adopt(
		new skv_test::fake_framebuffer_attachment(&device, "captured", desc(F::rgba8, 4, 4)));
	EXPECT_EQ(captured->get_desc().usage, gfx_texusage_render_target | gfx_texusage_copy_source);
	skv_test::set_command_line({});
}

TEST(GfxRenderingInfo, PipelineInfoBits)
{
	attachments a;
	auto* rgba8_x4 = a.make(desc(F::rgba8, 8, 8, 4));
	auto* rg16f_x8 = a.make(desc(F::rg16f, 8, 8, 8));
	auto* single = a.make(desc(F::r8, 8, 8, 0));
	auto* d24s8 = a.make(desc(F::depth24_stencil8, 8, 8));
	auto* d32f = a.make(desc(F::depth32f, 8, 8));
	auto* s8_x16 = a.make(desc(F::stencil8, 8, 8, 16));

	// The value packs 8 bits per colour slot from bit 0 (slot 5 starts at bit 40), the depth
	// format at bit 48, the stencil format at 52, +Y at 56, the sample count from 57 and the
	// read-only flags at 62 and 63. A count of 16 sets bit 61, just below them.
	const uint64_t y = 1ull << 56;
	auto samples = [](uint64_t n) { return n << 57; };
	struct row
	{
		const char* what;
		gfx_rendering_info info;
		uint64_t expected;
	};
	std::vector<row> rows;
	rows.push_back({"no attachments", {}, y | samples(1)});
	{
		gfx_rendering_info i;
		i.y_direction = -1;
		rows.push_back({"-Y", i, samples(1)});
	}
	{
		gfx_rendering_info i;
		i.color[0].image = single;
		rows.push_back({"sample count 0 counts as 1", i, 7 | y | samples(1)});
	}
	{
		gfx_rendering_info i;
		// The 8 samples here win over the 4 of slot 0. The empty slot 1 leaves bits 8 to 15 zero.
		i.color[2].image = rg16f_x8;
		i.color[0].image = rgba8_x4;
		rows.push_back({"largest sample count", i, 10 | (19ull << 16) | y | samples(8)});
	}
	{
		gfx_rendering_info i;
		i.color[5].image = rgba8_x4;
		rows.push_back({"empty slot 0 starts at 1", i, (10ull << 40) | y | samples(4)});
	}
	{
		gfx_rendering_info i;
		// One image supplies both fields: its format code 4 appears at bit 48 and again at bit 52.
		i.depth.image = d24s8;
		rows.push_back({"combined depth-stencil fills the stencil bits", i, (4ull << 48) | (4ull << 52) | y | samples(1)});
	}
	{
		gfx_rendering_info i;
		i.depth.image = d32f;
		// The 16 samples of the stencil image win over the single one of depth.
		i.stencil.image = s8_x16;
		rows.push_back({"separate stencil", i, (3ull << 48) | (6ull << 52) | y | samples(16)});
	}
	{
		gfx_rendering_info i;
		i.depth.image = d32f;
		i.depth_read_only = true;
		// Counted even though there is no stencil image.
		i.stencil_read_only = true;
		rows.push_back({"read-only bits", i, (3ull << 48) | y | samples(1) | (1ull << 62) | (1ull << 63)});
	}
	for (const row& r : rows)
		EXPECT_EQ(uint64_t(r.info.get_rendering_pipeline_info()), r.expected) << r.what;
}

TEST(GfxFramebuffer, CompatibleRenderPassAndLabel)
{
	attachments a;
	skv_test::fake_attachment_framebuffer fb(&a.device);
	fb.color[0] = a.make(desc(F::rgba8, 8, 8, 4));
	fb.color[1] = a.make(desc(F::rg16f, 8, 8, 1));
	fb.depth = a.make(desc(F::depth32f, 8, 8, 2));

	const gfx_render_pass_desc rp = fb.get_compatible_render_pass();
	EXPECT_EQ(rp.sample_count, 2u);	 // the last present attachment wins
	EXPECT_EQ(rp.color[0].format, F::rgba8);
	EXPECT_EQ(rp.color[1].format, F::rg16f);
	EXPECT_EQ(rp.color[2].format, F::none);
	EXPECT_EQ(rp.depth.format, F::depth32f);
	EXPECT_EQ(rp.y_direction, 1);
	EXPECT_EQ(fb.to_string(), "rgba8/rg16f/depth32f (0+Y)");
	// The render pass description took 2 from the depth attachment; the packed value takes the
	// largest count, 4.
	EXPECT_EQ(uint64_t(fb.get_rendering_pipeline_info()),
		10 | (19ull << 8) | (3ull << 48) | (1ull << 56) | (4ull << 57));

	skv_test::fake_attachment_framebuffer colour_only(&a.device);
	colour_only.color[0] = a.make(desc(F::rgba8, 8, 8, 4));
	EXPECT_EQ(colour_only.get_compatible_render_pass().sample_count, 4u);
}

TEST(GfxRenderingInfo, CompatibleRenderPassAndLabel)
{
	attachments a;
	gfx_rendering_info info;
	info.color[0].image = a.make(desc(F::rgba16f, 8, 8, 4));
	info.color[2].image = a.make(desc(F::r8, 8, 8, 4));
	info.y_direction = -1;
	info.depth_read_only = true;
	info.stencil_read_only = true;

	// Without depth the read-only flags are not taken.
	gfx_render_pass_desc rp = info.get_compatible_render_pass();
	EXPECT_EQ(rp.sample_count, 4u);
	EXPECT_EQ(rp.color[0].format, F::rgba16f);
	EXPECT_EQ(rp.color[1].format, F::none);
	EXPECT_EQ(rp.color[2].format, F::r8);
	EXPECT_EQ(rp.depth.format, F::none);
	EXPECT_EQ(rp.depth_read_only, 0);
	EXPECT_EQ(rp.stencil_read_only, 0);
	// The info's -1 becomes 0 in the description; the default direction gives 1, as the empty info
	// at the end shows.
	EXPECT_EQ(rp.y_direction, 0);
	// The empty slot 1 is skipped, whereas a missing depth is written as none.
	EXPECT_EQ(info.to_string(), "rgba16f/r8/none (0-Y)");

	info.depth.image = a.make(desc(F::depth24_stencil8, 8, 8, 2));
	rp = info.get_compatible_render_pass();
	EXPECT_EQ(rp.sample_count, 2u);  // the depth attachment comes last
	EXPECT_EQ(rp.depth.format, F::depth24_stencil8);
	EXPECT_EQ(rp.depth_read_only, 1);
	EXPECT_EQ(rp.stencil_read_only, 1);
	EXPECT_EQ(info.to_string(), "rgba16f/r8/depth24_stencil8 (0-Y)");

	// A pass described this way fits the pipelines of the info it came from.
	gfx_rendering_info flat;
	flat.color[0].image = a.make(desc(F::rgba8, 8, 8));
	flat.color[1].image = a.make(desc(F::r8, 8, 8));
	flat.depth.image = a.make(desc(F::depth32f, 8, 8));
	flat.y_direction = 0;
	flat.depth_read_only = true;
	// The pass is built from the description alone, so a match shows that what the packed value
	// needs came through it. The description is a copy and has to be taken again after flat
	// changes, as for the second pass.
	gfx_render_pass pass(&a.device, "from info", flat.get_compatible_render_pass());
	EXPECT_TRUE(pass.get_rendering_pipeline_info().is_compatible(&a.device, flat.get_rendering_pipeline_info()));
	flat.y_direction = -1;
	gfx_render_pass down(&a.device, "minus y", flat.get_compatible_render_pass());
	EXPECT_TRUE(down.get_rendering_pipeline_info().is_compatible(&a.device, flat.get_rendering_pipeline_info()));

	gfx_rendering_info empty;
	// An empty info gives 1 sample here, while an empty framebuffer reports 0 as its own count.
	EXPECT_EQ(empty.get_compatible_render_pass().sample_count, 1u);
	EXPECT_EQ(empty.get_compatible_render_pass().y_direction, 1);
}

TEST(GfxCommandBufferDeathTest, DynamicRenderingKeepsTheInfo)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	attachments a;
	skv_test::fake_command_buffer cb{a.device.get_root_queue(), &a.device};
	gfx_rendering_info info;
	info.color[0].image = a.make(desc(F::rgba8, 100, 50));
	cb.will_begin_rendering("sky", info);
	cb.begin_rendering(info, "sky");
	EXPECT_TRUE(cb.in_render_pass());
	ASSERT_NE(cb.get_rendering_info(), nullptr);
	EXPECT_EQ(cb.get_rendering_pipeline_info(), info.get_rendering_pipeline_info());
	// The area and the one viewport start at zero size, not at the attachment's 100 x 50.
	EXPECT_EQ(cb.get_render_area(), (gfx_rect{0, 0, 0, 0}));
	EXPECT_EQ(cb.get_viewports(), (std::vector<gfx_viewport>{gfx_viewport{0, 0, 0, 0, 0.0f, 1.0f}}));
	// The statement runs in a child process, so its 1 x 1 viewport does not reach this cb. In the
	// child it no longer fits the 0 x 0 area, and validation ends the process with a message that
	// names the pass.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			cb.viewports().assign(1, gfx_viewport{0, 0, 1, 1, 0.0f, 1.0f});
			cb.validate_render_area();
		},
		"Rendering area: 0 x 0\n.*Dynamic rendering. Pass = sky\n");

	// Drops the stored info and pops the marker pushed at the start.
	cb.end_rendering();
	EXPECT_FALSE(cb.in_render_pass());
	EXPECT_EQ(cb.get_rendering_info(), nullptr);
	EXPECT_EQ(cb.markers, (std::vector<std::string>{"push sky", "pop"}));
}
