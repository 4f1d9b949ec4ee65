// io_file: opening, closing and counted blocks.
#include "core/files/io_file.h"

#include <algorithm>
#include <cstring>

#include "core/types/assert.h"

// out_target points at a member of the same object, the file here and the string in the
// memory-block form. A member-by-member copy would keep writing into the source object.
io_file::io_file() : ymap_class(std::string(), 0, 0), out_target(&out_file) {}

io_file::io_file(unsigned char* data, unsigned long size) : ymap_class(data, size), out_target(&out_string) {}

io_file::~io_file() = default;

int io_file::ymap_io_open(int mode, std::string p, int type, const int* versions, long length)
{
	io_opr = (IO_mode)mode;
	switch (mode)
	{
	case IO_read:
		if (!retry(p, 0, length))
			return 0;
		return check_file(type, versions, nullptr, nullptr) != 0 ? 1 : 0;
	case IO_write:
		return ouf_open(&out_file, p, type, versions ? versions[0] : 0, "no-copyright-string", false) ? 1 : 0;
	default:
		return 0;
	}
}

int io_file::ymap_i_open(int type, const int* versions)
{
	io_opr = IO_read;
	return check_file(type, versions, nullptr, nullptr);
}

int io_file::ymap_o_open(int, const int* versions)
{
	io_opr = IO_write;
	// Fixed notation keeps exponents out of the text; with the default six decimals, 0.0000001 is
	// written as 0.000000.
	out_string.setf(std::ios::fixed, std::ios::floatfield);
	out_string << "I\n" << (versions ? versions[0] : 0) << " Version" << "\n";
	return 1;
}

long io_file::ymap_io_close()
{
	long copied = 0;
	if (out_target == &out_string)
	{
		const std::string text = out_string.str();
		const size_t room = begin ? (size_t)(end - begin) : 0;
		const size_t n = std::min(text.size() + 1, room);
		if (n)
			std::memcpy(const_cast<unsigned char*>(begin), text.c_str(), n);
		// The result counts the whole text and its NUL even when the block was too small. Ten
		// characters in a block of 8 copy 8 bytes without a NUL and return 11, so a result above
		// the block's size means the text was cut.
		copied = (long)text.size() + 1;
		close();
	}
	if (io_opr == IO_write && out_file.is_open())
	{
		out_file.flush();
		out_file.close();
	}
	if (io_opr == IO_read)
		close();
	return copied;
}

int io_file::BIN_blob_io(char* buffer, int length, int capacity)
{
	if (io_opr == IO_write)
	{
		int32_t stored = length;
		out_target->write((const char*)&stored, 4);
		if (length > 0)
			out_target->write(buffer, length);
		return length;
	}

	if (capacity < 0)
		capacity = 0;
	const int32_t stored = read_int32();
	// A damaged length must not leave stale bytes in the buffer posing as data.
	if (!confirm_n_bytes_readable(stored))
	{
		if (capacity > 0)
			std::memset(buffer, 0, (size_t)capacity);
		return 0;
	}
	const int n = std::min(stored, capacity);
	if (n > 0)
		std::memcpy(buffer, cursor, (size_t)n);
	// The cursor moves by the stored length, not by what was copied, so the next step starts at
	// the right place: with 10 stored and a capacity of 4, 4 bytes are copied and 10 are passed.
	cursor += stored;
	if (n < capacity)
		std::memset(buffer + n, 0, (size_t)(capacity - n));
	return stored;
}

int io_file::BIN_blob_io(const char* buffer, int length, int capacity)
{
	// Reading would fill the caller's const buffer through the cast below, so this form is for
	// writing only.
	YQ_ASSERT(io_opr == IO_write);
	return BIN_blob_io(const_cast<char*>(buffer), length, capacity);
}
