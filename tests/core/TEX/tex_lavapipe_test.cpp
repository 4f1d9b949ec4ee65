// Texture objects, the texture manager's built-ins and readbacks on Mesa's software driver under
// validation: what reaches the GPU is read back through a copy into host memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/TEX/TEX_obj.h"
#include "core/TEX/TEX_readback.h"
#include "core/TEX/tman.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_transfer.h"
#include "core/thread/UTL_threadpool.h"
#include "kit/temp_dir.h"
#include "kit/vulkan_fixture.h"
#include "gui_art_util.h"
#include "tex_test_util.h"

namespace {

using F = gfx_render_surface_format;

class TexLavapipe : public skv_test::vulkan_test
{
protected:
	void SetUp() override
	{
		vulkan_test::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		const gfx_capability_report report = start();
		device = GFX_vk_get_device();
		ASSERT_NE(device, nullptr) << report.get_message();
		if (!device->get_transfer_coordinator())
			device->come_to_life();
		else if (!device->get_thread_data())
			device->enter_thread();
		coordinator = device->get_transfer_coordinator();
		m_old_pool = g_threadpool;
		m_pool = g_threadpool = new UTL_threadpool(0, 0, 1);
	}

	void TearDown() override
	{
		if (device)
		{
			run_pool();
			tman.TEX_cleanup();
			// Deferred deletions reach the pool once the queues have passed them.
			for (int i = 0; i < 2; ++i)
			{
				settle();
				device->get_resource_pool()->clean_up();
				run_pool();
			}
			delete m_pool;
			g_threadpool = m_old_pool;
		}
		vulkan_test::TearDown();
	}

	void settle()
	{
		device->wait_idle();
		device->wait_idle();
	}

	// Records one readback of image at (u, v), waits for it and polls.
	void read_back(TEX_readback* readback, gfx_bindable_image* image, float u, float v)
	{
		auto cb = device->create_command_buffer(gfx_queue_type_graphics, "readback");
		cb->begin();
		device->push_command_buffer(cb.get());
		const float uv[2] = {u, v};
		readback->readback(image, uv);
		device->pop_command_buffer();
		cb->end();
		cb->submit();
		settle();
		readback->poll();
	}

	void run_pool()
	{
		while (m_pool->help_a_bit_loading() > 0)
		{
		}
	}

	// The texels of one level and layer, copied back through the GPU.
	std::vector<uint8_t> read(gfx_bindable_image* image, uint32_t bytes_per_texel, uint32_t mip = 0,
		uint32_t layer = 0)
	{
		const gfx_texture_desc& desc = image->get_desc();
		const uint32_t w = std::max(1u, uint32_t(desc.width) >> mip);
		const uint32_t h = std::max(1u, uint32_t(desc.height) >> mip);
		const uint64_t bytes = uint64_t(w) * h * bytes_per_texel;
		auto buffer = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback,
			std::max<uint64_t>(bytes, 256), "readback");
		gfx_buffer_image_copy region;
		region.mip_level = mip;
		region.array_layer = layer;
		region.width = w;
		region.height = h;
		region.depth = 1;
		coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* encoder) {
			encoder->copy_image_to_buffer(image, buffer->fetch_ref(), {region});
		});
		settle();
		const auto* data = static_cast<const uint8_t*>(buffer->m_host_data);
		return std::vector<uint8_t>(data, data + bytes);
	}

	std::vector<uint8_t> read(TEX_obj* tex, uint32_t bytes_per_texel, uint32_t mip = 0)
	{
		gfx_object_handle<gfx_bindable_image> image = tex->get_base_bindable();
		return read(image.get(), bytes_per_texel, mip);
	}

	static TEX_obj* file_texture(const std::string& path, tex_filter_type filter)
	{
		return new TEX_obj(-1, path, 0, 1, filter, tex_fail_quiet, 0, nullptr, 0, false);
	}

	// An RGBA PNG whose texel (x, y) holds x * 40, y * 40, x + y, 255; top row first.
	static std::string ramp_png(int size)
	{
		tex_test::png_layout png;
		png.width = size;
		png.height = size;
		png.colour_type = 6;
		for (int y = 0; y < size; ++y)
			for (int x = 0; x < size; ++x)
				png.rows.insert(png.rows.end(), {uint8_t(x * 40), uint8_t(y * 40), uint8_t(x + y), 255});
		return tex_test::make_png(png);
	}

	gfx_vk_logical_device* device = nullptr;
	gfx_transfer_coordinator* coordinator = nullptr;
	skv_test::temp_dir dir;
	UTL_threadpool* m_pool = nullptr;
	UTL_threadpool* m_old_pool = nullptr;
};

TEST_F(TexLavapipe, APngReadsBackFlippedAndItsSecondLevelIsTheCpuChain)
{
	dir.write("ramp.png", ramp_png(4));
	const std::string path = dir / "ramp.png";
	const tex_filter_type filter = 2 | tex_filter_mipmapped | tex_filter_full_scale;

	// What the CPU side prepares for the upload: the flipped rows and their whole chain.
	TEX_obj_load_data data;
	data.path = path;
	data.filter = filter;
	data.layers = 1;
	std::vector<uint8_t> chain;
	ASSERT_EQ(TEX_obj::load_texture_data(data,
				  [&](const TEX_obj_load_result& r) { chain.assign(r.pixels, r.pixels + (16 + 4 + 1) * 4); }),
		1);
	ASSERT_EQ(chain.size(), 84u);

	TEX_obj* tex = file_texture(path, filter);
	ASSERT_EQ(tex->load_now_sync(), 1);
	settle();
	ASSERT_EQ(tex->get_base_bindable()->get_desc().format, F::rgba8);
	const std::vector<uint8_t> level0 = read(tex, 4);
	// The file's bottom row comes first.
	EXPECT_EQ(std::vector<uint8_t>(level0.begin(), level0.begin() + 8),
		(std::vector<uint8_t>{0, 120, 3, 255, 40, 120, 4, 255}));
	EXPECT_EQ(level0, std::vector<uint8_t>(chain.begin(), chain.begin() + 64));
	EXPECT_EQ(read(tex, 4, 1), std::vector<uint8_t>(chain.begin() + 64, chain.begin() + 80));
	tex->release();
}

TEST_F(TexLavapipe, AMissingFileShowsThePlaceholderOfTheManager)
{
	tman.TEX_init();
	settle();
	TEX_obj* tex = file_texture(dir / "absent.png", 2);
	EXPECT_EQ(tex->load_now_sync(), 0);
	gfx_object_handle<gfx_bindable_image> image = tex->get_bindable();
	EXPECT_EQ(image.get(), TEX_obj::get_placeholder());
	const std::vector<uint8_t> grey = {192, 192, 192, 255, 192, 192, 192, 255, 192, 192, 192, 255, 192, 192, 192, 255};
	EXPECT_EQ(read(image.get(), 4), grey);
	image.reset();
	tex->release();
}

TEST_F(TexLavapipe, AHundredPoolLoadsReleasedLeaveNoTexture)
{
	const std::string png = ramp_png(4);
	std::vector<int> indices;
	std::vector<TEX_obj*> textures;
	for (int i = 0; i < 100; ++i)
	{
		const std::string name = "ramp" + std::to_string(i) + ".png";
		dir.write(name, png);
		const std::string path = dir / name;
		tman_load_texture_request request;
		request.path = &path;
		request.filter = 2;
		TEX_obj* tex = tman.load_texture_obj(request);
		ASSERT_NE(tex, nullptr);
		textures.push_back(tex);
	}
	for (TEX_obj* tex : textures)
	{
		indices.push_back(tex->get_index());
		EXPECT_NE(tex->queue_load_async(false), 0u);
	}
	run_pool();
	settle();
	for (TEX_obj* tex : textures)
	{
		EXPECT_FALSE(tman_class::load_failed(tex));
		tex->release();
	}
	settle();
	for (int index : indices)
		EXPECT_EQ(tman.get_known_obj(index), nullptr) << index;
}

TEST_F(TexLavapipe, BuiltInsReadBackTheirTexels)
{
	tman.TEX_init();
	settle();
	const std::vector<uint8_t> grey = {192, 192, 192, 255, 192, 192, 192, 255, 192, 192, 192, 255, 192, 192, 192, 255};
	EXPECT_EQ(read(tman.get_builtin(tman_blank_gray), 4), grey);
	EXPECT_EQ(read(tman.get_builtin(tman_mirror), 2), std::vector<uint8_t>(8, 255));
	const std::vector<uint8_t> dither = {0, 194, 48, 242, 12, 206, 206, 255, 129, 64, 178, 113, 141, 76, 190, 85, 32,
		226, 16, 210, 44, 238, 28, 222, 161, 97, 145, 80, 174, 109, 157, 93, 8, 202, 56, 250, 4, 198, 52, 246, 137, 72,
		186, 121, 133, 68, 182, 117, 40, 234, 24, 218, 36, 230, 20, 214, 170, 105, 153, 89, 165, 101, 149, 85};
	EXPECT_EQ(read(tman.get_builtin(tman_dither_4x4), 1), dither);
	EXPECT_EQ(read(tman.get_builtin(tman_white), 4)[0], 255);
}

TEST_F(TexLavapipe, AReadbackOfARampGivesTheBilinearValue)
{
	// Red 0, 64 in the first row and 128, 255 in the second, as uploaded.
	auto* pixels = static_cast<unsigned char*>(std::malloc(16));
	const uint8_t texels[16] = {0, 0, 0, 255, 64, 0, 0, 255, 128, 0, 0, 255, 255, 0, 0, 255};
	std::memcpy(pixels, texels, 16);
	TEX_obj* tex = new TEX_obj(-1, 2 | tex_filter_keep_size, pixels, 2, 2, 1, 0, 0, "ramp");
	ASSERT_EQ(tex->load_now_sync(), 1);
	settle();
	gfx_object_handle<gfx_bindable_image> image = tex->get_base_bindable();

	TEX_readback* readback = new TEX_readback(F::rgba8, 2);
	float value = -1.0f;
	EXPECT_FALSE(readback->sample(value));
	read_back(readback, image.get(), 0.5f, 0.5f);
	ASSERT_TRUE(readback->sample(value));
	// The centre weighs the four texels alike.
	EXPECT_NEAR(value, (0 + 64 + 128 + 255) / 4.0f / 255.0f, 1e-4);
	readback->release();
	image.reset();
	tex->release();
}

} // namespace

namespace {

// Both layers are cleared to depth 1.0 by a pass, which stores 1 minus the clear value.
TEST_F(TexLavapipe, BothLayersOfTheDepthPlaceholderAreClearedToOne)
{
	tman.TEX_init();
	settle();
	gfx_framebuffer_attachment* depth = tman.get_depth_placeholder();
	ASSERT_NE(depth, nullptr);
	EXPECT_EQ(depth->get_desc().format, F::depth32f);
	EXPECT_EQ(depth->get_desc().layers, 2u);
	for (uint32_t layer : {0u, 1u})
	{
		const std::vector<uint8_t> bytes = read(depth, 4, 0, layer);
		std::vector<float> values(4);
		std::memcpy(values.data(), bytes.data(), 16);
		EXPECT_EQ(values, std::vector<float>(4, 0.0f)) << layer;
	}
}

} // namespace

namespace {

// The interface images as the GPU samples them: the palette's bands where the swatch reads them
// (seven eighths across, band k at (k + 0.5) / 8 from the bottom) and a sheet whose rows differ,
// each compared with the CPU's decode of the same file.
TEST_F(TexLavapipe, InterfaceImagesSampleLikeTheirCpuDecode)
{
	struct probe
	{
		float u, v;
	};
	std::vector<probe> palette;
	for (int k = 0; k < 8; ++k)
		palette.push_back({0.875f, (k + 0.5f) / 8});
	const struct
	{
		const char* name;
		std::vector<probe> probes;
	} cases[] = {
		{"palette.png", palette},
		{"menu_top_level_bg.png", {{0.5f, 0.25f}, {0.5f, 0.75f}}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		gui_art_test::cpu_image cpu;
		ASSERT_TRUE(cpu.load(c.name));
		TEX_obj* tex = file_texture(std::string("RESOURCE:") + c.name, 2 | tex_filter_keep_size);
		ASSERT_EQ(tex->load_now_sync(), 1);
		settle();
		gfx_object_handle<gfx_bindable_image> image = tex->get_base_bindable();
		ASSERT_EQ(image->get_desc().width, uint32_t(cpu.width));
		for (const probe& p : c.probes)
		{
			TEX_readback* readback = new TEX_readback(F::rgba8, 2);
			read_back(readback, image.get(), p.u, p.v);
			float value = -1.0f;
			EXPECT_TRUE(readback->sample(value));
			EXPECT_NEAR(value, cpu.red(p.u, p.v), 1.0f / 255) << "at " << p.u << ", " << p.v;
			readback->release();
		}
		image.reset();
		tex->release();
	}
	// v near 0 is row 0: the bottom band is the selection blue (little red), the top one white.
	gui_art_test::cpu_image cpu;
	ASSERT_TRUE(cpu.load("palette.png"));
	EXPECT_LT(cpu.red(0.875f, 0.0625f), 0.25f);
	EXPECT_GT(cpu.red(0.875f, 0.9375f), 0.95f);
	// The sheet's rows differ, so a flipped upload would have shown.
	gui_art_test::cpu_image sheet;
	ASSERT_TRUE(sheet.load("menu_top_level_bg.png"));
	EXPECT_GT(std::fabs(sheet.red(0.5f, 0.25f) - sheet.red(0.5f, 0.75f)), 4.0f / 255);
}

} // namespace
