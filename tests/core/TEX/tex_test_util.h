#pragma once
// File builders and helpers shared by the texture tests: small KTX2, DDS, BMP, PNG and JPEG files
// made at test time, views with no slack after the last byte (so an overread is caught), a log
// fixture, and stb_image as an independent decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/TEX/TEX_decoders.h"
#include "core/files/ymap.h"
#include "kit/temp_dir.h"

namespace tex_test {

// An image description with the fields the tests vary.
inline TEX_image_desc desc(gfx_render_surface_format format, int w, int h, int mip = 0, int pad = 0)
{
	TEX_image_desc d;
	d.format = format;
	d.width = w;
	d.height = h;
	d.mip_flag = mip;
	d.row_padding = pad;
	return d;
}

// libsquish works on an OpenMP team, whose start costs far more than the few blocks of a test:
// while this lives, it works on the calling thread.
class squish_on_one_thread
{
public:
	squish_on_one_thread();
	~squish_on_one_thread();

private:
	int m_threads = 0;
};

// Channel mappings the loader picks for two-channel formats (one byte per output, red lowest).
constexpr gfx_channel_mapping k_blue_alpha = 5 | (6 << 8);
constexpr gfx_channel_mapping k_zero_red = 2 | (3 << 8);
constexpr gfx_channel_mapping k_one_green = 1 << 8;

// A view over a heap copy of exactly the given bytes.
class exact_view
{
public:
	explicit exact_view(const std::string& bytes);
	ymap_class* operator->() { return &m_view; }
	ymap_class* get() { return &m_view; }

private:
	std::unique_ptr<unsigned char[]> m_bytes;
	ymap_class m_view;
};

// Starts the log in a temporary folder; log() returns what was written so far.
class TexLog : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
	std::string log() const;
	bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

	skv_test::temp_dir dir;
};

void put32(std::string& s, size_t at, uint32_t v);
void put16(std::string& s, size_t at, uint16_t v);
void put64(std::string& s, size_t at, uint64_t v);

struct ktx2_layout
{
	uint32_t vk_format = 37;
	uint32_t width = 4, height = 4, depth = 0, layers = 0, faces = 1;
	uint32_t level_count = 1;  // written as given; the index holds one entry per element of levels
	uint32_t scheme = 0;
	std::vector<std::string> levels = {std::string(64, 'x')};
	std::vector<std::pair<std::string, std::string>> key_values;
	std::string raw_key_values;	 // used instead of key_values when not empty
};
std::string make_ktx2(const ktx2_layout& layout);
// Offsets of the fields make_ktx2 writes.
constexpr size_t k_ktx2_level_index = 80;

struct dds_layout
{
	uint32_t flags = 0x1007 | 0x20000;
	uint32_t width = 4, height = 4, mip_count = 3;
	uint32_t pf_flags = 0x4;
	const char* fourcc = "DXT5";
	uint32_t caps = 0x1000 | 0x400000 | 0x8;
	std::string data = std::string(16 + 16 + 16, 'd');
};
std::string make_dds(const dds_layout& layout);

// texels: bottom row first, each texel B,G,R.
std::string make_bmp(int width, int height, const std::vector<uint8_t>& bgr_texels, uint16_t bits = 24,
	uint32_t compression = 0);

struct png_layout
{
	int width = 2, height = 2;
	int colour_type = 2;  // PNG colour type
	int bit_depth = 8;
	bool interlaced = false;
	double gamma = 0;  // 0: no gAMA chunk
	std::vector<uint8_t> palette;  // RGB triples
	std::vector<uint8_t> trns;	   // palette alphas, or one grey/RGB 16-bit key as bytes
	std::vector<std::pair<std::string, std::string>> texts;
	std::vector<uint8_t> rows;	// file order, top row first, exactly as libpng expects them
};
std::string make_png(const png_layout& layout);

// Chunks of a PNG file in order: type and data.
std::vector<std::pair<std::string, std::string>> png_chunks(const std::string& file);
// Recomputes every chunk's CRC (for fuzzing past the CRC check).
void fix_png_crcs(std::string& file);

// components 1 (a grey file, of one component) or 3; rows top first.
std::string make_jpeg(int width, int height, int components, const std::vector<uint8_t>& pixels);

// stb_image's decode: rows top first, with `components` bytes a texel; empty on failure.
std::vector<uint8_t> stb_decode(const std::string& file, int components, int* width = nullptr, int* height = nullptr);

std::string read_file(const std::string& path);

// Names in a folder, without "." and "..".
std::vector<std::string> files_in(const std::string& folder);
// Runs write() in a child whose files may not grow past a few kilobytes; true when it returned true.
bool write_with_small_file_limit(const std::function<bool()>& write);

}  // namespace tex_test
