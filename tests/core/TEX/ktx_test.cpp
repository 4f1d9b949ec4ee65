/*
 * Builds KTX2 files in memory, loads them and checks the image description, the level list and the
 * log lines. A load fills image and ktx, and TEX_ktx_get_level then fetches single levels through
 * ktx, so the file bytes have to stay alive after the load. Plain files carry their levels
 * directly. Supercompressed ones need a transcoder, which a factory supplies; a fake one is
 * installed for the later tests, and without it such files are refused.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tex_test_util.h"

namespace {

using namespace tex_test;
using F = gfx_render_surface_format;

class Ktx2 : public TexLog
{
protected:
	// Keeps the file in view because levels are read after this returns. A new load replaces that
	// view, so level data from the one before must not be used afterwards. ktx is not reset here;
	// tests that need a fresh one assign it first.
	bool load(const std::string& file, TEX_ktx_fmt_options options = 0)
	{
		view = std::make_unique<exact_view>(file);
		return TEX_load_ktx2("t.ktx2", view->get(), options, image, ktx);
	}
	std::unique_ptr<exact_view> view;
	TEX_image_desc image;
	TEX_ktx_desc ktx;
};

TEST_F(Ktx2, PlainSingleLevelLoadsWithoutMipFlag)
{
	ktx2_layout s;
	std::string level(64, '\0');
	for (int i = 0; i < 64; ++i)
		level[i] = (char)i;
	s.levels = {level};
	ASSERT_TRUE(load(make_ktx2(s)));
	EXPECT_EQ(image.format, F::rgba8);
	EXPECT_EQ(image.width, 4);
	EXPECT_EQ(image.height, 4);
	EXPECT_EQ(image.mip_flag, 0);
	EXPECT_TRUE(logged("D/KTX2: [t.ktx2] 4x4x0 0 layers 1 levels 1 faces none"));
	EXPECT_TRUE(logged("I/KTX: MipMaps may be generated regardless of levelCount"));

	unsigned char out[64];
	// One byte too little room is refused, and so is level 1 of a file that has only level 0.
	EXPECT_FALSE(TEX_ktx_get_level(out, 63, ktx, 0));
	EXPECT_FALSE(TEX_ktx_get_level(out, 64, ktx, 1));
	ASSERT_TRUE(TEX_ktx_get_level(out, 64, ktx, 0));
	EXPECT_EQ(std::string((char*)out, 64), level);
}

TEST_F(Ktx2, ChainListsEveryLevelAndSetsMipFlag)
{
	ktx2_layout s;
	s.vk_format = 137;	// BC3
	s.width = 8;
	s.height = 4;
	s.level_count = 4;
	// BC3 uses 16 bytes for each 4x4 block: 8x4 takes two blocks, and 4x2, 2x1 and 1x1 take one
	// each.
	s.levels = {std::string(32, 'a'), std::string(16, 'b'), std::string(16, 'c'), std::string(16, 'd')};
	ASSERT_TRUE(load(make_ktx2(s)));
	EXPECT_EQ(image.format, F::rgba_bc3);
	EXPECT_EQ(image.mip_flag, 1);
	ASSERT_EQ(ktx.levels.size(), 4u);
	EXPECT_EQ(ktx.levels[0].length, 32u);
	unsigned char out[16];
	ASSERT_TRUE(TEX_ktx_get_level(out, sizeof out, ktx, 3));
	EXPECT_EQ(out[0], 'd');
}

TEST_F(Ktx2, FormatsMapFromVulkanNumbers)
{
	struct
	{
		uint32_t vk;
		F format;
		size_t bytes;  // of a 4x4 level
	} cases[] = {{23, F::rgb8, 48}, {29, F::srgb8, 48}, {43, F::srgba8, 64}, {131, F::rgb_bc1, 8},
		{133, F::rgba_bc1, 8}, {135, F::rgba_bc2, 16}, {139, F::r_bc4, 8}, {141, F::rg_bc5, 16},
		{157, F::rgba_astc_4x4, 16}, {184, F::srgba_astc_12x12, 16}};
	for (const auto& c : cases)
	{
		ktx2_layout s;
		s.vk_format = c.vk;
		// The level must have exactly the size its format calls for at 4x4, such as 48 bytes at
		// three bytes a texel or 8 for one BC1 block.
		s.levels = {std::string(c.bytes, 'q')};
		EXPECT_TRUE(load(make_ktx2(s))) << c.vk;
		EXPECT_EQ(image.format, c.format) << c.vk;
	}
}

TEST_F(Ktx2, OrientationComesFromItsKey)
{
	struct
	{
		const char* value;
		// The letters l, u and i set their axis to 1, r and d leave it at 0, and an axis with no
		// letter stays 0.
		int x, y, z;
	} cases[] = {{"rd", 0, 0, 0}, {"ru", 0, 1, 0}, {"lui", 1, 1, 1}, {"r", 0, 0, 0}};
	for (const auto& c : cases)
	{
		ktx2_layout s;
		// The orientation comes second, so the search has to step over another key. Its value
		// carries its own terminating NUL.
		s.key_values = {{"KTXwriter", "tool"}, {"KTXorientation", std::string(c.value) + '\0'}};
		// Without a fresh description, the 1s from "lui" could linger and hide what the lone "r"
		// gives.
		ktx = TEX_ktx_desc();
		ASSERT_TRUE(load(make_ktx2(s))) << c.value;
		EXPECT_EQ(ktx.orientation[0], c.x) << c.value;
		EXPECT_EQ(ktx.orientation[1], c.y) << c.value;
		EXPECT_EQ(ktx.orientation[2], c.z) << c.value;
	}
}

// Every bad file ends in a log line and false.
TEST_F(Ktx2, BadFilesAreRefused)
{
	auto good = [] { return ktx2_layout(); };
	// Applies one change to a valid layout and builds the file, so each case is wrong in a single
	// respect.
	auto with = [&](auto change) {
		ktx2_layout s = good();
		change(s);
		return make_ktx2(s);
	};
	std::string valid = make_ktx2(good());
	std::string bad_kv_key;
	put32(bad_kv_key, 0, 8);
	bad_kv_key += "KTXorien";  // no NUL inside its 8 bytes

	struct
	{
		const char* name;
		std::string file;
		const char* line;
	} cases[] = {
		{"empty", "", "Invalid KTX file t.ktx2"},
		{"47 bytes", valid.substr(0, 47), "Invalid KTX file t.ktx2"},
		{"header only", valid.substr(0, 48), "Invalid KTX file t.ktx2"},
		{"index cut", valid.substr(0, 100), "Invalid KTX file t.ktx2"},
		{"63 bytes of level", with([](ktx2_layout& s) { s.levels = {std::string(63, 'x')}; }), "Invalid KTX file"},
		{"level cut", valid.substr(0, valid.size() - 1), "Invalid KTX file t.ktx2"},
		{"wrong magic", "X" + valid.substr(1), "Unknown file format in t.ktx2"},
		{"unknown vk format", with([](ktx2_layout& s) { s.vk_format = 100; }), "Unsupported KTX file t.ktx2"},
		{"3d", with([](ktx2_layout& s) { s.depth = 2; }), "Unsupported KTX file t.ktx2"},
		{"cube", with([](ktx2_layout& s) { s.faces = 6; }), "Unsupported KTX file t.ktx2"},
		{"array", with([](ktx2_layout& s) { s.layers = 2; }), "Unsupported KTX file t.ktx2"},
		{"scheme 3", with([](ktx2_layout& s) { s.scheme = 3; }), "Unsupported KTX file t.ktx2"},
		{"level count huge", with([](ktx2_layout& s) { s.level_count = 0xFFFFFFFF; }), "Invalid KTX file t.ktx2"},
		{"huge width", with([](ktx2_layout& s) { s.width = 0x7FFFFFFF; }), "Too large a texture"},
		{"width above cap", with([](ktx2_layout& s) { s.width = 8193; }), "Too large a texture, Skyvane can't load file t.ktx2"},
		{"zero height", with([](ktx2_layout& s) { s.height = 0; }), "Invalid image size"},
		{"key not terminated", with([&](ktx2_layout& s) { s.raw_key_values = bad_kv_key; }), "Invalid KTX file t.ktx2"},
		{"key entry too long", with([](ktx2_layout& s) { s.raw_key_values = std::string("\xff\0\0\0abc\0", 8); }),
			"Invalid KTX file t.ktx2"},
		{"empty key/value block past the end", [&] {
			 std::string f = valid;
			 // Puts the block's start four bytes past the end and its length at 0; being empty
			 // does not excuse a start outside the file.
			 put32(f, 56, (uint32_t)f.size() + 4);
			 put32(f, 60, 0);
			 return f;
		 }(),
			"Invalid KTX file t.ktx2"},
	};
	for (const auto& c : cases)
	{
		ktx = TEX_ktx_desc();
		// The log grows over the whole test, so only the part added by this load is searched.
		// Otherwise an earlier case's identical line would satisfy the check.
		const std::string before = log();
		EXPECT_FALSE(load(c.file)) << c.name;
		EXPECT_NE(log().substr(before.size()).find(c.line), std::string::npos) << c.name << "\n" << log();
	}

	// Level offsets far outside the file.
	std::string far = valid;
	// Added to the level's 64 bytes, this offset wraps round to 48, so a plain sum compared with
	// the file size would let it through.
	put64(far, k_ktx2_level_index, 0xFFFFFFFFFFFFFFF0ull);
	EXPECT_FALSE(load(far));
	far = valid;
	// The same value as the level's length: offset plus length wraps to 16 less than the offset.
	put64(far, k_ktx2_level_index + 8, 0xFFFFFFFFFFFFFFF0ull);
	EXPECT_FALSE(load(far));
	far = make_ktx2([] {
		ktx2_layout s;
		s.key_values = {{"a", "b"}};
		return s;
	}());
	put32(far, 56, 0xFFFFFFF0u);
	EXPECT_FALSE(load(far));

	// An empty key/value block that ends exactly at the end of the file is inside it.
	std::string at_end = valid;
	put32(at_end, 56, (uint32_t)at_end.size());
	put32(at_end, 60, 0);
	EXPECT_TRUE(load(at_end)) << log();
}

TEST_F(Ktx2, SupercompressedFilesAreRefusedByThisBuild)
{
	for (uint32_t scheme : {1u, 2u})
	{
		ktx2_layout s;
		s.vk_format = 0;
		s.scheme = scheme;
		const std::string before = log();
		// A target is on offer, so the refusal comes from the missing transcoder and not from a
		// lack of formats.
		TEX_ktx_fmt_options options = TEX_ktx_bc3_available;
		ktx = TEX_ktx_desc();
		EXPECT_FALSE(load(make_ktx2(s), options));
		const std::string lines = log().substr(before.size());
		const size_t init = lines.find("D/KTX2: init() failed. File [t.ktx2] is not a basisu KTX2 container.");
		const size_t refused = lines.find(std::string("E/KTX2: Supercompression scheme ") +
			(scheme == 1 ? "BASISLZ" : "ZSTD") + " is not supported by this build");
		const size_t unsupported = lines.find("E/KTX: Unsupported KTX file t.ktx2");
		EXPECT_NE(init, std::string::npos) << lines;
		EXPECT_NE(refused, std::string::npos) << lines;
		EXPECT_NE(unsupported, std::string::npos) << lines;
		// The order matters too: the failed init, then the scheme that cannot be handled, then the
		// general refusal.
		EXPECT_LT(init, refused);
		EXPECT_LT(refused, unsupported);
	}
}

// Stands in for a Basis Universal transcoder: an 8x8 image of three levels whose BC3 blocks carry
// their level number.
class fake_transcoder : public TEX_ktx2_transcoder
{
public:
	fake_transcoder(bool starts, unsigned width, unsigned levels) : m_starts(starts), m_width(width), m_levels(levels)
	{
	}
	// Accepts any bytes, so the file only has to get past the loader's own header checks.
	bool init(const unsigned char*, size_t, std::string&) override { return true; }
	bool start_transcoding() override { return m_starts; }
	unsigned get_width() const override { return m_width; }
	unsigned get_height() const override { return 8; }
	unsigned get_levels() const override { return m_levels; }
	bool transcode_image_level(unsigned level, TEX_ktx2_target target, unsigned char* out, size_t capacity) override
	{
		// Other targets fail, which lets a test see a transcoding failure reach the caller.
		if (target != TEX_ktx2_target_bc3_rgba)
			return false;
		// 8x8 is four BC3 blocks of 16 bytes; 4x4 and 2x2 each take one whole block.
		const size_t bytes = level == 0 ? 64 : 16;
		if (capacity < bytes)
			return false;
		std::memset(out, 0xB0 + (int)level, bytes);
		return true;
	}

private:
	bool m_starts;
	unsigned m_width, m_levels;
};

class Ktx2Transcoded : public Ktx2
{
protected:
	void SetUp() override
	{
		Ktx2::SetUp();
		// The lambda reads starts, width and levels when the loader calls it, so a test may change
		// them up to the load. It holds this, so TearDown has to remove it before the fixture is
		// gone.
		TEX_set_ktx2_transcoder_factory([this] { return std::make_unique<fake_transcoder>(starts, width, levels); });
	}
	void TearDown() override
	{
		TEX_set_ktx2_transcoder_factory({});
		Ktx2::TearDown();
	}
	std::string file()
	{
		ktx2_layout s;
		s.vk_format = 0;
		s.scheme = 1;
		return make_ktx2(s);
	}
	bool starts = true;
	unsigned width = 8, levels = 3;
};

TEST_F(Ktx2Transcoded, LevelsAreListedAndTranscodedToBc3)
{
	ASSERT_TRUE(load(file(), TEX_ktx_bc3_available));
	EXPECT_TRUE(ktx.transcoder_constructed);
	EXPECT_EQ(image.format, F::rgba_bc3);
	EXPECT_EQ(image.width, 8);
	EXPECT_EQ(image.mip_flag, 1);
	ASSERT_EQ(ktx.levels.size(), 3u);
	// Loading only lists the sizes; there are no bytes to point at until a level is asked for and
	// transcoded.
	EXPECT_EQ(ktx.levels[0].data, nullptr);
	EXPECT_EQ(ktx.levels[0].length, 64u);
	EXPECT_EQ(ktx.levels[1].length, 16u);
	EXPECT_EQ(ktx.levels[2].length, 16u);
	unsigned char out[64] = {};
	ASSERT_TRUE(TEX_ktx_get_level(out, sizeof out, ktx, 2));
	// The fake fills level 2 with 0xB0 + 2, so this shows that the right level was asked for.
	EXPECT_EQ(out[15], 0xB2);
	EXPECT_FALSE(TEX_ktx_get_level(out, 63, ktx, 0));
	EXPECT_FALSE(TEX_ktx_get_level(out, sizeof out, ktx, 3));
}

TEST_F(Ktx2Transcoded, TargetFollowsTheOptions)
{
	// With both targets on offer, ASTC is chosen over BC3.
	ASSERT_TRUE(load(file(), TEX_ktx_astc_4x4_available | TEX_ktx_bc3_available));
	EXPECT_EQ(image.format, F::rgba_astc_4x4);
	unsigned char out[64];
	EXPECT_FALSE(TEX_ktx_get_level(out, sizeof out, ktx, 0));  // the fake does only BC3

	// With no target at all, the load itself fails rather than a later level request.
	EXPECT_FALSE(load(file(), 0));
	EXPECT_TRUE(logged("E/KTX2: No compressed texture transcode target availabe."));
	EXPECT_TRUE(logged("E/KTX: Unsupported KTX file t.ktx2"));
}

TEST_F(Ktx2Transcoded, FailedStartIsAnInvalidFile)
{
	starts = false;
	EXPECT_FALSE(load(file(), TEX_ktx_bc3_available));
	EXPECT_TRUE(logged("E/KTX2: start_transcoding() failed. File [t.ktx2] is not a supported KTX2 container."));
	EXPECT_TRUE(logged("E/KTX: Invalid KTX file t.ktx2"));
}

// What the transcoder reports of the file is checked like a plain file's header.
TEST_F(Ktx2Transcoded, SizesAndLevelCountsOutsideTheLimitsAreRefused)
{
	const struct
	{
		unsigned width, levels;
		const char* line;
	} cases[] = {
		{0, 3, "E/TEX: Invalid image size 0x8 in t.ktx2"},
		{9000, 3, "E/TEX: Too large a texture, Skyvane can't load file t.ktx2"},
		{8, 0, "E/KTX: Invalid KTX file t.ktx2"},
		{8, 33, "E/KTX: Invalid KTX file t.ktx2"},
	};
	for (const auto& c : cases)
	{
		width = c.width;
		levels = c.levels;
		const std::string before = log();
		EXPECT_FALSE(load(file(), TEX_ktx_bc3_available)) << c.width << " " << c.levels;
		EXPECT_NE(log().substr(before.size()).find(c.line), std::string::npos) << c.line << "\n" << log();
	}
}

}  // namespace
