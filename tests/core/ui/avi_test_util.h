/*
 * Lets tests check a finished movie from its bytes alone. parse walks the chunks of an AVI whose
 * movi list starts at a fixed offset and collects the frames and index entries, while decode turns
 * one JPEG into RGB pixels. Bad input is reported through avi_file::problem or decoded::ok and not
 * by an exception, so a test looks at those before the rest.
 */
#pragma once
// Reading movie files back: a small AVI parser and a libjpeg decoder.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace avi_test {

// A file that cannot be opened gives an empty vector, which parse then reports as a missing RIFF
// header.
inline std::vector<uint8_t> read_bytes(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads little-endian: the bytes E9 03 00 00 give 233 + 3 * 256 = 1001. Past the end it returns a
// marker value instead of reading out of bounds, so a comparison fails visibly; u16 and code do
// likewise.
inline uint32_t u32(const std::vector<uint8_t>& b, size_t at)
{
	return at + 4 > b.size() ? 0xDEADBEEF : uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
													 uint32_t(b[at + 3]) << 24;
}
inline uint16_t u16(const std::vector<uint8_t>& b, size_t at)
{
	return at + 2 > b.size() ? 0xBEEF : uint16_t(b[at] | b[at + 1] << 8);
}
inline std::string code(const std::vector<uint8_t>& b, size_t at)
{
	return at + 4 > b.size() ? std::string("????") : std::string(b.begin() + long(at), b.begin() + long(at) + 4);
}

struct index_entry
{
	std::string code;
	uint32_t flags;
	// Counted from the "movi" code, not from the start of the file: a first frame chunk at 224 has
	// offset 224 - 220 = 4.
	uint32_t offset;
	uint32_t size;
};

struct avi_file
{
	std::string problem; // empty when the layout is sound
	std::vector<uint8_t> bytes;
	uint32_t movi_size = 0;
	uint32_t idx1_size = 0;
	std::vector<uint32_t> frame_positions; // of each frame chunk's header
	std::vector<std::vector<uint8_t>> frames;
	std::vector<index_entry> index;

	// These three read fixed header offsets, so their results mean something only for a file whose
	// header has the layout parse expects.
	uint32_t total_frames() const { return u32(bytes, 48); }
	uint32_t length() const { return u32(bytes, 140); }
	uint32_t buffer_size() const { return u32(bytes, 144); }
};

// Walks RIFF, the header list, the frame list and the index, checking sizes and 4-byte padding.
inline avi_file parse(const std::string& path)
{
	avi_file f;
	f.bytes = read_bytes(path);
	const std::vector<uint8_t>& b = f.bytes;
	// Returns a copy of what was gathered so far, so a failed parse can still hold earlier frames.
	auto fail = [&](const std::string& why) {
		f.problem = why;
		return f;
	};
	if (b.size() < 232 || code(b, 0) != "RIFF" || code(b, 8) != "AVI ")
		return fail("no RIFF AVI header");
	// The RIFF size leaves out its own code and size field: a 232-byte file stores 224.
	if (u32(b, 4) != b.size() - 8)
		return fail("RIFF size " + std::to_string(u32(b, 4)) + " for " + std::to_string(b.size()) + " bytes");
	if (code(b, 212) != "LIST" || code(b, 220) != "movi")
		return fail("no movi list at 212");
	f.movi_size = u32(b, 216);
	// The list size counts from the "movi" code. An empty list has size 4, so the end is 224 and
	// the loop does not run.
	const size_t movi_end = 220 + size_t(f.movi_size);
	for (size_t at = 224; at < movi_end;)
	{
		const uint32_t size = u32(b, at + 4);
		if (code(b, at) != "00dc" || at + 8 + size > movi_end)
			return fail("bad frame chunk at " + std::to_string(at));
		f.frame_positions.push_back(uint32_t(at));
		f.frames.emplace_back(b.begin() + long(at) + 8, b.begin() + long(at + 8 + size));
		// The stored size excludes padding. A 1001-byte frame at 224 ends at 1233, and the loop
		// below steps over three zero bytes to 1236.
		at += 8 + size;
		for (; at % 4; ++at)
			if (b[at] != 0)
				return fail("padding not zero");
	}
	const size_t idx = (movi_end + 3) / 4 * 4;
	if (code(b, idx) != "idx1")
		return fail("no idx1 after the movi list");
	f.idx1_size = u32(b, idx + 4);
	if (idx + 8 + f.idx1_size != b.size())
		return fail("idx1 does not end the file");
	for (size_t at = idx + 8; at < b.size(); at += 16)
		f.index.push_back({code(b, at), u32(b, at + 4), u32(b, at + 8), u32(b, at + 12)});
	return f;
}

struct decoded
{
	bool ok = false;
	int width = 0;
	int height = 0;
	std::vector<uint8_t> rgb;
};

namespace detail {
struct jump_error
{
	// Must stay the first member: libjpeg hands back a pointer to it, and jump_out casts that
	// pointer to the whole struct.
	jpeg_error_mgr pub;
	jmp_buf jump;
};
// libjpeg does not expect error_exit to return, and its default handler ends the process, so
// control jumps back to decode_into.
inline void jump_out(j_common_ptr cinfo) { longjmp(reinterpret_cast<jump_error*>(cinfo->err)->jump, 1); }
inline void quiet(j_common_ptr) {}

// No object with a destructor in this frame: errors leave it by longjmp.
inline bool decode_into(const uint8_t* data, size_t size, decoded* out, uint8_t* pixels, size_t room)
{
	jpeg_decompress_struct cinfo;
	jump_error err;
	cinfo.err = jpeg_std_error(&err.pub);
	err.pub.error_exit = &jump_out;
	err.pub.output_message = &quiet;
	// Set before the first libjpeg call that can fail, so an error at any later step lands here
	// and releases the decompressor.
	if (setjmp(err.jump))
	{
		jpeg_destroy_decompress(&cinfo);
		return false;
	}
	jpeg_create_decompress(&cinfo);
	jpeg_mem_src(&cinfo, data, (unsigned long)size);
	jpeg_read_header(&cinfo, TRUE);
	// Has to come between reading the header and starting decompression; it makes each row width *
	// 3 bytes.
	cinfo.out_color_space = JCS_RGB;
	jpeg_start_decompress(&cinfo);
	out->width = int(cinfo.output_width);
	out->height = int(cinfo.output_height);
	const size_t row = size_t(cinfo.output_width) * 3;
	while (cinfo.output_scanline < cinfo.output_height)
	{
		const size_t at = size_t(cinfo.output_scanline) * row;
		// Checked before each row is written, so an image larger than the buffer gives false
		// instead of an overrun.
		if (at + row > room)
		{
			jpeg_destroy_decompress(&cinfo);
			return false;
		}
		JSAMPROW r = pixels + at;
		jpeg_read_scanlines(&cinfo, &r, 1);
	}
	jpeg_finish_decompress(&cinfo);
	jpeg_destroy_decompress(&cinfo);
	return true;
}
} // namespace detail

// Decodes to RGB; room for at most max_pixels pixels.
inline decoded decode(const std::vector<uint8_t>& jpeg, size_t max_pixels = 1 << 20)
{
	decoded d;
	// The buffer is allocated here because decode_into may not own a vector. It is then cut to
	// width * height * 3 bytes, or emptied on failure.
	d.rgb.resize(max_pixels * 3);
	d.ok = detail::decode_into(jpeg.data(), jpeg.size(), &d, d.rgb.data(), d.rgb.size());
	d.rgb.resize(d.ok ? size_t(d.width) * size_t(d.height) * 3 : 0);
	return d;
}

} // namespace avi_test
