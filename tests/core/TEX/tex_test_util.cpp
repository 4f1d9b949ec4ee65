/*
 * Makes image files in memory for texture tests and takes files apart again to check them. A
 * layout goes in and the bytes come out as a string: KTX2, DDS and BMP are put together field by
 * field, PNG and JPEG through libpng, libjpeg and stb. Layout fields are mostly written as given,
 * so a test can also describe a file that contradicts itself. A test that edits PNG bytes must
 * call fix_png_crcs afterwards if the checksums are to match. The rest reads files back, runs a
 * writer under a file size limit, and holds OpenMP to one thread for a scope.
 */
#include "tex_test_util.h"

#include <png.h>
#include <cstdio>
#include <jpeglib.h>
#include <zlib.h>

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/types/log.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace tex_test {

// Copies the bytes into a heap block of just their size, so that a reader running past the end
// leaves the allocation, where a memory checker can notice; a string would have a terminator
// there. Empty input gets a block of one byte, but the view still has length 0.
exact_view::exact_view(const std::string& bytes)
	: m_bytes(new unsigned char[bytes.size() ? bytes.size() : 1]), m_view(m_bytes.get(), bytes.size())
{
	if (!bytes.empty())
		std::memcpy(m_bytes.get(), bytes.data(), bytes.size());
}

void TexLog::SetUp() { skyvane_log_start(dir.path(), 0); }
void TexLog::TearDown() { skyvane_log_stop(); }
std::string TexLog::log() const { return dir.read("Skyvane Installer Log.txt"); }

// Writes at a byte offset and grows the string with zeros when it is too short: at 12 in a string
// of 12 bytes, it becomes 16 long. memcpy copes with unaligned offsets and keeps the host's byte
// order, which matches these little-endian formats on a little-endian host.
void put32(std::string& s, size_t at, uint32_t v)
{
	if (s.size() < at + 4)
		s.resize(at + 4);
	std::memcpy(&s[at], &v, 4);
}
void put16(std::string& s, size_t at, uint16_t v)
{
	if (s.size() < at + 2)
		s.resize(at + 2);
	std::memcpy(&s[at], &v, 2);
}
void put64(std::string& s, size_t at, uint64_t v)
{
	if (s.size() < at + 8)
		s.resize(at + 8);
	std::memcpy(&s[at], &v, 8);
}

std::string make_ktx2(const ktx2_layout& layout)
{
	static const unsigned char id[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
	// Raw key values replace the pairs and go in unpadded and unchecked, so a test can supply a
	// malformed block.
	std::string kv = layout.raw_key_values;
	if (kv.empty())
		for (const auto& [key, value] : layout.key_values)
		{
			// The stored length covers key, NUL and value, but not the padding. For "abc" and "de"
			// it is 6; with the 4 length bytes that makes 10, padded to 12.
			std::string entry = key + '\0' + value;
			std::string len(4, '\0');
			put32(len, 0, (uint32_t)entry.size());
			kv += len + entry;
			while (kv.size() % 4)
				kv += '\0';
		}
	std::string f((const char*)id, 12);
	put32(f, 12, layout.vk_format);
	put32(f, 16, 1);
	put32(f, 20, layout.width);
	put32(f, 24, layout.height);
	put32(f, 28, layout.depth);
	put32(f, 32, layout.layers);
	put32(f, 36, layout.faces);
	// Taken from the layout and not from the number of levels supplied, so the two can differ.
	put32(f, 40, layout.level_count);
	put32(f, 44, layout.scheme);
	const size_t kv_at = k_ktx2_level_index + 24 * layout.levels.size();
	// Offset and length of the data format descriptor are zero, as are those of the
	// supercompression global data further down: neither block is written.
	put32(f, 48, 0);
	put32(f, 52, 0);
	put32(f, 56, kv.empty() ? 0 : (uint32_t)kv_at);
	put32(f, 60, (uint32_t)kv.size());
	put64(f, 64, 0);
	put64(f, 72, 0);
	// Level data starts at the next multiple of 8: 116 becomes 120, and 120 stays.
	size_t data_at = (kv_at + kv.size() + 7) & ~size_t(7);
	std::string data;
	for (size_t k = 0; k < layout.levels.size(); ++k)
	{
		// Offsets count from the start of the file, and levels follow each other without padding.
		// With data at 120 and levels of 16 and 4 bytes, they are 120 and 136. Stored and
		// uncompressed length get the same value, whatever the scheme says.
		put64(f, k_ktx2_level_index + 24 * k, data_at + data.size());
		put64(f, k_ktx2_level_index + 24 * k + 8, layout.levels[k].size());
		put64(f, k_ktx2_level_index + 24 * k + 16, layout.levels[k].size());
		data += layout.levels[k];
	}
	f.resize(kv_at);
	f += kv;
	f.resize(data_at);
	return f + data;
}

std::string make_dds(const dds_layout& layout)
{
	std::string f = "DDS ";
	// Four bytes of magic and the 124-byte header. Fields not set below stay zero.
	f.resize(128);
	put32(f, 4, 124);
	put32(f, 8, layout.flags);
	put32(f, 12, layout.height);
	put32(f, 16, layout.width);
	put32(f, 28, layout.mip_count);
	put32(f, 76, 32);
	put32(f, 80, layout.pf_flags);
	std::memcpy(&f[84], layout.fourcc, 4);
	put32(f, 108, layout.caps);
	return f + layout.data;
}

std::string make_bmp(int width, int height, const std::vector<uint8_t>& bgr, uint16_t bits, uint32_t compression)
{
	// Rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and are stored in 12. The
	// pixels are written as 3 bytes each; bits and compression change only the header.
	const size_t stride = ((size_t)width * 3 + 3) & ~size_t(3);
	std::string f = "BM";
	f.resize(54);
	put32(f, 2, (uint32_t)(54 + stride * height));
	put32(f, 10, 54);
	put32(f, 14, 40);
	put32(f, 18, (uint32_t)width);
	put32(f, 22, (uint32_t)height);
	put16(f, 26, 1);
	put16(f, 28, bits);
	put32(f, 30, compression);
	// BMP stores rows bottom up when the height is positive, so the first row passed in is the
	// bottom of the picture.
	for (int y = 0; y < height; ++y)
	{
		std::string row(stride, '\0');
		for (int x = 0; x < width; ++x)
			std::memcpy(&row[x * 3], &bgr[((size_t)y * width + x) * 3], 3);
		f += row;
	}
	return f;
}

namespace {

// Holds only plain pointers, so a longjmp out of libpng skips no destructor in make_png_core.
// make_png owns everything they point to and keeps it alive during the call.
struct png_make_job
{
	const png_layout* layout;
	std::string* out;
	png_bytep* rows;
	png_textp texts;
	int text_count;
};

void append_out(png_structp png, png_bytep data, size_t length)
{
	static_cast<std::string*>(png_get_io_ptr(png))->append((const char*)data, length);
}

// Owns no C++ objects: libpng errors longjmp back here.
bool make_png_core(png_make_job* job)
{
	const png_layout& s = *job->layout;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	// A libpng error after this point returns here a second time with a nonzero value; the structs
	// are then freed and the caller is told.
	if (setjmp(png_jmpbuf(png)))
	{
		png_destroy_write_struct(&png, &info);
		return false;
	}
	png_set_write_fn(png, job->out, append_out, nullptr);
	png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
		s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	if (!s.palette.empty())
		png_set_PLTE(png, info, (png_const_colorp)s.palette.data(), (int)s.palette.size() / 3);
	if (!s.trns.empty())
	{
		// For a palette image trns is a list of alpha values, one per entry. Otherwise it is a
		// single transparent colour of up to three samples: {5} sets gray and red to 5 and leaves
		// green and blue at 0.
		if (s.colour_type == PNG_COLOR_TYPE_PALETTE)
			png_set_tRNS(png, info, s.trns.data(), (int)s.trns.size(), nullptr);
		else
		{
			png_color_16 key;
			std::memset(&key, 0, sizeof key);
			key.gray = key.red = s.trns[0];
			key.green = s.trns.size() > 1 ? s.trns[1] : 0;
			key.blue = s.trns.size() > 2 ? s.trns[2] : 0;
			png_set_tRNS(png, info, nullptr, 0, &key);
		}
	}
	if (s.gamma > 0)
		png_set_gAMA(png, info, s.gamma);
	if (job->text_count)
		png_set_text(png, info, job->texts, job->text_count);
	png_write_info(png, info);
	png_write_image(png, job->rows);
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	return true;
}

}  // namespace

std::string make_png(const png_layout& layout)
{
	const int channels = layout.colour_type == 0 ? 1 : layout.colour_type == 2 ? 3 : layout.colour_type == 3 ? 1
		: layout.colour_type == 4 ? 2 : 4;
	// Bits are rounded up to whole bytes: 3 pixels of one 4-bit channel are 12 bits, so 2 bytes.
	const size_t row_bytes = ((size_t)layout.width * channels * layout.bit_depth + 7) / 8;
	std::vector<uint8_t> data = layout.rows;
	// Missing pixels become zeros and surplus ones are cut, so each row pointer below stays inside
	// the buffer. The buffer must not be resized after those pointers are taken.
	data.resize(row_bytes * layout.height);
	std::vector<png_bytep> rows(layout.height);
	for (int y = 0; y < layout.height; ++y)
		rows[y] = data.data() + y * row_bytes;
	std::vector<png_text> texts(layout.texts.size());
	for (size_t i = 0; i < texts.size(); ++i)
	{
		std::memset(&texts[i], 0, sizeof texts[i]);
		texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
		// The text entries borrow the layout's strings; the casts are there because libpng's
		// struct has non-const pointers.
		texts[i].key = const_cast<char*>(layout.texts[i].first.c_str());
		texts[i].text = const_cast<char*>(layout.texts[i].second.c_str());
		texts[i].text_length = layout.texts[i].second.size();
	}
	std::string out;
	png_make_job job{&layout, &out, rows.data(), texts.data(), (int)texts.size()};
	EXPECT_TRUE(make_png_core(&job));
	return out;
}

std::vector<std::pair<std::string, std::string>> png_chunks(const std::string& file)
{
	std::vector<std::pair<std::string, std::string>> chunks;
	// Skips the 8-byte signature. Each chunk then takes 12 bytes beside its data: length, type and
	// CRC, 4 each. A chunk that claims more than the file holds ends the walk, and CRCs are not
	// compared.
	size_t at = 8;
	while (at + 12 <= file.size())
	{
		uint32_t big_endian = 0;
		std::memcpy(&big_endian, &file[at], 4);  // chunks start at any byte
		const uint32_t length = __builtin_bswap32(big_endian);
		if (at + 12 + length > file.size())
			break;
		chunks.push_back({file.substr(at + 4, 4), file.substr(at + 8, length)});
		at += 12 + length;
	}
	return chunks;
}

void fix_png_crcs(std::string& file)
{
	size_t at = 8;
	while (at + 12 <= file.size())
	{
		uint32_t length;
		std::memcpy(&length, &file[at], 4);
		length = __builtin_bswap32(length);
		// Written as a subtraction because the loop condition has already shown that at + 12 fits
		// in the file, so it cannot wrap.
		if (length > file.size() - at - 12)
			break;
		// The CRC covers the type and the data but not the length, hence the start at + 4 and the
		// 4 extra bytes.
		const uint32_t crc = (uint32_t)crc32(0, (const Bytef*)&file[at + 4], 4 + length);
		const uint32_t be = __builtin_bswap32(crc);
		std::memcpy(&file[at + 8 + length], &be, 4);
		at += 12 + length;
	}
}

namespace {
void append_jpeg(void* context, void* data, int size) { static_cast<std::string*>(context)->append((const char*)data, size); }
}  // namespace

std::string make_jpeg(int width, int height, int components, const std::vector<uint8_t>& pixels)
{
	std::string out;
	if (components != 1)
	{
		EXPECT_TRUE(stbi_write_jpg_to_func(append_jpeg, &out, width, height, components, pixels.data(), 90));
		return out;
	}
	// stb writes every JPEG in colour: a grey one, of one component, comes from libjpeg.
	jpeg_compress_struct c;
	jpeg_error_mgr errors;
	c.err = jpeg_std_error(&errors);
	jpeg_create_compress(&c);
	// A null buffer makes libjpeg allocate the output itself. It has to be freed by hand, after
	// the bytes are copied out.
	unsigned char* buffer = nullptr;
	unsigned long size = 0;
	jpeg_mem_dest(&c, &buffer, &size);
	c.image_width = (JDIMENSION)width;
	c.image_height = (JDIMENSION)height;
	c.input_components = 1;
	c.in_color_space = JCS_GRAYSCALE;
	jpeg_set_defaults(&c);
	jpeg_set_quality(&c, 90, TRUE);
	jpeg_start_compress(&c, TRUE);
	while (c.next_scanline < c.image_height)
	{
		// One byte per pixel, so a row starts at scanline times width. jpeg_write_scanlines moves
		// next_scanline on, which is what ends the loop.
		JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + (size_t)c.next_scanline * width);
		jpeg_write_scanlines(&c, &row, 1);
	}
	jpeg_finish_compress(&c);
	jpeg_destroy_compress(&c);
	out.assign(reinterpret_cast<const char*>(buffer), size);
	std::free(buffer);
	return out;
}

// Data that stb cannot decode gives an empty vector and leaves width and height untouched.
// Components must be 1 to 4, since the size of the result is worked out from it.
std::vector<uint8_t> stb_decode(const std::string& file, int components, int* width, int* height)
{
	int w = 0, h = 0, n = 0;
	unsigned char* p = stbi_load_from_memory((const stbi_uc*)file.data(), (int)file.size(), &w, &h, &n, components);
	if (!p)
		return {};
	std::vector<uint8_t> out(p, p + (size_t)w * h * components);
	stbi_image_free(p);
	if (width)
		*width = w;
	if (height)
		*height = h;
	return out;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// Returns bare names in whatever order the folder lists them, without those that start with a dot.
// A folder that cannot be opened gives an empty list.
std::vector<std::string> files_in(const std::string& folder)
{
	std::vector<std::string> names;
	if (DIR* d = opendir(folder.c_str()))
	{
		while (dirent* e = readdir(d))
			if (e->d_name[0] != '.')
				names.push_back(e->d_name);
		closedir(d);
	}
	return names;
}

bool write_with_small_file_limit(const std::function<bool()>& write)
{
	// The limit is set in a child process because a lowered hard limit could not simply be raised
	// again for the tests that follow.
	const pid_t pid = fork();
	if (pid == 0)
	{
		// Without this the signal would kill the child at the limit; ignored, it lets the write
		// fail with an error that the writer has to report.
		signal(SIGXFSZ, SIG_IGN);
		rlimit limit = {4096, 4096};
		setrlimit(RLIMIT_FSIZE, &limit);
		// _Exit skips the exit handlers and stream flushing that the child inherited from the test
		// process.
		std::_Exit(write() ? 0 : 1);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status));
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}


namespace {
// Looks the function up at run time, so OpenMP need not be linked. The result is null when no
// loaded library has it, and callers must check.
void (*omp_set_threads())(int) { return reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")); }
} // namespace

squish_on_one_thread::squish_on_one_thread()
{
	// Remembers the old thread count before setting 1, so that the destructor can put it back.
	if (auto get = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_threads")))
		m_threads = get();
	if (auto set = omp_set_threads())
		set(1);
}

squish_on_one_thread::~squish_on_one_thread()
{
	if (auto set = omp_set_threads(); set && m_threads > 0)
		set(m_threads);
}

}  // namespace tex_test
