#pragma once
// Movie files: AVI (RIFF "AVI ") with one video stream of Motion-JPEG or uncompressed 24-bit
// frames, and the JPEG compressor that makes the frames. Chunks are padded to 4 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A binary output file whose first error (an errno) latches: after it, and while no file is
// open, every operation does nothing and position reads give 0.
class file_writer
{
public:
	// Opens for writing, truncating; a failure is kept as the error.
	explicit file_writer(const std::string& path);
	~file_writer();
	file_writer(const file_writer&) = delete;
	file_writer& operator=(const file_writer&) = delete;

	void close();
	void write_data(const void* data, size_t length);
	void write_int(uint32_t value);	  // little-endian
	void write_short(uint16_t value); // little-endian
	void write_code(const char code[4]) { write_data(code, 4); }
	// Zero bytes up to the next multiple of n of the position.
	void write_padding_to(int n);
	long get_position();
	void set_position(long position);

	bool is_open() const { return m_file != nullptr; }
	int get_error() const { return m_error; }

private:
	bool usable() const { return m_file && m_error == 0; }
	void fail();

	FILE* m_file = nullptr;
	int m_error = 0;
};

// One chunk: code, 32-bit size, data. The size is patched and the chunk padded when it closes.
class riff_atom_writer
{
public:
	riff_atom_writer(file_writer* writer, const char code[4]);
	// A list chunk: the type is the first four bytes of its data.
	riff_atom_writer(file_writer* writer, const char code[4], const char type[4]);
	~riff_atom_writer();
	riff_atom_writer(const riff_atom_writer&) = delete;
	riff_atom_writer& operator=(const riff_atom_writer&) = delete;

	void close();

private:
	file_writer* m_writer;
	long m_size_position = 0;
	long m_data_start = 0;
};

// Files stop growing before this many bytes: 32-bit chunk sizes and offsets must still fit.
constexpr uint64_t k_avi_default_size_limit = uint64_t(1) << 31;

class WIN_avi_writer
{
public:
	// Writes the whole header; the RIFF chunk and the frame list stay open.
	WIN_avi_writer(const std::string& path, int width, int height, int motion_jpeg, double fps,
		uint64_t size_limit = k_avi_default_size_limit);
	// Closes what is open and the file; does not write the index.
	~WIN_avi_writer();
	WIN_avi_writer(const WIN_avi_writer&) = delete;
	WIN_avi_writer& operator=(const WIN_avi_writer&) = delete;

	// True when the file has reached its size limit (the frame was still written).
	bool add_frame(const void* data, int size);
	// Closes the frame list, patches the counts and writes the index.
	void close_out();
	// Closes the RIFF chunk and the file.
	void close_file();

	file_writer& file() { return m_file; }

private:
	file_writer m_file;
	std::unique_ptr<riff_atom_writer> m_riff;
	std::unique_ptr<riff_atom_writer> m_movi;
	long m_total_frames_position = 0;
	long m_length_position = 0;
	long m_buffer_size_position = 0;
	int m_width;
	int m_height;
	int m_motion_jpeg;
	int m_largest_frame = 0;
	std::vector<std::pair<long, int>> m_index;
	long m_movi_position = 0;
	uint64_t m_size_limit;
};

// Null with *error set to the errno when the file could not be made.
WIN_avi_writer* WIN_avi_writer_create(const std::string& path, int width, int height, int motion_jpeg, int* error,
	double fps, uint64_t size_limit = k_avi_default_size_limit);
// -1 when the file reached its size limit (the frame was written), else the file's error (0: fine).
int WIN_avi_writer_add_frame(WIN_avi_writer* writer, const void* data, int size);
// Finishes the file and releases the writer; the file's error, 0 when every byte got out.
int WIN_avi_writer_finish_and_destroy(WIN_avi_writer* writer);

// One frame of width x height 3-byte pixels into a baseline JPEG image.
struct WIN_avi_compressor
{
	int width;
	int height;
	int quality;	 // 1..100
	int colour_mode; // 1: the input is YCbCr, otherwise RGB

	// The output has room for width x height x 3 bytes. A frame that does not fit is abandoned:
	// the result is 0.
	int compress(const uint8_t* input, uint8_t* output);
	// The output grows (and keeps its size) when a frame does not fit its current size; the
	// result is the image's size in bytes, 0 when libjpeg gave up on the frame.
	int compress(const uint8_t* input, std::vector<uint8_t>& output);
};

WIN_avi_compressor* WIN_avi_compressor_create(int width, int height, int quality, int colour_mode);
int WIN_avi_compressor_compress(WIN_avi_compressor* compressor, const uint8_t* input, uint8_t* output);
void WIN_avi_compressor_destroy(WIN_avi_compressor* compressor);
