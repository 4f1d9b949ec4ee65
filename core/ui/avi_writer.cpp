/*
 * Writes AVI movies front to back and turns raw frames into JPEG images with libjpeg. A movie is
 * created, given frames one at a time and then finished; the header goes out first with zeros
 * where counts and sizes are still unknown, and later steps seek back to fill them in. Chunks
 * nest, so an inner one must close before the one around it. File errors are not returned by the
 * single writes but stay in the file object, where the WIN_avi_writer functions read them. The
 * compressor is independent of the movie: its caller passes the finished image on to the writer.
 */
#include "core/ui/avi_writer.h"

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "core/types/log.h"

// ---- file_writer ----

file_writer::file_writer(const std::string& path)
{
	m_file = std::fopen(path.c_str(), "wb");
	// EIO stands in when errno is empty, so a file that did not open cannot report 0, which means
	// success.
	if (!m_file)
		m_error = errno ? errno : EIO;
}

file_writer::~file_writer() { close(); }

// Keeps the first error only; later ones are usually just its consequences.
void file_writer::fail()
{
	if (m_error == 0)
		m_error = errno ? errno : EIO;
}

void file_writer::close()
{
	// Makes a second close harmless, as when the destructor follows an explicit close.
	if (!m_file)
		return;
	// Cleared first, so that a stale errno from some earlier call is not taken for the cause of
	// this failure.
	errno = 0;
	// Closing flushes the buffered bytes, so a full disk may show up only here. It runs even after
	// an error, to release the handle.
	if (std::fclose(m_file) != 0)
		fail();
	m_file = nullptr;
}

void file_writer::write_data(const void* data, size_t length)
{
	if (!usable() || length == 0)
		return;
	errno = 0;
	if (std::fwrite(data, 1, length, m_file) != length)
		fail();
}

void file_writer::write_int(uint32_t value)
{
	// Shifting fixes the byte order whatever the machine's own: 0x01020304 goes out as 04 03 02
	// 01.
	const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
	write_data(bytes, 4);
}

void file_writer::write_short(uint16_t value)
{
	const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
	write_data(bytes, 2);
}

void file_writer::write_padding_to(int n)
{
	const long position = get_position();
	if (!usable() || n <= 0 || position % n == 0)
		return;
	static const uint8_t zeros[16] = {};
	// At position 10 with n 4, 10 % 4 is 2, so two zeros bring it to 12; the loop serves gaps
	// larger than the 16-byte block.
	size_t left = size_t(n - position % n);
	while (left > 0)
	{
		const size_t step = left < sizeof(zeros) ? left : sizeof(zeros);
		write_data(zeros, step);
		left -= step;
	}
}

long file_writer::get_position()
{
	if (!usable())
		return 0;
	errno = 0;
	const long position = std::ftell(m_file);
	if (position < 0)
	{
		fail();
		return 0;
	}
	return position;
}

void file_writer::set_position(long position)
{
	if (!usable())
		return;
	errno = 0;
	if (std::fseek(m_file, position, SEEK_SET) != 0)
		fail();
}

// ---- riff_atom_writer ----

riff_atom_writer::riff_atom_writer(file_writer* writer, const char code[4]) : m_writer(writer)
{
	m_writer->write_code(code);
	// The size is unknown until the chunk closes: remember its place, write 0, and count the data
	// from just behind it.
	m_size_position = m_writer->get_position();
	m_writer->write_int(0);
	m_data_start = m_writer->get_position();
}

riff_atom_writer::riff_atom_writer(file_writer* writer, const char code[4], const char type[4])
	: riff_atom_writer(writer, code)
{
	// Written after m_data_start was taken, so these four bytes count towards the chunk's size.
	m_writer->write_code(type);
}

riff_atom_writer::~riff_atom_writer() { close(); }

void riff_atom_writer::close()
{
	if (!m_writer)
		return;
	// Taken before the padding, which a chunk's own size leaves out. A chunk at 100 with 5 data
	// bytes has data from 108 to 113: size 5, then zeros up to 116. An enclosing chunk does count
	// those zeros.
	const long end = m_writer->get_position();
	m_writer->set_position(m_size_position);
	m_writer->write_int(uint32_t(end - m_data_start));
	// Back to the end before padding, or the zeros would overwrite the chunk's own data.
	m_writer->set_position(end);
	m_writer->write_padding_to(4);
	m_writer = nullptr;
}

// ---- WIN_avi_writer ----

WIN_avi_writer::WIN_avi_writer(const std::string& path, int width, int height, int motion_jpeg, double fps,
	uint64_t size_limit)
	: m_file(path), m_width(width), m_height(height), m_motion_jpeg(motion_jpeg), m_size_limit(size_limit)
{
	// Needs a positive fps. At 30 fps this gives 33333 microseconds.
	const uint32_t usec_per_frame = uint32_t(std::lround(1000000.0 / fps));
	const uint32_t w = uint32_t(width);
	const uint32_t h = uint32_t(height);

	// Held by a member because it must stay open after the constructor; the header chunks below
	// are locals that close at the end of their scopes.
	m_riff = std::make_unique<riff_atom_writer>(&m_file, "RIFF", "AVI ");
	{
		riff_atom_writer hdrl(&m_file, "LIST", "hdrl");
		{
			riff_atom_writer avih(&m_file, "avih");
			m_file.write_int(usec_per_frame);
			m_file.write_int(0);	// maximum bytes per second
			m_file.write_int(0);	// padding granularity
			m_file.write_int(0x10); // the file has an index
			// Frame count, patched by close_out, as are the stream length and the largest frame
			// size further down.
			m_total_frames_position = m_file.get_position();
			m_file.write_int(0);
			m_file.write_int(0); // initial frames
			m_file.write_int(1); // streams
			m_file.write_int(0); // suggested buffer size
			m_file.write_int(w);
			m_file.write_int(h);
			for (int i = 0; i < 4; ++i)
				m_file.write_int(0);
		}
		riff_atom_writer strl(&m_file, "LIST", "strl");
		{
			riff_atom_writer strh(&m_file, "strh");
			m_file.write_code("vids");
			m_file.write_code(motion_jpeg ? "mjpg" : "DIB ");
			m_file.write_int(0);   // flags
			m_file.write_short(0); // priority
			m_file.write_short(0); // language
			m_file.write_int(0);   // initial frames
			// Scale and rate: the rate divided by the scale is the frames per second, here 1000000
			// / 33333, about 30.
			m_file.write_int(usec_per_frame);
			m_file.write_int(1000000);
			m_file.write_int(0); // start
			m_length_position = m_file.get_position();
			m_file.write_int(0);
			m_buffer_size_position = m_file.get_position();
			m_file.write_int(0);
			m_file.write_int(0xFFFFFFFFu); // quality: the codec's default
			m_file.write_int(0);		   // sample size
			m_file.write_short(0);
			m_file.write_short(0);
			m_file.write_short(uint16_t(w));
			m_file.write_short(uint16_t(h));
		}
		{
			riff_atom_writer strf(&m_file, "strf");
			// The length of this format block itself, which is the sum of the fields written in
			// this scope.
			m_file.write_int(40);
			m_file.write_int(w);
			m_file.write_int(h);
			m_file.write_short(1);
			m_file.write_short(24);
			if (motion_jpeg)
				m_file.write_code("MJPG");
			else
				m_file.write_int(0);
			m_file.write_int(motion_jpeg ? w * h * 3 : 0);
			for (int i = 0; i < 4; ++i)
				m_file.write_int(0);
		}
	}
	// Where the list's own header begins; close_out computes the index offsets from it.
	m_movi_position = m_file.get_position();
	m_movi = std::make_unique<riff_atom_writer>(&m_file, "LIST", "movi");
}

WIN_avi_writer::~WIN_avi_writer() { close_file(); }

void WIN_avi_writer::close_file()
{
	m_index.clear();
	// The frame list lies inside the RIFF chunk, so it closes first; both need the file still open
	// to patch their sizes.
	m_movi.reset();
	m_riff.reset();
	m_file.close();
}

bool WIN_avi_writer::add_frame(const void* data, int size)
{
	// The position of the chunk's code, not of its data, since the index points at chunk headers.
	// An empty frame gets a chunk and an entry too, and so keeps its place in time.
	m_index.emplace_back(m_file.get_position(), size);
	riff_atom_writer chunk(&m_file, m_motion_jpeg ? "00dc" : "00db");
	if (size > m_largest_frame)
		m_largest_frame = size;
	if (size > 0)
		m_file.write_data(data, size_t(size));

	// The file's size if the index were written now, against the room another frame may need.
	// In 64 bits: the limit may be set beyond 4 GiB, where 32-bit positions would wrap round.
	const uint64_t projected = uint64_t(m_file.get_position()) + 16 * uint64_t(m_index.size()) + 8;
	// Eight bytes per pixel: 1920 x 1080 reserves 16588800 bytes, so with the default limit of
	// 2147483648 the file counts as full once the projection passes 2130894848.
	const uint64_t frame_room = uint64_t(m_width) * uint64_t(m_height) * 8;
	// The first test keeps the unsigned subtraction from wrapping round.
	const bool full = projected > m_size_limit || m_size_limit - projected < frame_room;
	chunk.close();
	return full;
}

void WIN_avi_writer::close_out()
{
	// Ends the frame list, so that the index lands behind it and not inside it, though still
	// within the RIFF chunk.
	m_movi.reset();
	const long end = m_file.get_position();
	m_file.set_position(m_total_frames_position);
	m_file.write_int(uint32_t(m_index.size()));
	m_file.set_position(m_length_position);
	m_file.write_int(uint32_t(m_index.size()));
	m_file.set_position(m_buffer_size_position);
	m_file.write_int(uint32_t(m_largest_frame));
	// The index must be appended, so return from the patched header first.
	m_file.set_position(end);

	riff_atom_writer idx1(&m_file, "idx1");
	const char* code = m_motion_jpeg ? "00dc" : "00db";
	for (const auto& [position, size] : m_index)
	{
		m_file.write_code(code);
		m_file.write_int(0x10); // key frame
		// Offsets count from the list's type code, 8 bytes into the list; the first frame, 12
		// bytes in, gets offset 4.
		m_file.write_int(uint32_t(position - m_movi_position - 8));
		m_file.write_int(uint32_t(size));
	}
}

WIN_avi_writer* WIN_avi_writer_create(const std::string& path, int width, int height, int motion_jpeg, int* error,
	double fps, uint64_t size_limit)
{
	auto* writer = new WIN_avi_writer(path, width, height, motion_jpeg, fps, size_limit);
	const int e = writer->file().get_error();
	if (error)
		*error = e;
	if (e == 0)
		return writer;
	delete writer;
	return nullptr;
}

int WIN_avi_writer_add_frame(WIN_avi_writer* writer, const void* data, int size)
{
	// A full file hides any error for this call, but the error latches and is still reported on
	// finishing.
	if (writer->add_frame(data, size))
		return -1;
	return writer->file().get_error();
}

int WIN_avi_writer_finish_and_destroy(WIN_avi_writer* writer)
{
	writer->close_out();
	// Taken after the last flush, so that bytes lost on closing are reported too.
	writer->close_file();
	const int error = writer->file().get_error();
	delete writer;
	return error;
}

// ---- JPEG compression ----

namespace {

const char* const k_log_category = "AVI";

// The libjpeg part must stay the first member: abandon_frame casts its address back to the whole
// struct to reach the jump buffer.
struct abandoning_error_mgr
{
	jpeg_error_mgr pub;
	jmp_buf jump;
};

// libjpeg's own handler ends the process; here a failed frame is only dropped.
[[noreturn]] void abandon_frame(j_common_ptr cinfo)
{
	char text[JMSG_LENGTH_MAX];
	(*cinfo->err->format_message)(cinfo, text);
	skyvane_log_write(LOG_ERROR, k_log_category, "JPEG compression dropped a frame: %s", text);
	std::longjmp(reinterpret_cast<abandoning_error_mgr*>(cinfo->err)->jump, 1);
}

void log_jpeg_message(j_common_ptr cinfo)
{
	char text[JMSG_LENGTH_MAX];
	(*cinfo->err->format_message)(cinfo, text);
	skyvane_log_write(LOG_WARN, k_log_category, "JPEG compression: %s", text);
}

// As above, pub must come first for the cast in buffer_full. The room is the buffer's whole size,
// not what is left of it.
struct memory_destination
{
	jpeg_destination_mgr pub;
	uint8_t* buffer;
	size_t room;
	std::vector<uint8_t>* grow; // null: the buffer is fixed
	bool reported;
};

// Nothing to set up or flush: compress_frame sets the pointers itself and the bytes go straight
// into the caller's memory.
void no_op_destination(j_compress_ptr) {}

// Called only when the whole buffer is full.
boolean buffer_full(j_compress_ptr cinfo)
{
	auto* dest = reinterpret_cast<memory_destination*>(cinfo->dest);
	if (!dest->reported)
	{
		std::fputs("Error: JPEG compressor ran out of buffer space\n", stderr);
		dest->reported = true;
	}
	if (!dest->grow)
	{
		// Does not come back: it calls abandon_frame, which jumps into compress_frame.
		ERREXIT(cinfo, JERR_BUFFER_SIZE);
		return FALSE;
	}
	// The whole buffer counts as written. With 300 bytes full, the room becomes 600 and writing
	// goes on at offset 300 with 300 free.
	const size_t used = dest->room;
	dest->room = used * 2;
	dest->grow->resize(dest->room);
	// Resizing may move the memory, so every pointer into it is taken anew.
	dest->buffer = dest->grow->data();
	dest->pub.next_output_byte = dest->buffer + used;
	dest->pub.free_in_buffer = dest->room - used;
	return TRUE;
}

// No C++ object with a destructor may live in this frame: errors leave it by longjmp.
int compress_frame(const WIN_avi_compressor& c, const uint8_t* input, memory_destination* dest)
{
	jpeg_compress_struct cinfo;
	abandoning_error_mgr err;
	cinfo.err = jpeg_std_error(&err.pub);
	err.pub.error_exit = &abandon_frame;
	err.pub.output_message = &log_jpeg_message;
	// Gives 0 when first passed; an error inside libjpeg comes back here with 1, so this must
	// stand before the first call that can fail.
	if (setjmp(err.jump))
	{
		jpeg_destroy_compress(&cinfo);
		return 0;
	}
	jpeg_create_compress(&cinfo);

	dest->pub.init_destination = &no_op_destination;
	dest->pub.empty_output_buffer = &buffer_full;
	dest->pub.term_destination = &no_op_destination;
	dest->pub.next_output_byte = dest->buffer;
	dest->pub.free_in_buffer = dest->room;
	cinfo.dest = &dest->pub;

	cinfo.image_width = JDIMENSION(c.width);
	cinfo.image_height = JDIMENSION(c.height);
	cinfo.input_components = 3;
	cinfo.in_color_space = c.colour_mode == 1 ? JCS_YCbCr : JCS_RGB;
	// The defaults depend on the input colour space, so that is set before; the quality comes
	// after, or the defaults would replace it.
	jpeg_set_defaults(&cinfo);
	jpeg_set_quality(&cinfo, c.quality, TRUE);
	cinfo.dct_method = JDCT_FLOAT;
	// TRUE writes the full tables into each image, so every frame can be decoded alone.
	jpeg_start_compress(&cinfo, TRUE);
	const size_t row_bytes = size_t(c.width) * 3;
	while (cinfo.next_scanline < cinfo.image_height)
	{
		JSAMPROW row = const_cast<JSAMPROW>(input + size_t(cinfo.next_scanline) * row_bytes);
		jpeg_write_scanlines(&cinfo, &row, 1);
	}
	jpeg_finish_compress(&cinfo);
	// Right only after finishing, which writes out the last bytes. It holds after growth too, as
	// buffer_full updates both numbers.
	const int size = int(dest->room - dest->pub.free_in_buffer);
	jpeg_destroy_compress(&cinfo);
	return size;
}

} // namespace

int WIN_avi_compressor::compress(const uint8_t* input, uint8_t* output)
{
	// Zeroed, so grow is null and a full buffer abandons the frame.
	memory_destination dest{};
	dest.buffer = output;
	dest.room = size_t(width) * size_t(height) * 3;
	return compress_frame(*this, input, &dest);
}

int WIN_avi_compressor::compress(const uint8_t* input, std::vector<uint8_t>& output)
{
	const size_t least = size_t(width) * size_t(height) * 3;
	// Only ever enlarged, so one vector can serve many frames. Its size is therefore not the
	// image's: only the returned number of bytes is valid.
	if (output.size() < least)
		output.resize(least);
	memory_destination dest{};
	dest.buffer = output.data();
	dest.room = output.size();
	dest.grow = &output;
	return compress_frame(*this, input, &dest);
}

WIN_avi_compressor* WIN_avi_compressor_create(int width, int height, int quality, int colour_mode)
{
	return new WIN_avi_compressor{width, height, quality, colour_mode};
}

int WIN_avi_compressor_compress(WIN_avi_compressor* compressor, const uint8_t* input, uint8_t* output)
{
	return compressor->compress(input, output);
}

void WIN_avi_compressor_destroy(WIN_avi_compressor* compressor) { delete compressor; }
