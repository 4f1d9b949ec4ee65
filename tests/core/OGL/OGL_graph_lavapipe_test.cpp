// A built render graph on Mesa's software driver under validation: transient images that share
// memory, compute nodes writing them and copying into mips of an imported image, run twice; a
// view over an imported attachment, sampled.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "core/OGL/OGL_graph.h"
#include "core/OGL/OGL_graph_builder.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_transfer.h"
#include "core/thread/UTL_drain.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "kit/frame_loop.h"
#include "kit/own_threadpool.h"
#include "kit/pool_build.h"
#include "kit/vulkan_fixture.h"
#include "shaders/graph_paint_digest.h"
#include "shaders/vk_sample_digest.h"

namespace {

// Set 0 of the paint kernel, in the order of its binding names.
struct graph_paint_set
{
	// dispatch passes this struct as an untyped pointer to the descriptor template, so the order
	// and types of the members are part of the kernel's interface.
	gfx_object_handle<gfx_bindable_image> img_dst;
	gfx_object_handle<gfx_bindable_image> img_src;
	// Borrowed for the length of the call; the buffer is a local of paint.
	gfx_buffer* u_paint_data = nullptr;
};

// Laid out as two groups of four 32-bit values, 32 bytes in all. size_mode holds the width, the
// height and 1 for a copy or 0 for a fill; its last element stays zero.
struct graph_paint_block
{
	float colour[4];
	int32_t size_mode[4];
};

// Set 0 of the sampling kernel, which copies every texel of mip 0 into a buffer of vec4.
struct graph_sample_set
{
	// Read through an untyped pointer like the paint record, so the members must stay in this
	// order.
	gfx_memory_ref b_texels;
	gfx_object_handle<gfx_bindable_image> tex_sampled;
};

// Built once per process under validation; their pipelines go back to the driver at the end.
gfx_shader_module* s_graph_paint = nullptr;
// Both pointers are null until the first SetUp that gets as far as building them, and null again
// after TearDownTestSuite.
gfx_shader_module* s_graph_sample = nullptr;

// One rgba8 texel as bytes. Being an array it compares with ==, and a vector of it can be filled
// straight from mapped memory.
typedef std::array<uint8_t, 4> graph_texel;

// Runs graphs on a real Vulkan device. SetUp brings up the device and thread pool and builds the
// two kernels once; paint and sample are called from node callbacks to record work, and read_back
// fetches the result after the graph has executed. Device memory may be read on the CPU only after
// settle.
class OGLGraphLavapipe : public skv_test::vulkan_test
{
protected:
	void SetUp() override
	{
		// A skip or fatal failure in the base only returns from the base's own function, so it has
		// to be checked for here before the device is used.
		vulkan_test::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		const gfx_capability_report report = start();
		device = GFX_vk_get_device();
		ASSERT_NE(device, nullptr) << report.get_message();
		// Both tests go through here, so a device that already has its transfer coordinator is not
		// brought to life again.
		if (!device->get_transfer_coordinator())
			device->come_to_life();
		pool.start();
		if (!s_graph_paint)
			s_graph_paint = build_module("graph_paint", k_graph_paint_mapping_digest);
		if (!s_graph_sample)
			s_graph_sample = build_module("vk_sample", k_vk_sample_mapping_digest);
	}
	void TearDown() override
	{
		// TearDown also runs after a SetUp that returned early, in which case device is still
		// null. Otherwise the device has to be idle before the pool stops and the base takes
		// things down.
		if (device)
			settle();
		pool.stop();
		vulkan_test::TearDown();
	}
	static void TearDownTestSuite()
	{
		// Loops over the addresses of the pointers so that the statics themselves can be set to
		// null.
		for (gfx_shader_module** module : {&s_graph_paint, &s_graph_sample})
		{
			// Null when no test got far enough to build this module.
			if (!*module)
				continue;
			auto* vk = static_cast<gfx_vk_shader_module*>(*module);
			// No submitted work may still use the pipelines when they are destroyed, so the wait
			// comes first, then the Vulkan objects, then the reference.
			vk->get_vk_device()->wait_idle();
			vk->release_vulkan_objects();
			(*module)->release();
			*module = nullptr;
		}
	}

	gfx_shader_module* build_module(const char* name, const std::array<uint8_t, 16>& digest)
	{
		gfx_shader_module_desc desc;
		desc.name = name;
		desc.expected_mapping_digest = digest;
		desc.stages = {4};
		// detach takes the reference out of the handle. The caller owns it from here on, and
		// TearDownTestSuite gives it back.
		gfx_shader_module* module = device->create_shader_module(desc, nullptr).detach();
		// Pipelines need the kernels, so they are built from the callback handed to
		// build_compute_kernels. Both steps are tied to a continuation group, and the module is
		// captured by value because the callback does not run in this scope.
		skv_test::build_on_pool([&](UTL_continuation_group* group) {
			module->build_compute_kernels(
				[module](UTL_continuation_group* g) {
					module->build_compute_pipelines(nullptr, gfx_shader_specialization_info(), UTL_continuation(g));
				},
				group);
		});
		return module;
	}

	void settle()
	{
		device->wait_idle();
		device->wait_idle();
		// Comes after the device waits, so that whatever has been queued on the run loop by then
		// is handled before settle returns. The loop is drained only if it has been initialised.
		if (UTL_runloop_is_inited())
			UTL_runloop_drain();
	}

	// Records the kernel: dst = colour, or dst = src when src is given.
	static void paint(gfx_command_buffer* cb, gfx_bindable_image* dst, gfx_bindable_image* src,
		const std::array<float, 4>& colour)
	{
		const gfx_texture_desc& d = dst->get_desc();
		gfx_logical_device* dev = cb->get_device();
		gfx_constant_buffer_streaming constants(dev, gfx_buffer_usage_constant);
		// Zeroed first, so the unused fourth element of size_mode has a defined value.
		graph_paint_block block{};
		std::memcpy(block.colour, colour.data(), sizeof(block.colour));
		block.size_mode[0] = d.width;
		block.size_mode[1] = d.height;
		block.size_mode[2] = src ? 1 : 0;
		std::memcpy(constants.map_internal(sizeof(block)), &block, sizeof(block));
		constants.unmap();

		graph_paint_set record;
		record.img_dst.reset(dst);
		// The source binding is filled even for a plain colour, with the destination standing in;
		// mode 0 tells the kernel which case it has. For a copy the colour is not used and callers
		// pass {}.
		record.img_src.reset(src ? src : dst);
		record.u_paint_data = &constants;
		// Group counts are rounded up to cover the edge texels: 16 wide gives 23 / 8 = 2 groups, 8
		// wide gives 15 / 8 = 1.
		dispatch(cb, s_graph_paint, &record, (uint32_t(d.width) + 7) / 8, (uint32_t(d.height) + 7) / 8);
	}

	// Records the sampling kernel: every texel of mip 0 of the image into the buffer as floats.
	static void sample(gfx_command_buffer* cb, gfx_bindable_image* image, const gfx_memory_ref& texels)
	{
		graph_sample_set record;
		record.b_texels = texels;
		record.tex_sampled.reset(image);
		const gfx_texture_desc& d = image->get_desc();
		// Texels are counted in one row rather than as a rectangle: 8 by 4 gives (32 + 15) / 16 =
		// 2 groups in x and a single one in y.
		dispatch(cb, s_graph_sample, &record, (uint32_t(d.width * d.height) + 15) / 16, 1);
	}

	// Binds the kernel with set 0 written from the record and dispatches it.
	static void dispatch(gfx_command_buffer* cb, gfx_shader_module* module, const void* record, uint32_t x, uint32_t y)
	{
		// The default specialization matches the one build_module built pipelines for, and it is
		// used for both the shader and its layout so the two agree.
		const gfx_shader_specialization_info info;
		gfx_command_bind_shader bind{};
		bind.opcode = gfx_op_bind_shader;
		bind.shader = module->get_shader(info, nullptr);
		cb->encode_command(bind, sizeof(bind));
		gfx_descriptor_set_streaming set(cb->get_device(), cb->get_queue());
		// The template interprets the record by the module's own layout. Nothing here checks the
		// type, so the caller must pass the struct that belongs to this module.
		module->get_pipeline_layout(info, nullptr).templates[0]->write_descriptor_set(&set, record);
		set.bind(cb, nullptr);
		gfx_command_dispatch dispatch{};
		dispatch.opcode = gfx_op_dispatch;
		dispatch.x = x;
		dispatch.y = y;
		dispatch.z = 1;
		cb->encode_command(dispatch, sizeof(dispatch));
	}

	// w and h are the size of the requested level, not of the whole image. The image must be
	// rgba8, as four bytes per texel are assumed.
	std::vector<graph_texel> read_back(gfx_bindable_image* image, uint32_t mip, int w, int h)
	{
		gfx_transfer_coordinator* coordinator = device->get_transfer_coordinator();
		// The cast comes first so that the whole product is computed in 64 bits.
		const uint64_t size = uint64_t(w) * h * 4;
		// The buffer is never smaller than 256 bytes: a 2 by 2 level needs only 16. The copy at
		// the end still takes just size bytes.
		auto buffer = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback,
			std::max<uint64_t>(size, 256), "readback");
		gfx_buffer_image_copy region;
		region.mip_level = mip;
		region.width = uint32_t(w);
		region.height = uint32_t(h);
		region.depth = 1;
		coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* encoder) {
			encoder->copy_image_to_buffer(image, buffer->fetch_ref(), {region});
		});
		// Until the device has finished, the host memory does not hold the image's texels.
		settle();
		std::vector<graph_texel> out(size_t(w) * h);
		std::memcpy(out.data(), buffer->m_host_data, size);
		return out;
	}

	gfx_vk_logical_device* device = nullptr;
	skv_test::own_threadpool pool;
};

// Rounds to the nearest byte by adding a half before truncating: 0.4 gives 102.5 and so 102, 1
// gives 255.5 and so 255. Components must lie between 0 and 1, since nothing is clamped.
graph_texel graph_bytes(const std::array<float, 4>& c)
{
	graph_texel t;
	for (int i = 0; i < 4; ++i)
		t[i] = uint8_t(c[i] * 255.0f + 0.5f);
	return t;
}

// Every texel of the level is the colour.
testing::AssertionResult graph_uniform(const std::vector<graph_texel>& texels, const graph_texel& colour)
{
	// Stops at the first texel that differs and reports it; an empty list counts as uniform.
	for (size_t i = 0; i < texels.size(); ++i)
		if (texels[i] != colour)
			return testing::AssertionFailure() << "texel " << i << " is " << int(texels[i][0]) << ","
											   << int(texels[i][1]) << "," << int(texels[i][2]) << ","
											   << int(texels[i][3]) << ", expected " << int(colour[0]) << ","
											   << int(colour[1]) << "," << int(colour[2]) << "," << int(colour[3]);
	return testing::AssertionSuccess();
}

TEST_F(OGLGraphLavapipe, AliasedTransientsCopiedIntoMipsOfAnImportedImage)
{
	gfx_texture_desc d;
	d.format = gfx_render_surface_format::rgba8;
	d.width = 16;
	d.height = 16;
	// A full chain for 16 by 16 has five levels: 16, 8, 4, 2 and 1.
	d.mipmapped = 1;
	d.usage = gfx_texusage_sampler | gfx_texusage_storage_image | gfx_texusage_render_target;
	auto imported =
		gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "imported", nullptr, d, gfx_sampler_desc()));
	// Levels the graph leaves alone keep what was uploaded.
	const graph_texel before{10, 20, 30, 40};
	imported->begin_image_transfer(true);
	for (uint32_t mip = 0; mip < 5; ++mip)
	{
		const std::vector<graph_texel> level(size_t(16 >> mip) * (16 >> mip), before);
		imported->set_image(level[0].data(), 0, mip, d.format);
	}
	imported->end_image_transfer();
	settle();

	const std::array<float, 4> red{1, 0, 0, 1};
	const std::array<float, 4> level2{0, 0.4f, 0.8f, 1};
	// Not const, unlike the other two: the loop at the end changes it between runs.
	std::array<float, 4> fill{0, 1, 0, 1};
	OGL_graph_builder b;
	OGL_image_desc big;
	big.format = gfx_render_surface_format::rgba8;
	big.width = 16;
	big.height = 16;
	// The sizes match the levels copied to: big is level 0 of the imported image, small is level
	// 1.
	OGL_image_desc small = big;
	small.width = 8;
	small.height = 8;
	const uint32_t first = b.add_image(big, "first");
	const uint32_t second = b.add_image(small, "second");
	const uint32_t target = b.import_image(imported.get(), "imported");
	OGL_image_view_desc level;
	// Every view covers exactly one level; the same description is reused with only first_mip
	// changed.
	level.mip_count = 1;
	const uint32_t mip0 = b.build_image_view(target, level);
	level.first_mip = 1;
	const uint32_t mip1 = b.build_image_view(target, level);
	level.first_mip = 2;
	const uint32_t mip2 = b.build_image_view(target, level);
	// The ids are captured by value because the inner callback runs on execute, when the arguments
	// of copy are gone. The images are looked up in the table at that point, not while building.
	auto copy = [&](uint32_t from, uint32_t to, const char* name) {
		OGL_graph_compute_pass_descriptor c;
		c.storage_images_read.push_back(from);
		c.storage_images_write.push_back(to);
		b.create_compute_node(c, name, [from, to](gfx_command_buffer* cb, const OGL_graph_resource_table* t) {
			paint(cb, t->get_image(to), t->get_image(from), {});
		});
	};
	b.encode_subgraph("frame", false, nullptr, [&] {
		// A clear of one level through a view leaves the others alone.
		gfx_clear_value teal;
		std::memcpy(teal.color, level2.data(), sizeof(teal.color));
		b.create_clear_node({{mip2, teal}}, "clear level 2");
		gfx_clear_value clear;
		std::memcpy(clear.color, red.data(), sizeof(clear.color));
		b.create_clear_node({{first, clear}}, "clear first");
		// The last use of first. second is written only after this, so their lifetimes do not
		// overlap and they may share memory.
		copy(first, mip0, "copy first");
		OGL_graph_compute_pass_descriptor w;
		w.storage_images_write.push_back(second);
		// fill is captured by reference, so the second run paints its new colour without the graph
		// being rebuilt.
		b.create_compute_node(w, "write second", [&fill, second](gfx_command_buffer* cb, const OGL_graph_resource_table* t) {
			paint(cb, t->get_image(second), nullptr, fill);
		});
		copy(second, mip1, "copy second");
		OGL_graph_export_descriptor e;
		// Names the whole image, not one of the views, so the export covers every level.
		e.resources.push_back(target);
		b.create_export_node(e, "export");
	});
	std::unique_ptr<OGL_graph> graph(b.build(0, nullptr, gfx_memory_pool_main));
	ASSERT_NE(graph->get_aliasing_storage(), nullptr);
	// Equal offsets prove that the two images really share memory; without that the second run
	// below would test nothing special.
	EXPECT_EQ(graph->get_aliasing_storage()->get_object_offset(b.m_resources[first]->placement_tag),
		graph->get_aliasing_storage()->get_object_offset(b.m_resources[second]->placement_tag));

	// The second run finds the shared memory holding the other image's texels.
	for (const std::array<float, 4>& colour : {std::array<float, 4>{0, 1, 0, 1}, std::array<float, 4>{0, 0, 1, 1}})
	{
		// Green in the first run, blue in the second. Level 1 has to follow the change, while
		// level 0 must be red both times even though its source's memory last held the other
		// image.
		fill = colour;
		graph->execute(0);
		settle();
		EXPECT_TRUE(graph_uniform(read_back(imported.get(), 0, 16, 16), graph_bytes(red)));
		EXPECT_TRUE(graph_uniform(read_back(imported.get(), 1, 8, 8), graph_bytes(colour)));
		EXPECT_TRUE(graph_uniform(read_back(imported.get(), 2, 4, 4), graph_bytes(level2)));
		EXPECT_TRUE(graph_uniform(read_back(imported.get(), 3, 2, 2), before));
	}
	// The graph is destroyed and the device settled before the alerts are checked, so validation
	// messages raised by the destruction count too.
	graph.reset();
	settle();
	EXPECT_TRUE(alerts.empty());
}

TEST_F(OGLGraphLavapipe, AViewOverAnImportedAttachmentIsSampled)
{
	gfx_texture_desc d;
	d.format = gfx_render_surface_format::rgba8;
	d.width = 8;
	d.height = 4;
	d.usage = gfx_texusage_sampler | gfx_texusage_render_target;
	auto attachment = device->create_framebuffer_attachment(d, gfx_sampler_desc(), "imported attachment");
	// Storage is allocated by hand because the graph only imports the attachment.
	static_cast<gfx_vk_framebuffer_attachment*>(attachment.get())->allocate_storage(nullptr);
	ASSERT_TRUE(attachment->has_storage());
	const uint32_t count = uint32_t(d.width * d.height);
	// The kernel writes this buffer as storage and the CPU reads it back. It holds four floats per
	// texel: 32 texels at 16 bytes make 512.
	auto texels = device->get_transfer_coordinator()->create_transfer_buffer(gfx_buffer_usage_storage,
		gfx_transfer_readback, count * sizeof(float) * 4, "texels");

	OGL_graph_builder b;
	const uint32_t target = b.import_image(attachment.get(), "attachment");
	OGL_image_view_desc swapped;
	// One byte per output channel, the lowest for red. The clear colour (1, 0.5, 0, 1) must
	// therefore be sampled as (0, 0.5, 1, 1).
	swapped.channel_mapping = 5 | 4 << 8 | 3 << 16 | 6 << 24;  // blue, green, red, alpha
	const uint32_t view = b.build_image_view(target, swapped);
	b.encode_subgraph("frame", false, nullptr, [&] {
		gfx_clear_value clear;
		const float colour[4] = {1, 0.5f, 0, 1};
		std::memcpy(clear.color, colour, sizeof(clear.color));
		// The clear goes to the attachment itself and the sampling through the view, so the graph
		// has to see both as the same image.
		b.create_clear_node({{target, clear}}, "clear attachment");
		OGL_graph_compute_pass_descriptor c;
		c.sampled_images.push_back(view);
		// Capturing by reference works because view and texels outlive the graph, which is reset
		// before the test ends.
		b.create_compute_node(c, "sample view", [&](gfx_command_buffer* cb, const OGL_graph_resource_table* t) {
			sample(cb, t->get_image(view), texels->fetch_ref());
		});
	});
	std::unique_ptr<OGL_graph> graph(b.build(0, nullptr, gfx_memory_pool_main));
	graph->execute(0);
	settle();

	std::vector<std::array<float, 4>> read(count);
	std::memcpy(read.data(), texels->m_host_data, count * sizeof(read[0]));
	for (uint32_t i = 0; i < count; ++i)
	{
		SCOPED_TRACE(i);
		EXPECT_NEAR(read[i][0], 0.0f, 0.01f);
		// 0.5 has no exact 8-bit value: it is stored as 127 or 128, which reads back as about
		// 0.498 or 0.502. The tolerance admits both.
		EXPECT_NEAR(read[i][1], 0.5f, 0.01f);
		EXPECT_NEAR(read[i][2], 1.0f, 0.01f);
		EXPECT_NEAR(read[i][3], 1.0f, 0.01f);
	}
	graph.reset();
	settle();
	EXPECT_TRUE(alerts.empty());
}

} // namespace
