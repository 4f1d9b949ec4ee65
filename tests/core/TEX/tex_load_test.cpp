// Texture loading on temporary files and the fake device: file choice, size rules, chains,
// normal maps, formats, descriptions, fail modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <set>

#include "core/gfx/reno.h"
#include "core/TEX/TEX_load.h"
#include "core/TEX/TEX_pixel_ops.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/reserve.h"
#include "kit/death.h"
#include "tex_device_fixture.h"

namespace {

using namespace tex_test;
using F = gfx_render_surface_format;

// Outcome of one call to load(), copied out so that a test can examine it after the loader has
// returned. The pixels pointer inside result is cleared on purpose; read the pixels member of this
// struct instead.
struct loaded
{
	int ok = 0;
	int calls = 0;
	TEX_obj_load_result result;
	std::vector<uint8_t> pixels;  // the prepared pixels, whole chain when there is one
};

// Fixture for two ways of loading: load() stops at the prepared pixels and descriptions, while
// tests that build a TEX_obj go on to the upload and inspect the fake device's image. It puts back
// three globals after each test, so tests may set them freely. Device fields are not among them,
// which is why some tests reset those themselves.
class TexLoad : public TexDevice
{
protected:
	void SetUp() override
	{
		// The base runs first, so the values saved below are those in force once it has finished;
		// TearDown goes the other way round, restoring them before the base cleans up.
		TexDevice::SetUp();
		m_tex_res = reno.tex_res;
		m_comp_texes = reno.comp_texes;
		m_good_minify = g_tex_good_minify.m_value;
	}
	void TearDown() override
	{
		reno.tex_res = m_tex_res;
		reno.comp_texes = m_comp_texes;
		g_tex_good_minify.m_value = m_good_minify;
		TexDevice::TearDown();
	}

	// The low bits of filter name the colour layout, as the rows of FormatChanges show: 1 asks for
	// rgb8, 2 for rgba8. Higher bits are flags. The file need not exist unless the data is really
	// loaded.
	static TEX_obj_load_data file_data(const std::string& path, tex_filter_type filter, int layers = 1)
	{
		TEX_obj_load_data d;
		d.path = path;
		d.filter = filter;
		d.layers = layers;
		return d;
	}
	// A memory texture without pixels: enough for descriptions and formats.
	static TEX_obj_load_data memory_data(tex_filter_type filter, int w = 4, int h = 4, int mip = 0)
	{
		TEX_obj_load_data d;
		d.from_file = false;
		d.filter = filter;
		// Previous and current size are set alike, so the data describes a texture whose size has
		// not changed.
		d.memory_width = d.previous_width = w;
		d.memory_height = d.previous_height = h;
		d.memory_mip_flag = mip;
		return d;
	}
	// Runs the loader up to its callback and keeps what the callback received. No TEX_obj is made
	// here, so failures show only as ok being 0 and in the log.
	static loaded load(const TEX_obj_load_data& data)
	{
		loaded l;
		// The pixels are copied while the callback runs and the pointer is dropped, so no test
		// depends on how long the loader keeps its buffer.
		l.ok = TEX_obj::load_texture_data(data, [&](const TEX_obj_load_result& r) {
			++l.calls;
			l.result = r;
			l.result.pixels = nullptr;
			if (r.pixels)
			{
				TEX_image_desc whole = r.image;
				// Layers are counted as extra height, so four layers of 256 x 256 are measured as
				// 256 x 1024. The max keeps a layer count of 0 from giving an empty image.
				whole.height *= std::max(1, whole.layers);
				l.pixels.assign(r.pixels, r.pixels + TEX_bytes_needed_for_image(whole, false));
			}
		});
		// Checked for each load in this file that goes through here: the callback runs exactly
		// once on success and not at all on failure.
		EXPECT_EQ(l.calls, l.ok);
		return l;
	}
	// Returns the full path, ready for file_data. A second write under the same name in one test
	// replaces the file's role, so a loop can reuse a name.
	std::string write(const std::string& name, const std::string& bytes)
	{
		dir.write(name, bytes);
		return dir / name;
	}
	// An RGB PNG of one value per texel, top row first.
	static std::string png_file(int w, int h, uint8_t value, int colour_type = 2)
	{
		png_layout png;
		png.width = w;
		png.height = h;
		png.colour_type = colour_type;
		// Type 0 has one channel and type 6 has four; the rest count as three. The two-channel
		// type 4 therefore needs a png_layout filled by hand, as MutatedFilesLoadOrFailCleanly
		// does.
		const int channels = colour_type == 0 ? 1 : colour_type == 6 ? 4 : 3;
		png.rows.assign((size_t)w * h * channels, value);
		return make_png(png);
	}
	// Counts matches in the whole log gathered so far, so a test that repeats a message must
	// compare with an earlier count.
	size_t count(const std::string& text) const
	{
		const std::string all = log();
		size_t n = 0;
		// The search resumes one character after each match, so overlapping matches count too.
		for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
			++n;
		return n;
	}

	int m_tex_res = 5;
	int m_comp_texes = 0;
	float m_good_minify = 1.0f;
};

TEST_F(TexLoad, CandidateFilesInOrder)
{
	// One byte of content is enough, since the choice goes by which names exist and does not look
	// inside.
	for (const char* name : {"a.ktx2", "a.dds", "a.png", "b.dds", "b.png", "c.bmp", "d.ktx2", "e.dds", "e.astc.ktx2"})
		write(name, "x");
	// A KTX2 twin comes before DDS, and is taken even with comp_texes at 0. DDS comes before PNG
	// only when comp_texes is 1 and the filter lacks 0x2000; BMP is reached when none of the
	// others exist. With astc set, the .astc.ktx2 twin wins, as e.png shows; without it that file
	// is passed over and e.dds is chosen.
	struct row
	{
		const char* request;
		int comp_texes;
		tex_filter_type filter;
		bool astc;
		const char* chosen;
	} rows[] = {
		{"a.png", 1, 0, false, "a.ktx2"},
		{"b.png", 1, 0, false, "b.dds"},
		{"b.png", 1, 0x2000, false, "b.png"},
		{"b.dds", 0, 0, false, "b.png"},
		{"b", 0, 0, false, "b.png"},
		{"b", 1, 0, false, "b.dds"},
		{"c", 1, 0, false, "c.bmp"},
		{"d.x/f", 0, 0, false, "d.ktx2"},  // the KTX2 name drops everything after the last '.'
		{"g.png", 1, 0, false, "g.png"},		 // nothing there: as requested
		{"e.png", 1, 0, true, "e.astc.ktx2"},
		{"e.png", 1, 0, false, "e.dds"},
	};
	for (const row& r : rows)
	{
		// The choice reads this global and takes it from no argument, so it has to be set before
		// each call; TearDown restores it.
		reno.comp_texes = r.comp_texes;
		EXPECT_EQ(TEX_find_texture_file(dir / r.request, r.filter, r.astc), dir / r.chosen) << r.request;
	}
	// comp_texes is still 1 from the last row, yet no compressed twin replaces the embedded name.
	EXPECT_EQ(TEX_find_texture_file("RESOURCE:a.png", 0, false), "RESOURCE:a.png");
	// An embedded image without an ASTC twin among the resources stays as it is.
	EXPECT_EQ(TEX_find_texture_file("RESOURCE:a.png", 0, true), "RESOURCE:a.png");
}

TEST_F(TexLoad, TheAstcVariantFollowsTheDevicesFlag)
{
	// The two files differ in width, 4 for the default DDS and 2 for the PNG, so source_width
	// tells which one was read although both loads ask for t.dds.
	write("t.dds", make_dds(dds_layout()));
	write("t.astc.ktx2", png_file(2, 2, 5));  // decoded by its signature, whatever its name
	for (bool astc : {false, true})
	{
		// The loader takes this flag as the device's ASTC support.
		device.m_reserved_flag = astc;
		loaded l = load(file_data(dir / "t.dds", 1));
		ASSERT_EQ(l.ok, 1);
		EXPECT_EQ(l.result.source_width, astc ? 2 : 4);
	}
	// Cleared by hand, because TexLoad's own TearDown does not restore it.
	device.m_reserved_flag = false;
}

TEST_F(TexLoad, AstcBlocksNeedTheDevicesSupport)
{
	// Levels of 4 x 4, 2 x 2 and 1 x 1 still take a whole block each, so the chain comes to 3 * 16
	// = 48 bytes.
	ktx2_layout astc;  // 4 x 4 ASTC 4x4: one 16-byte block a level
	astc.vk_format = 157;
	astc.level_count = 3;
	astc.levels = {std::string(16, 'a'), std::string(16, 'b'), std::string(16, 'c')};
	// Rows are declared to go upward, so no flipping is involved and the device flag alone decides
	// between the two loads below.
	astc.key_values = {{"KTXorientation", "ru"}};
	const std::string path = write("blocks.ktx2", make_ktx2(astc));
	EXPECT_EQ(load(file_data(path, 1)).ok, 0);
	EXPECT_TRUE(logged("E/TEX: The texture " + path + " is ASTC, which this device cannot use"));

	// The same file and filter are used again, so a success now can come only from the flag.
	device.m_reserved_flag = true;
	loaded l = load(file_data(path, 1));
	device.m_reserved_flag = false;
	ASSERT_EQ(l.ok, 1);
	EXPECT_EQ(l.result.image.format, F::rgba_astc_4x4);
	EXPECT_EQ(l.pixels.size(), 48u);
}

TEST_F(TexLoad, ASizeNotAPowerOfTwoIsPaddedWithZeros)
{
	// Each side goes up to the next power of two: 300 becomes 512 and 200 becomes 256.
	const std::string path = write("odd.png", png_file(300, 200, 9));
	loaded l = load(file_data(path, 1));
	ASSERT_EQ(l.ok, 1);
	EXPECT_TRUE(logged("W/TEX: WARNING: texture " + path + " has a size that is not a power of 2"));
	EXPECT_EQ(l.result.image.width, 512);
	EXPECT_EQ(l.result.image.height, 256);
	EXPECT_EQ(l.result.image.row_padding, 0);
	// The usable size stays at 300 x 200, which lets a caller tell the picture from its padding.
	// The texture itself is described with the padded size.
	EXPECT_EQ(l.result.usable_width, 300);
	EXPECT_EQ(l.result.source_height, 200);
	EXPECT_EQ(l.result.texture_desc.width, 512);
	ASSERT_EQ(l.pixels.size(), 512u * 256 * 3);
	// Reads the first of the three bytes of a texel. The picture sits at the start of the padded
	// image, so x from 300 and y from 200 must be zero.
	auto at = [&](int x, int y) { return l.pixels[((size_t)y * 512 + x) * 3]; };
	EXPECT_EQ(at(0, 0), 9);
	EXPECT_EQ(at(299, 199), 9);
	EXPECT_EQ(at(300, 0), 0);
	EXPECT_EQ(at(0, 200), 0);
	EXPECT_EQ(at(511, 255), 0);

	// Kept as it is: no warning, no padding.
	const std::string kept = write("kept.png", png_file(300, 200, 9));
	// A new file name is needed for the check below: the log still holds the warning about
	// odd.png, so the search has to include this file's own path.
	l = load(file_data(kept, 1 | tex_filter_keep_size));
	ASSERT_EQ(l.ok, 1);
	EXPECT_EQ(l.result.image.width, 300);
	EXPECT_FALSE(logged(kept + " has a size"));
}

TEST_F(TexLoad, DdsAndKtx2FilesNeedAChain)
{
	dds_layout flat;
	// These DDS header flags leave out the one for a mipmap count (0x20000), so the file declares
	// no chain.
	flat.flags = 0x1007;
	ktx2_layout one;  // 4 x 4 rgba8, one level
	for (const std::string& path : {write("flat.dds", make_dds(flat)), write("one.ktx2", make_ktx2(one))})
		EXPECT_EQ(load(file_data(path, 1)).ok, 0) << path;
	// The / binds tighter than the +, so the path is joined first and then placed in the message.
	EXPECT_TRUE(logged("The texture " + dir / "flat.dds" + " is DDS but does not have pre-generated mipmaps"));

	// 12 x 4 in DXT5 takes 3 blocks, then 2 for 6 x 2 and 1 for 3 x 1, at 16 bytes each. The data
	// is complete, so the size alone is what gets refused. A PNG of such a size would be padded
	// instead.
	dds_layout odd;
	odd.width = 12;
	odd.data = std::string(16 * 3 + 16 * 2 + 16, 'd');
	EXPECT_EQ(load(file_data(write("odd.dds", make_dds(odd)), 1)).ok, 0);
	EXPECT_TRUE(logged("is DDS but its size is not power of 2"));
}

TEST_F(TexLoad, ATruncatedDdsIsFilledFromItsLastCompleteLevel)
{
	// 24 bytes cover level 0 and half of level 1, which gives the "expected 16, got 8" in the
	// message. Consecutive byte values show where each output byte came from.
	dds_layout cut;  // 4 x 4 DXT5: three levels of one 16-byte block
	cut.data.clear();
	for (int i = 0; i < 24; ++i)
		cut.data += char(i);
	const std::string path = write("cut.dds", make_dds(cut));
	loaded l = load(file_data(path, 1));
	ASSERT_EQ(l.ok, 1);
	// Two levels lack data, yet the warning comes once for the file.
	EXPECT_EQ(count("appears to be truncated"), 1u);
	EXPECT_TRUE(logged("The texture " + path + " appears to be truncated (expected 16 bytes of mip data, got 8)"));
	EXPECT_EQ(l.result.image.format, F::rgba_bc3);
	EXPECT_EQ(l.result.image.mip_flag, 1);
	ASSERT_EQ(l.pixels.size(), 48u);
	// What is there, then the last complete level repeated, then turned upside down.
	std::vector<uint8_t> expected(48);
	// Bytes 24 to 47 start again at the beginning of level 0. Level 1 becomes 16..23 followed by
	// 0..7, and level 2 becomes 8..15 followed by 0..7: the repeat runs on across the level
	// boundary and does not restart there.
	for (int i = 0; i < 48; ++i)
		expected[i] = uint8_t(i < 24 ? i : (i - 24) % 16);
	// The flip works inside the blocks, so the expected bytes go through the same function, with
	// the chain flag set so that all three levels are turned.
	TEX_flip_y(desc(F::rgba_bc3, 4, 4, 1), expected.data(), nullptr);
	EXPECT_EQ(l.pixels, expected);

	// With 8 bytes not even the first level is complete, so there is nothing to repeat and the
	// load fails.
	cut.data.resize(8);
	EXPECT_EQ(load(file_data(write("nothing.dds", make_dds(cut)), 1)).ok, 0);
}

TEST_F(TexLoad, Ktx2ScaleCannotDropMoreLevelsThanTheFileHas)
{
	// A 4 x 4 rgba8 level of 64 bytes and a 2 x 2 level of 16; the 1 x 1 level that would end the
	// chain is absent.
	ktx2_layout two;
	two.level_count = 2;
	two.levels = {std::string(64, 'a'), std::string(16, 'b')};
	const std::string path = write("two.ktx2", make_ktx2(two));
	// 5 is full size and each step below it halves, so the 2 x 2 level becomes the new base and is
	// read straight from the file.
	reno.tex_res = 4;  // half: the 2 x 2 level
	loaded l = load(file_data(path, 1));
	ASSERT_EQ(l.ok, 1);
	EXPECT_EQ(l.result.image.width, 2);
	// The chain is still completed down to 1 x 1, giving 4 + 1 texels of 4 bytes, with the absent
	// level left at zero.
	ASSERT_EQ(l.pixels.size(), 16u + 4);
	EXPECT_EQ(l.pixels[0], 'b');
	EXPECT_EQ(l.pixels[16], 0);	// the 1 x 1 level the file lacks
	// The scale is held at 1/4 so that 4 texels do not shrink below one. That asks for a third
	// level, and the file has only two.
	reno.tex_res = 0;  // a quarter: past the last level
	EXPECT_EQ(load(file_data(path, 1)).ok, 0);
}

TEST_F(TexLoad, LayersStackedVerticallyBecomeLayers)
{
	// 1024 rows split into 4 layers give 256 rows each, so every layer is a power of two on both
	// sides.
	const std::string path = write("stack.png", png_file(256, 1024, 3));
	// The image reports 4 layers for all three kinds, but the texture description differs. Only
	// the array kind 0x30 puts the 4 into its layers; the volume kind 0x10 and the plain kind
	// report it as depth, the plain one while staying a 2D texture.
	struct row
	{
		tex_filter_type kind;
		int depth;
		uint32_t array_layers;
		gfx_texture_type type;
	} rows[] = {{0x00, 4, 1, gfx_texture_type_2d}, {0x30, 1, 4, gfx_texture_type_2d_array},
		{0x10, 4, 1, gfx_texture_type_3d}};
	for (const row& r : rows)
	{
		loaded l = load(file_data(path, 1 | r.kind, 4));
		ASSERT_EQ(l.ok, 1);
		EXPECT_EQ(l.result.image.width, 256);
		EXPECT_EQ(l.result.image.height, 256);
		EXPECT_EQ(l.result.image.layers, 4);
		EXPECT_EQ(l.result.texture_desc.type, r.type);
		EXPECT_EQ(l.result.texture_desc.depth, r.depth);
		EXPECT_EQ(l.result.texture_desc.layers, r.array_layers);
	}
}

TEST_F(TexLoad, TexturesAbove8192Fail)
{
	// Just over the limit in one direction only. A single row keeps the picture to 8200 * 3 =
	// 24600 bytes.
	const std::string path = write("wide.png", png_file(8200, 1, 1));
	EXPECT_EQ(load(file_data(path, 1)).ok, 0);
	EXPECT_TRUE(logged("E/TEX: Too large a texture, Skyvane can't load file " + path));
}

TEST_F(TexLoad, ResolutionScaleShrinksFilteredOrBoxed)
{
	const std::string path = write("eight.png", png_file(8, 8, 200));
	// One step below full size, so 8 x 8 becomes 4 x 4.
	reno.tex_res = 4;
	// Both ways of shrinking must agree on the sizes and on an even colour.
	for (float good : {1.0f, 0.0f})
	{
		g_tex_good_minify.m_value = good;
		loaded l = load(file_data(path, 1));
		ASSERT_EQ(l.ok, 1);
		EXPECT_EQ(l.result.image.width, 4) << good;
		// The usable size follows the scale, while the source size remains that of the file.
		EXPECT_EQ(l.result.usable_width, 4);
		EXPECT_EQ(l.result.source_width, 8);
		// An even picture should stay even; the tolerance of 1 allows for rounding in the filter.
		// Using at() makes an empty result fail the test, not read out of bounds.
		EXPECT_NEAR(l.pixels.at(0), 200, 1);
	}
	// A chain is built even when the scale leaves a single texel.
	g_tex_good_minify.m_value = 1.0f;
	// Five halvings would take 4 x 4 below one texel, so the scale stops at 1/4 and the picture
	// becomes 1 x 1.
	reno.tex_res = 0;
	loaded l = load(file_data(write("four.png", png_file(4, 4, 50)), 1 | tex_filter_mipmapped));
	ASSERT_EQ(l.ok, 1);
	EXPECT_EQ(l.result.image.width, 1);
	EXPECT_EQ(l.result.image.mip_flag, 1);
}

// Size of the one allocation to refuse. It is a global because the allocator hook is a plain
// function and can capture nothing.
size_t g_refused_size = 0;
void* refusing_allocator(size_t n) { return n == g_refused_size ? nullptr : std::malloc(n); }

TEST_F(TexLoad, AFailedAllocationForDownscalingFailsTheLoad)
{
	const std::string path = write("eight.png", png_file(8, 8, 200));
	reno.tex_res = 4;
	// Exactly the half-size RGB picture: 4 * 4 * 3 = 48 bytes. The full 8 x 8 picture needs 192,
	// so requests of that size still succeed and the failure falls on the shrinking step.
	g_refused_size = 4 * 4 * 3;
	UTL_reserve_set_allocator(refusing_allocator);
	const int ok = load(file_data(path, 1)).ok;
	// The default allocator and the reserve state are put back before the check, so the rest of
	// the program runs normally whatever the result. A memory panic left standing would stop later
	// loads, as MemoryPanicReadsNothing shows.
	UTL_reserve_set_allocator(nullptr);
	UTL_reserve_reset();
	EXPECT_EQ(ok, 0);
}

TEST_F(TexLoad, CalculateUsableScale)
{
	// tex_res 5 is full size and each step below halves, so 2 gives 1/8; 7 still gives 1, so
	// nothing is enlarged. 0x2000000 ignores the setting. At tex_res 4, 0x800000 moves one step up
	// to 1, 0x1000000 one step down to 1/4, and both together act as neither, 1/2. The scale
	// passed in is applied as well.
	struct row
	{
		int tex_res;
		tex_filter_type filter;
		float scale;
		unsigned w, h;
		uint32_t device_max;
		float expected;
	} rows[] = {
		{5, 0, 1.0f, 256, 256, 16384, 1.0f},
		{2, 0, 1.0f, 256, 256, 16384, 0.125f},
		{2, 0x2000000, 1.0f, 256, 256, 16384, 1.0f},
		{4, 0x800000, 1.0f, 256, 256, 16384, 1.0f},
		{4, 0x1000000, 1.0f, 256, 256, 16384, 0.25f},
		{4, 0x1800000, 1.0f, 256, 256, 16384, 0.5f},
		{5, 0, 0.5f, 256, 256, 16384, 0.5f},
		{0, 0, 1.0f, 16, 8, 16384, 0.125f},	 // never below one texel
		{5, 0, 1.0f, 4096, 1024, 1024, 0.25f},  // the device limit halves
		{7, 0, 1.0f, 64, 64, 16384, 1.0f},
	};
	for (const row& r : rows)
	{
		reno.tex_res = r.tex_res;
		// With 4096 x 1024 and a limit of 1024, two halvings are needed for the longer side, and
		// the shorter one shrinks along to 256.
		device.m_max_texture_size = r.device_max;
		// The path "x" is never opened, as the scale comes from the arguments, the filter and the
		// globals. The results are powers of two, so comparing floats exactly is sound.
		EXPECT_EQ(file_data("x", r.filter).calculate_usable_scale(r.scale, r.w, r.h), r.expected)
			<< r.tex_res << " " << std::hex << r.filter;
	}
}

TEST_F(TexLoad, DescriptionsSamplersAndUsage)
{
	// Each row adds flags to colour 2 and changes only what they touch. 0x200 turns on levels and
	// moves filtering from 1 to 2, while 0x400 sets filtering to 0 with or without levels. The
	// wrap flags change a mode from 1 to 0. Usage starts at 0x19 and gains one bit per flag, such
	// as 0x1B for 0x100000.
	struct row
	{
		tex_filter_type filter;
		gfx_texture_type type;
		gfx_texture_usage usage;
		uint32_t mipmapped, samples;
		int32_t filtering, wrap_s, wrap_t, wrap_r, compare;
	} rows[] = {
		{0x2, gfx_texture_type_2d, 0x19, 0, 1, 1, 1, 1, 1, 0},
		{0x2 | 0x200, gfx_texture_type_2d, 0x19, 1, 1, 2, 1, 1, 1, 0},
		{0x2 | 0x400, gfx_texture_type_2d, 0x19, 0, 1, 0, 1, 1, 1, 0},
		{0x2 | 0x600, gfx_texture_type_2d, 0x19, 1, 1, 0, 1, 1, 1, 0},
		{0x2 | 0x8000, gfx_texture_type_2d, 0x19, 0, 1, 1, 0, 1, 1, 0},
		{0x2 | 0x4000 | 0x10000, gfx_texture_type_2d, 0x19, 0, 1, 1, 1, 0, 0, 0},
		{0x2 | 0x100000, gfx_texture_type_2d, 0x1B, 0, 1, 1, 1, 1, 1, 0},
		{0x2 | 0x10000000, gfx_texture_type_2d, 0x1D, 0, 1, 1, 1, 1, 1, 0},
		{0x2 | 0x8000000, gfx_texture_type_2d, 0x119, 0, 1, 1, 1, 1, 1, 0},
		{0x2 | 0x20, gfx_texture_type_cube, 0x19, 0, 1, 1, 1, 1, 1, 0},
		{0x2 | 0x40, gfx_texture_type_2d_msaa, 0x19, 0, 4, 1, 1, 1, 1, 0},
		{0x7, gfx_texture_type_2d, 0x19, 0, 1, 1, 1, 1, 1, 1},	// depth24 compares
	};
	for (const row& r : rows)
	{
		TEX_obj_load_data data = memory_data(r.filter);
		// An arbitrary number, followed to the pool field of the description.
		data.description_tag = 77;
		loaded l = load(data);
		ASSERT_EQ(l.ok, 1);
		const gfx_texture_desc& d = l.result.texture_desc;
		const gfx_sampler_desc& s = l.result.sampler_desc;
		SCOPED_TRACE(testing::Message() << std::hex << r.filter);
		EXPECT_EQ(d.type, r.type);
		EXPECT_EQ(d.usage, r.usage);
		EXPECT_EQ(d.mipmapped, r.mipmapped);
		EXPECT_EQ(d.samples, r.samples);
		EXPECT_EQ(d.pool, 77u);
		EXPECT_EQ(d.width, 4);
		EXPECT_EQ(s.min_filter, r.filtering);
		EXPECT_EQ(s.mag_filter, r.filtering);
		EXPECT_EQ(s.wrap_s, r.wrap_s);
		EXPECT_EQ(s.wrap_t, r.wrap_t);
		EXPECT_EQ(s.wrap_r, r.wrap_r);
		EXPECT_EQ(s.compare, r.compare);
		// These three values hold for every row: no anisotropy, and a level range wide enough not
		// to restrict any chain.
		EXPECT_EQ(s.max_anisotropy, 1.0f);
		EXPECT_EQ(s.min_lod, -1000.0f);
		EXPECT_EQ(s.max_lod, 1000.0f);
	}
}

TEST_F(TexLoad, FormatChanges)
{
	// A flag that has no matching format changes nothing: rgb8 stays rgb8 with the half-float flag
	// 0x20000, and r8 stays r8 with the sRGB flag 0x80000.
	struct row
	{
		tex_filter_type filter;
		F format;
	} rows[] = {
		{9 | 0x20000, F::r16f}, {10 | 0x20000, F::rg16f}, {2 | 0x20000, F::rgba16f}, {1 | 0x20000, F::rgb8},
		{1 | 0x80000, F::srgb8}, {2 | 0x80000, F::srgba8}, {8 | 0x80000, F::sbgra8}, {9 | 0x80000, F::r8},
		{3, F::alpha8},
	};
	for (const row& r : rows)
	{
		loaded l = load(memory_data(r.filter));
		ASSERT_EQ(l.ok, 1);
		EXPECT_EQ(l.result.image.format, r.format) << std::hex << r.filter;
		EXPECT_EQ(l.result.texture_desc.format, r.format);
	}
	// Files decode to bytes, not the floats those formats take.
	const std::string path = write("f.png", png_file(2, 2, 1));
	// The memory case above passes with the same filter because no bytes have to be converted
	// there.
	EXPECT_EQ(load(file_data(path, 2 | 0x20000)).ok, 0);
	EXPECT_TRUE(logged("E/TEX: The texture " + path));
	// The sRGB variant of a DDS chain.
	loaded dds = load(file_data(write("s.dds", make_dds(dds_layout())), 1 | 0x80000));
	// The filter asks for colour 1, but a compressed file brings its own format; the flag only
	// switches it to the sRGB twin.
	EXPECT_EQ(dds.result.image.format, F::srgba_bc3);
	// The sRGB variants of the other formats files bring: KTX2 levels of 4 x 4, 2 x 2 and 1 x 1
	// (one block each) and an uncompressed DDS without alpha.
	const struct
	{
		uint32_t vk_format;
		size_t block;
		F srgb;
	} files[] = {{131, 8, F::srgb_bc1}, {133, 8, F::srgba_bc1}, {135, 16, F::srgba_bc2}};
	// s.dds has to be loaded before this loop writes s.ktx2 beside it, because a KTX2 twin comes
	// before DDS in the file choice.
	for (const auto& f : files)
	{
		ktx2_layout k;
		k.vk_format = f.vk_format;
		k.level_count = 3;
		k.levels = {std::string(f.block, 'a'), std::string(f.block, 'b'), std::string(f.block, 'c')};
		const loaded l = load(file_data(write("s.ktx2", make_ktx2(k)), 1 | 0x80000));
		ASSERT_EQ(l.ok, 1) << f.vk_format;
		EXPECT_EQ(l.result.image.format, f.srgb) << f.vk_format;
	}
	dds_layout bgr;
	// This pixel format flag marks plain RGB data, without a compression code and without alpha.
	bgr.pf_flags = 0x40;
	// Three bytes per texel for 16, 4 and 1 texels. Rows are packed, so the 2-texel rows take 6
	// bytes with no padding.
	bgr.data = std::string(48 + 12 + 3, 'e');
	loaded plain = load(file_data(write("p.dds", make_dds(bgr)), 1 | 0x80000));
	ASSERT_EQ(plain.ok, 1);
	EXPECT_EQ(plain.result.image.format, F::sbgr8);
}

// sRGB texels lie in memory as their linear twins: a KTX2 file whose rows go downward turns
// over like one of those.
TEST_F(TexLoad, SrgbKtx2RowsTurnOverLikeTheirLinearTwins)
{
	// The Vulkan numbers of the three-channel and the four-channel 8-bit sRGB formats.
	for (uint32_t vk_format : {29u, 43u})
	{
		const size_t texel = vk_format == 29 ? 3 : 4;
		// No orientation key is given, so the rows count as going downward and must be turned
		// over.
		ktx2_layout k;  // 1 x 2 and 1 x 1, file rows top first
		k.vk_format = vk_format;
		k.width = 1;
		k.height = 2;
		k.level_count = 2;
		k.levels = {std::string(texel, 't') + std::string(texel, 'b'), std::string(texel, 'x')};
		const loaded l = load(file_data(write("s.ktx2", make_ktx2(k)), 1));
		ASSERT_EQ(l.ok, 1) << vk_format;
		// Only the two rows of the first level change places; the second level has a single row
		// and stays as it was.
		EXPECT_EQ(std::string(l.pixels.begin(), l.pixels.end()),
			std::string(texel, 'b') + std::string(texel, 't') + std::string(texel, 'x'))
			<< vk_format;
	}
}

// BMP and PNG files are told by their first bytes, whatever their names; other bytes fail.
TEST_F(TexLoad, BitmapsAreToldByTheirSignatureAndOtherFilesFail)
{
	// 3 x 2, bottom row first, as the decoder keeps it; padded to 4 x 2.
	const std::vector<uint8_t> bgr = {30, 20, 10, 60, 50, 40, 90, 80, 70, 3, 2, 1, 6, 5, 4, 9, 8, 7};
	// The name says PNG but the bytes are BMP, so a result at all shows that the signature
	// decides.
	loaded l = load(file_data(write("b.png", make_bmp(3, 2, bgr)), 1));
	ASSERT_EQ(l.ok, 1);
	EXPECT_EQ(l.result.image.format, F::rgb8);
	EXPECT_EQ(l.result.image.width, 4);
	// The width 3 is padded to 4, and the height 2 is already a power of two.
	EXPECT_EQ(l.result.usable_width, 3);
	ASSERT_EQ(l.pixels.size(), 4u * 2 * 3);
	// The decoder swaps the file's BGR to RGB, so 30, 20, 10 comes out as 10, 20, 30. The fourth
	// texel of the row, bytes 9 to 11, is padding.
	EXPECT_EQ(std::vector<uint8_t>(l.pixels.begin(), l.pixels.begin() + 6), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
	EXPECT_EQ(std::vector<uint8_t>(l.pixels.begin() + 9, l.pixels.begin() + 12), (std::vector<uint8_t>{0, 0, 0}));

	EXPECT_EQ(load(file_data(write("text.png", "not an image at all"), 1)).ok, 0);
}

// A DXT1 chain with a block in its transparent mode loads as rgba_bc1.
TEST_F(TexLoad, Dxt1WithATransparentBlockHasAlpha)
{
	// In the first block below, the colours are 0x0000 and 0xFFFF, little endian, and index byte 3
	// makes its first texel transparent. The string is built with an explicit length because it
	// contains zero bytes, at which a plain literal would end.
	dds_layout dxt1;
	dxt1.fourcc = "DXT1";
	// Three 8-byte blocks; the first one three-colour (first colour below the second) using index 3.
	dxt1.data = std::string("\x00\x00\xff\xff\x03\x00\x00\x00", 8) + std::string(16, '\x00');
	for (tex_filter_type srgb : {0u, 0x80000u})
	{
		const loaded l = load(file_data(write("t.dds", make_dds(dxt1)), 1 | srgb));
		ASSERT_EQ(l.ok, 1);
		EXPECT_EQ(l.result.image.format, srgb ? F::srgba_bc1 : F::rgba_bc1);
	}
	// Two equal colours also select the three-colour mode, but every index is 0 here. The loader
	// must therefore look at the indices and not only at the mode to decide on alpha.
	dxt1.data = std::string(24, '\x00');  // no transparent block
	EXPECT_EQ(load(file_data(write("o.dds", make_dds(dxt1)), 1)).result.image.format, F::rgb_bc1);
}

TEST_F(TexLoad, NormalMaps)
{
	// Uncompressed memory textures with their chain: 4 x 4, 2 x 2, 1 x 1.
	struct row
	{
		// 0x40000000 marks a material texture and 0x80 a normal map. Given a chain, the loader
		// repacks the pixels to the channels it needs, and mapping tells the shader side where to
		// find them. bgra8 is not repacked: it keeps its format and gets a swizzle plus a log
		// line.
		tex_filter_type colour;
		int mip;
		F format;
		gfx_channel_mapping mapping;
		bool cannot_compress;
	} rows[] = {
		{3, 1, F::r8, k_zero_red, false},
		{2, 1, F::rg8, 0, false},
		{1, 1, F::r8, k_one_green, false},
		{2, 0, F::rgba8, 0, false},	 // no chain: left alone
		{8, 1, F::bgra8, k_blue_alpha, true},
	};
	for (const row& r : rows)
	{
		TEX_obj_load_data data = memory_data(r.colour | 0x40000080, 4, 4, r.mip);
		loaded l = load(data);
		ASSERT_EQ(l.ok, 1);
		EXPECT_EQ(l.result.image.format, r.format) << r.colour;
		EXPECT_EQ(l.result.mapping, r.mapping) << r.colour;
		// The log covers the whole test, so the one row that expects the message has to stay last.
		EXPECT_EQ(logged("cannot be compressed"), r.cannot_compress) << r.colour;
	}
	// rgba8 keeps blue and alpha of every level.
	TEX_obj_load_data data = memory_data(2 | 0x40000080, 2, 2, 1);
	// 2 x 2 and 1 x 1 make 5 texels. Each channel gets its own range of values, so a wrong choice
	// of channel would show.
	data.memory_pixels = static_cast<unsigned char*>(std::malloc(5 * 4));
	for (int i = 0; i < 5; ++i)
		std::memcpy(data.memory_pixels + 4 * i, std::string{char(i), 'g', char(10 + i), char(20 + i)}.data(), 4);
	loaded l = load(data);
	ASSERT_EQ(l.pixels.size(), 10u);
	EXPECT_EQ(l.pixels, (std::vector<uint8_t>{10, 20, 11, 21, 12, 22, 13, 23, 14, 24}));
	// rgb8 keeps blue.
	data = memory_data(1 | 0x40000080, 2, 2, 1);
	data.memory_pixels = static_cast<unsigned char*>(std::malloc(5 * 3));
	for (int i = 0; i < 5; ++i)
		std::memcpy(data.memory_pixels + 3 * i, std::string{char(i), 'g', char(30 + i)}.data(), 3);
	l = load(data);
	EXPECT_EQ(l.result.image.format, F::r8);
	EXPECT_EQ(l.pixels, (std::vector<uint8_t>{30, 31, 32, 33, 34}));

	// Block formats: BC1 to BC3 get a swizzle, later ones cannot be normal maps.
	const std::string dxt = write("n.dds", make_dds(dds_layout()));
	// Compressed blocks are left as they are, so blue and alpha are reached through the mapping,
	// with a log line to say so.
	l = load(file_data(dxt, 1 | 0x40000080));
	ASSERT_EQ(l.ok, 1);
	EXPECT_EQ(l.result.mapping, k_blue_alpha);
	EXPECT_TRUE(logged(dxt + " compressed texture used as material source"));
	ktx2_layout bc4;
	// BC4 has a single channel and 8-byte blocks, so there is no blue or alpha to point a swizzle
	// at.
	bc4.vk_format = 139;
	bc4.level_count = 3;
	bc4.levels = {std::string(8, 'a'), std::string(8, 'b'), std::string(8, 'c')};
	bc4.key_values = {{"KTXorientation", "ru"}};  // rows upward: nothing to flip
	const std::string ktx = write("n.ktx2", make_ktx2(bc4));
	EXPECT_EQ(load(file_data(ktx, 1 | 0x40000080)).ok, 0);
	EXPECT_TRUE(logged(ktx + ": r_bc4 cannot be used for TEXTURE_NORMAL"));
	// Rows downward would need flipping, which BC4 blocks cannot have.
	bc4.key_values.clear();
	// Loaded without the normal map flags, so the refusal can come only from the direction of the
	// rows.
	const std::string down = write("down.ktx2", make_ktx2(bc4));
	EXPECT_EQ(load(file_data(down, 1)).ok, 0);
	EXPECT_TRUE(logged("The texture " + down + " is r_bc4 with rows downward, which cannot be flipped"));

	// Material textures that are not normal maps: red shows as green.
	EXPECT_EQ(load(memory_data(9 | 0x40000000)).result.mapping, k_zero_red);
	// Colour 2 in the next line has a green channel of its own and needs no mapping.
	EXPECT_EQ(load(memory_data(11 | 0x40000000)).result.mapping, k_zero_red);
	EXPECT_EQ(load(memory_data(2 | 0x40000000)).result.mapping, 0u);
}

TEST_F(TexLoad, TwoChannelReductionsOfDecodedFiles)
{
	// A grey file read with the file's own alpha mode (code 4) decodes to alpha8: a flat 2 x 2
	// rg8 normal of its own, even from a single texel.
	loaded flat = load(file_data(write("g.png", png_file(1, 1, 90, 0)), 4 | 0x80));
	// The constant fill shows that neither the grey value 90 nor the 1 x 1 size of the file
	// reaches the result: it is 2 x 2 texels of two bytes each.
	ASSERT_EQ(flat.ok, 1);
	EXPECT_EQ(flat.result.image.format, F::rg8);
	EXPECT_EQ(flat.result.image.width, 2);
	EXPECT_EQ(flat.pixels, std::vector<uint8_t>(8, 0x82));

	// Red and green vary per texel while blue and alpha are constant, so the result shows which
	// pair was kept.
	png_layout rgba;
	rgba.width = rgba.height = 2;
	rgba.colour_type = 6;
	for (int i = 0; i < 4; ++i)
		rgba.rows.insert(rgba.rows.end(), {uint8_t(i), uint8_t(10 + i), 200, 255});
	const std::string path = write("rg.png", make_png(rgba));
	// Both flag sets keep red and green, unlike 0x40000080 in NormalMaps, which takes blue and
	// alpha from rgba8.
	for (tex_filter_type filter : {6u | 0x80u, 6u | 0x40000100u})
	{
		loaded l = load(file_data(path, filter));
		ASSERT_EQ(l.ok, 1);
		EXPECT_EQ(l.result.image.format, F::rg8) << std::hex << filter;
		ASSERT_EQ(l.pixels.size(), 8u);
		// Texel 2 opens the lower row of the file, and it has red 2 and green 12.
		EXPECT_EQ(l.pixels[0], 2);	// bottom row first
		EXPECT_EQ(l.pixels[1], 12);
	}
}

// Adds the path of a file that is never written, for tests of what each fail mode does when
// nothing can be found.
class TexFail : public TexLoad
{
protected:
	// Set while the fixture is constructed, before SetUp runs, so dir must already have its path
	// by then.
	std::string missing = dir / "missing.png";
};

TEST_F(TexFail, QuietAndFlaggedFailures)
{
	// Each flagged mode is paired with the tman query and reset for its own flag; the quiet mode
	// has none and must log nothing.
	struct row
	{
		tex_fail_mode mode;
		bool (tman_class::*has)() const;
		int (tman_class::*reset)();
	} rows[] = {
		{tex_fail_quiet, nullptr, nullptr},
		{tex_fail_scenery, &tman_class::has_scene_load_fail, &tman_class::reset_scene_load_fail},
		{tex_fail_aircraft, &tman_class::has_plane_load_fail, &tman_class::reset_plane_load_fail},
		{tex_fail_instrument, &tman_class::has_instl_load_fail, &tman_class::reset_instl_load_fail},
	};
	const std::string line = "WARNING: we are missing the texture: " + missing + ".\n";
	for (const row& r : rows)
	{
		TEX_obj* tex = new TEX_obj(-1, missing, 0, 1, 1, r.mode, 0, nullptr, 0, false);
		// All rows ask for the same file and would log the same line, so only the difference from
		// this count belongs to the current row.
		const size_t before = count(line);
		EXPECT_EQ(tex->load_now_sync(), 0);
		// A failed load still leaves something to bind: the placeholder.
		EXPECT_EQ(tex->get_bindable().get(), TEX_obj::get_placeholder());
		EXPECT_EQ(count(line) - before, r.mode == tex_fail_quiet ? 0u : 1u) << r.mode;
		if (r.has)
		{
			// The flag is reset straight after the check, so it does not linger into later tests;
			// the last line of this test confirms that for scenery.
			EXPECT_TRUE((tman.*r.has)());
			(tman.*r.reset)();
		}
		tex->release();
	}
	EXPECT_FALSE(tman.has_scene_load_fail());
}

TEST_F(TexFail, FatalFailureEndsTheProgramWithItsFourLines)
{
	// The statement runs in a child process, so the exit leaves the other tests running. Alerts go
	// to stderr because that is the only output the pattern is matched against, and the (.|\n)*
	// parts span the line breaks between the messages.
	EXPECT_EXIT(
		{
			skv_test::show_alerts_on_stderr();
			TEX_obj tex(-1, missing, 0, 1, 1, tex_fail_fatal, 0, nullptr, 0, false);
			tex.load_now_sync();
		},
		testing::ExitedWithCode(1),
		"Skyvane tried to load a texture that you do not have\\.(.|\n)*"
		"This probably indicates you need to reinstall Skyvane\\.(.|\n)*"
		"You can download the latest version from www\\.skyvane\\.example\\. The missing file is:(.|\n)*"
		"missing\\.png");
}

TEST_F(TexFail, MemoryPanicReadsNothing)
{
	// The file is present and valid, so only the panic can make the first load fail.
	const std::string path = write("here.png", png_file(2, 2, 1));
	UTL_total_mem_fail_msg();
	TEX_obj* tex = new TEX_obj(-1, path, 0, 1, 1, tex_fail_quiet, 0, nullptr, 0, false);
	EXPECT_EQ(tex->load_now_sync(), 0);
	// Ends the panic before the checks, so a failed one does not leave it on for other tests.
	UTL_reserve_reset();
	EXPECT_EQ(tex->get_bindable().get(), TEX_obj::get_placeholder());
	// No texture was created under this path, not even an empty one.
	for (gfx_texture* t : gfx_texture::get_all_textures())
		EXPECT_NE(t->get_name(), path);
	// The same object loads once the panic is over, so an earlier failure does not stick to it.
	EXPECT_EQ(tex->load_now_sync(), 1);
	tex->release();
}

TEST_F(TexLoad, MemoryTexturesUploadTheirChainOrMakeIt)
{
	// With mip at 1 the buffer holds the full chain of 84 bytes, with 0 only the 64 bytes of the
	// base level. Either way the upload must have three regions.
	for (int mip : {0, 1})
	{
		const size_t bytes = mip ? (16 + 4 + 1) * 4 : 16 * 4;
		auto* pixels = static_cast<unsigned char*>(std::malloc(bytes));
		std::memset(pixels, 0x40, bytes);
		TEX_obj* tex = new TEX_obj(-1, 2 | tex_filter_mipmapped | tex_filter_mip_plain, pixels, 4, 4, 1, mip, 0, "m");
		ASSERT_EQ(tex->load_now_sync(), 1);
		skv_test::fake_texture* image = fake_of(tex->get_bindable().get());
		ASSERT_NE(image, nullptr);
		// One upload carries the whole chain, with a region for each level.
		ASSERT_EQ(image->uploads.size(), 1u);
		EXPECT_EQ(image->uploads[0].size(), 3u) << mip;
		EXPECT_EQ(image->staging.at(image->uploads[0][2].buffer_offset), 0x40);  // the 1 x 1 level
		// The count covers the pixels handed in. Levels made at upload are not added, so the case
		// without a chain stays at 64.
		EXPECT_EQ(tex->get_loaded_data().bytes, mip ? 84 : 64);
		tex->release();
	}
}

// Every face of every level reaches its own layer, with or without a chain.
TEST_F(TexLoad, CubeTexturesUploadEachFaceOfEachLevel)
{
	// Levels are asked for only when the buffer has them; a cube whose levels are made is covered
	// by the next test.
	for (int mip : {0, 1})
	{
		const int levels = mip ? 3 : 1;	 // 4 x 4, 2 x 2, 1 x 1
		const size_t bytes = mip ? 6 * (16 + 4 + 1) * 4 : 6 * 16 * 4;
		auto* pixels = static_cast<unsigned char*>(std::malloc(bytes));
		unsigned char* p = pixels;
		// The buffer runs level by level, with all six faces of one level before the next. Each
		// image is filled with its own value, such as 0x23 for level 1, face 3, so a region
		// reading from the wrong offset is noticed.
		for (int level = 0, side = 4; level < levels; ++level, side /= 2)
			for (int face = 0; face < 6; ++face, p += side * side * 4)
				std::memset(p, 0x10 * (level + 1) + face, side * side * 4);
		const tex_filter_type filter = 2 | 0x20 | (mip ? (tex_filter_type)tex_filter_mipmapped : 0);
		TEX_obj* tex = new TEX_obj(-1, filter, pixels, 4, 4, 1, mip, 0, "cube");
		ASSERT_EQ(tex->load_now_sync(), 1);
		skv_test::fake_texture* image = fake_of(tex->get_bindable().get());
		ASSERT_NE(image, nullptr);
		ASSERT_EQ(image->uploads.size(), 1u);
		const std::vector<gfx_buffer_image_copy>& regions = image->uploads[0];
		EXPECT_EQ(regions.size(), size_t(6 * levels)) << mip;
		std::set<std::pair<uint32_t, uint32_t>> seen;
		for (const gfx_buffer_image_copy& r : regions)
		{
			SCOPED_TRACE(testing::Message() << "mip " << mip << " level " << r.mip_level << " face " << r.array_layer);
			seen.insert({r.mip_level, r.array_layer});
			const size_t size = size_t(r.width) * r.height * 4;
			// 16, 4 and 1 texels for the three levels, at 4 bytes each.
			EXPECT_EQ(size, size_t(16 >> (2 * r.mip_level)) * 4);
			// Asserted first, because the iterators built below must stay inside the staging
			// buffer.
			ASSERT_LE(r.buffer_offset + size, image->staging.size());
			const std::vector<uint8_t> want(size, uint8_t(0x10 * (r.mip_level + 1) + r.array_layer));
			EXPECT_EQ(std::vector<uint8_t>(image->staging.begin() + r.buffer_offset,
						  image->staging.begin() + r.buffer_offset + size),
				want);
		}
		// Together with the number of regions this shows that no pair of level and face is sent
		// twice and none is left out.
		EXPECT_EQ(seen.size(), size_t(6 * levels));
		tex->release();
	}
}

// Each face of a cube and each layer of an array goes up on its own, at every level: a chain in
// the pixels holds each level's images one after another; without one, each image's own levels
// are made from it. The bytes counted are those of every face or layer.
TEST_F(TexLoad, LayeredTexturesUploadEveryLayerOfEveryLevel)
{
	// A cube is given as 1 layer but has 6 images per level, so the two numbers are kept apart. An
	// array has as many images as layers. bytes counts the buffer handed in: 3 * 21 * 4 = 252 for
	// the array with a chain, 192 for the same array when its levels are made.
	struct row
	{
		const char* name;
		tex_filter_type kind;
		int layers;	 // as given to the texture
		int images;	 // per level
		bool mipmapped;
		bool chain;
		int bytes;
	} rows[] = {
		{"cube, levels made", 0x20, 1, 6, true, false, 6 * 16 * 4},
		{"array", 0x30, 3, 3, false, false, 3 * 16 * 4},
		{"array, chain", 0x30, 3, 3, true, true, 3 * (16 + 4 + 1) * 4},
		{"array, levels made", 0x30, 3, 3, true, false, 3 * 16 * 4},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		// How many levels the buffer holds, which can be fewer than the texture ends up with.
		const int levels = r.chain ? 3 : 1;	 // 4 x 4, 2 x 2, 1 x 1
		const size_t bytes = size_t(r.images) * (r.chain ? 16 + 4 + 1 : 16) * 4;
		auto* pixels = static_cast<unsigned char*>(std::malloc(bytes));
		unsigned char* p = pixels;
		for (int level = 0, side = 4; level < levels; ++level, side /= 2)
			for (int i = 0; i < r.images; ++i, p += side * side * 4)
				std::memset(p, 0x10 * (level + 1) + i, size_t(side) * side * 4);
		const tex_filter_type filter = 2 | r.kind | (r.mipmapped ? (tex_filter_type)tex_filter_mipmapped : 0);
		TEX_obj* tex = new TEX_obj(-1, filter, pixels, 4, 4, r.layers, r.chain, 0, "layered");
		ASSERT_EQ(tex->load_now_sync(), 1);
		skv_test::fake_texture* image = fake_of(tex->get_bindable().get());
		ASSERT_NE(image, nullptr);
		ASSERT_EQ(image->uploads.size(), 1u);
		const std::vector<gfx_buffer_image_copy>& regions = image->uploads[0];
		// A mipmapped texture sends three levels per image whether they came with the pixels or
		// were made.
		EXPECT_EQ(regions.size(), size_t(r.images * (r.mipmapped ? 3 : 1)));
		std::set<std::pair<uint32_t, uint32_t>> seen;
		for (const gfx_buffer_image_copy& c : regions)
		{
			SCOPED_TRACE(testing::Message() << "level " << c.mip_level << " layer " << c.array_layer);
			seen.insert({c.mip_level, c.array_layer});
			const size_t size = size_t(c.width) * c.height * 4;
			// A level keeps a quarter of the texels of the one above it: 16, 4, 1.
			EXPECT_EQ(size, size_t(16 >> (2 * c.mip_level)) * 4);
			ASSERT_LE(c.buffer_offset + size, image->staging.size());
			// Made levels average texels of one value: they keep it.
			const uint8_t value = uint8_t(0x10 * (r.chain ? c.mip_level + 1 : 1) + c.array_layer);
			EXPECT_EQ(std::vector<uint8_t>(image->staging.begin() + c.buffer_offset,
						  image->staging.begin() + c.buffer_offset + size),
				std::vector<uint8_t>(size, value));
		}
		EXPECT_EQ(seen.size(), regions.size());
		EXPECT_EQ(tex->get_loaded_data().bytes, r.bytes);
		tex->release();
	}
}

// A volume without a chain makes its levels from its slices, halving the depth too; an image the
// device takes in a wider format makes its levels from its own texels.
TEST_F(TexLoad, LevelsMadeAtUploadReadOnlyTheBaseLevel)
{
	// Two slices of 2 x 2 rgba8 texels, 16 bytes each. Averaging 0x10 and 0x30 must give 0x20,
	// which neither slice holds, so the made level has to draw on both.
	auto* volume = static_cast<unsigned char*>(std::malloc(2 * 16));
	std::memset(volume, 0x10, 16);
	std::memset(volume + 16, 0x30, 16);
	TEX_obj* tex = new TEX_obj(-1, 2 | 0x10 | tex_filter_mipmapped, volume, 2, 2, 2, 0, 0, "v");
	ASSERT_EQ(tex->load_now_sync(), 1);
	skv_test::fake_texture* image = fake_of(tex->get_bindable().get());
	ASSERT_NE(image, nullptr);
	ASSERT_EQ(image->uploads.size(), 1u);
	// 2 x 2 x 2 and then 1 x 1 x 1.
	ASSERT_EQ(image->uploads[0].size(), 2u);
	EXPECT_EQ(image->uploads[0][1].depth, 1u);
	EXPECT_EQ(std::vector<uint8_t>(image->staging.begin() + image->uploads[0][1].buffer_offset,
				  image->staging.begin() + image->uploads[0][1].buffer_offset + 4),
		std::vector<uint8_t>(4, 0x20));
	EXPECT_EQ(tex->get_loaded_data().bytes, 2 * 16);
	tex->release();

	// Without any capability for rgb8 the picture has to go up as rgba8.
	device.formats.set_capabilities(F::rgb8, 0);
	auto* rgb = static_cast<unsigned char*>(std::malloc(4 * 4 * 3));
	std::memset(rgb, 9, 4 * 4 * 3);
	TEX_obj* wide = new TEX_obj(-1, 1 | tex_filter_mipmapped, rgb, 4, 4, 1, 0, 0, "w");
	ASSERT_EQ(wide->load_now_sync(), 1);
	image = fake_of(wide->get_bindable().get());
	ASSERT_NE(image, nullptr);
	ASSERT_EQ(image->uploads.size(), 1u);
	ASSERT_EQ(image->uploads[0].size(), 3u);
	// The last level has four channels with full alpha, so it was made with the layout of the
	// widened pixels and not with that of the 3-byte source.
	EXPECT_EQ(std::vector<uint8_t>(image->staging.begin() + image->uploads[0][2].buffer_offset,
				  image->staging.begin() + image->uploads[0][2].buffer_offset + 4),
		(std::vector<uint8_t>{9, 9, 9, 255}));
	wide->release();
}

// A file's layers give the upload every layer of every level it reads: the chain of a stack of
// layers wider than tall has fewer bytes than the chains of its layers, and a cube from one
// picture has one face.
TEST_F(TexLoad, FileLayersHoldEveryLevelTheUploadReads)
{
	// As two layers of 4 x 2, each needs 8 + 2 + 1 = 11 texels, 22 in all, but the chain of the 4
	// x 4 stack has only 16 + 4 + 1 = 21. Sizing the buffer by the stack would leave it one texel
	// short.
	const std::string path = write("stack.png", png_file(4, 4, 7));
	struct row
	{
		const char* name;
		tex_filter_type kind;
		int layers;
		size_t regions;
	} rows[] = {{"array of 4 x 2 layers", 0x30 | tex_filter_mipmapped, 2, 2 * 3}, {"cube", 0x20, 1, 6}};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		// The full-scale flag is set so that the regions do not depend on the resolution setting.
		TEX_obj* tex = new TEX_obj(-1, path, 0, r.layers, 1 | tex_filter_full_scale | r.kind, tex_fail_quiet, 0,
			nullptr, 0, false);
		ASSERT_EQ(tex->load_now_sync(), 1);
		skv_test::fake_texture* image = fake_of(tex->get_bindable().get());
		ASSERT_NE(image, nullptr);
		ASSERT_EQ(image->uploads.size(), 1u);
		// The cube has six regions although the file brings a single picture.
		EXPECT_EQ(image->uploads[0].size(), r.regions);
		const gfx_buffer_image_copy& base = image->uploads[0][0];
		EXPECT_EQ(image->staging.at(base.buffer_offset), 7);
		tex->release();
	}
}

// Half-float textures take 32-bit floats, which the device turns into half floats; a format the
// device cannot sample goes up in its four-channel twin; a volume's levels each carry their depth.
TEST_F(TexLoad, UploadsConvertWhatTheDeviceCannotTakeAsItIs)
{
	// Four texels of one 32-bit float each, 16 bytes in memory, passed on as bytes.
	auto* floats = static_cast<float*>(std::malloc(4 * sizeof(float)));
	const float values[4] = {1.0f, 0.5f, 2.0f, 0.0f};
	std::memcpy(floats, values, sizeof values);
	TEX_obj* half = new TEX_obj(-1, 9 | tex_filter_half_float, reinterpret_cast<unsigned char*>(floats), 2, 2, 1, 0, 0, "h");
	ASSERT_EQ(half->load_now_sync(), 1);
	skv_test::fake_texture* image = fake_of(half->get_bindable().get());
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->get_desc().format, F::r16f);
	// Little-endian half floats: 1.0 is 0x3C00, 0.5 is 0x3800 and 2.0 is 0x4000. Two bytes per
	// texel are left.
	EXPECT_EQ(image->staging, (std::vector<uint8_t>{0x00, 0x3C, 0x00, 0x38, 0x00, 0x40, 0x00, 0x00}));
	half->release();

	device.formats.set_capabilities(F::rgb8, 0);
	auto* rgb = static_cast<unsigned char*>(std::malloc(12));
	std::memset(rgb, 9, 12);
	TEX_obj* wide = new TEX_obj(-1, 1, rgb, 2, 2, 1, 0, 0, "w");
	ASSERT_EQ(wide->load_now_sync(), 1);
	image = fake_of(wide->get_bindable().get());
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->get_desc().format, F::rgba8);
	EXPECT_EQ(wide->get_loaded_data().format, F::rgba8);
	// The count follows the widened pixels, 4 texels of 4 bytes, and not the 12 bytes handed in.
	// The added alpha is 255.
	EXPECT_EQ(wide->get_loaded_data().bytes, 16);
	EXPECT_EQ(image->staging, (std::vector<uint8_t>{9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255}));
	wide->release();

	// 32 bytes for the two slices of the base level and 4 for the single texel below it.
	auto* volume = static_cast<unsigned char*>(std::malloc(32 + 4));
	std::memset(volume, 0x10, 32);
	// A value that no average of 0x10 could give, so finding it in the staging buffer shows that
	// the supplied level was used and not a made one.
	std::memset(volume + 32, 0x77, 4);
	TEX_obj* tex = new TEX_obj(-1, 2 | 0x10 | tex_filter_mipmapped, volume, 2, 2, 2, 1, 0, "v");
	ASSERT_EQ(tex->load_now_sync(), 1);
	image = fake_of(tex->get_bindable().get());
	ASSERT_NE(image, nullptr);
	ASSERT_EQ(image->uploads.size(), 1u);
	ASSERT_EQ(image->uploads[0].size(), 2u);
	EXPECT_EQ(image->uploads[0][0].depth, 2u);
	EXPECT_EQ(image->uploads[0][1].depth, 1u);
	EXPECT_EQ(image->staging.at(image->uploads[0][1].buffer_offset), 0x77);
	tex->release();
}

// A height map in blue becomes slopes in red and green.
TEST_F(TexLoad, GradientOfABlueHeightMap)
{
	// The blue heights are 0 and 255 in both rows, so the ground rises along x and not along y,
	// and the order of the rows does not matter.
	TEX_obj_load_data data = memory_data(1 | tex_filter_gradient, 2, 2);
	data.memory_pixels = static_cast<unsigned char*>(std::malloc(12));
	const uint8_t heights[12] = {0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255};
	std::memcpy(data.memory_pixels, heights, sizeof heights);
	const loaded l = load(data);
	ASSERT_EQ(l.pixels.size(), 12u);
	// Green is 127, the value for no slope, since the rows are alike. Red goes to 254 and 0 at the
	// two texels, and blue keeps the height.
	EXPECT_EQ(std::vector<uint8_t>(l.pixels.begin(), l.pixels.begin() + 6), (std::vector<uint8_t>{254, 127, 0, 0, 127, 255}));
}

// Mutants of small valid files through the whole load and upload: each fails cleanly or loads.
TEST_F(TexLoad, MutatedFilesLoadOrFailCleanly)
{
	// The seeds cover plain and block-compressed KTX2, DDS and two kinds of PNG, one of them grey
	// with alpha and not a power of two. Their data matches their headers, so a failure later on
	// comes from the mutation or the settings drawn for that round.
	ktx2_layout chain;
	chain.level_count = 3;
	chain.levels = {std::string(64, 'a'), std::string(16, 'b'), std::string(4, 'c')};
	chain.key_values = {{"KTXorientation", "ru"}};
	ktx2_layout bc1;
	bc1.vk_format = 131;
	bc1.width = bc1.height = 8;
	bc1.level_count = 4;
	bc1.levels = {std::string(32, 'q'), std::string(8, 'r'), std::string(8, 's'), std::string(8, 't')};
	dds_layout dds;
	dds.width = dds.height = 8;
	dds.mip_count = 4;
	dds.data = std::string(64 + 16 + 16 + 16, 'd');
	png_layout grey;
	grey.width = 7;
	grey.height = 6;
	grey.colour_type = 4;
	grey.rows = std::vector<uint8_t>(7 * 6 * 2, 0x5A);
	const std::string seeds[] = {make_ktx2(chain), make_ktx2(bc1), make_dds(dds), png_file(8, 8, 3), make_png(grey)};
	// A fixed seed, so a failing round can be run again.
	std::mt19937 random{20261214};
	// Values likely to upset size calculations: zero, the largest signed and unsigned numbers, and
	// 8193, one above the size limit.
	const uint32_t extremes[] = {0, 1, 3, 0x7FFFFFFF, 0xFFFFFFFF, 8193, 65535, 16, 2};
	int loads = 0;
	// Each of the five seeds gets 80 rounds.
	for (int round = 0; round < 400; ++round)
	{
		std::string file = seeds[round % 5];
		for (int n = 1 + (int)(random() % 6); n > 0; --n)
		{
			// Changes stay in the first 160 bytes, where headers and level tables lie; damage to
			// plain pixel data would test little.
			const size_t at = random() % std::min<size_t>(file.size(), 160);
			// Half of the changes flip one bit, the others overwrite an aligned 32-bit word. The
			// word starts at or before the chosen byte, so the size check there keeps it inside
			// the file.
			if (random() % 2)
				file[at] ^= char(1 << (random() % 8));
			else if (at + 4 <= file.size())
				put32(file, at & ~size_t(3), extremes[random() % 9]);
		}
		// A quarter of the files are cut short as well, possibly to nothing. This comes after the
		// changes above, which need a file that is not empty.
		if (random() % 4 == 0)
			file.resize(random() % file.size());
		const std::string path = write("fuzz" + std::to_string(round % 5), file);
		// From full size down to the smallest scale, so that dropping levels and shrinking are
		// exercised too.
		reno.tex_res = (int)(random() % 6);
		const tex_filter_type colour = 1 + random() % 15;
		// Colour 7 is the depth format and is replaced by 1.
		const tex_filter_type filter = (colour == 7 ? 1 : colour) | (random() % 2 ? (int)tex_filter_mipmapped : 0) |
			(random() % 3 == 0 ? (int)tex_filter_keep_size : 0) | (random() % 5 == 0 ? 0x40000080 : 0);
		// Quiet mode is used because failures are expected here, and the fatal mode would end the
		// program.
		TEX_obj* tex = new TEX_obj(-1, path, 0, 1 + (int)(random() % 2), filter, tex_fail_quiet, 0, nullptr, 0,
			random() % 2 == 0);
		// Either result is accepted for a single file; what counts is that load and release come
		// through without a crash.
		loads += tex->load_now_sync();
		tex->release();
	}
	// If every mutant were rejected early, the rounds would say nothing about the upload, so at
	// least one has to load.
	EXPECT_GT(loads, 0);
}

}  // namespace
