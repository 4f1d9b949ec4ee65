#pragma once
// io_file: one routine reads and writes the same file layout. The routine is a sequence of
// read-or-write steps (io_int, io_str, io_eoln, BIN_blob_io...); the open mode decides whether
// each step writes its value or scans it back. Reading goes through the ymap_class view,
// writing into the output file (after the program's own text header) or, for an object built
// over a memory block, into a string that ymap_io_close copies back into the block.
#include <fstream>
#include <sstream>
#include <string>

#include "core/files/ymap.h"

enum IO_mode : int
{
	IO_none = -1,
	IO_read = 0,
	IO_write = 1,
};

class io_file : public ymap_class
{
public:
	io_file();
	// A view over the caller's block (not copied); written text goes back into it on close.
	io_file(unsigned char* data, unsigned long size);
	~io_file() override;
	io_file(const io_file&) = delete;
	io_file& operator=(const io_file&) = delete;

	// Mode 0 maps the file (length 0: all of it) and checks its header: 1 when the file was
	// read and carries one of the versions (a list ended by 0). Mode 1 writes the header with
	// the first version: 1 when the file is open. Any other mode: 0.
	int ymap_io_open(int mode, std::string path, int type, const int* versions, long length);
	// Reading from the bytes the view holds: the version found, or 0.
	int ymap_i_open(int type, const int* versions);
	// Writing into the string; always 1.
	int ymap_o_open(int type, const int* versions);
	// Ends the open; for an object over a memory block returns the written text's length + 1
	// (at most the block's size is copied), otherwise 0.
	long ymap_io_close();

	// A 32-bit length, then that many bytes. Reading fills at most `capacity` bytes, zero-fills
	// the rest of the capacity and skips bytes that did not fit; returns the stored length.
	// A stored length that is negative or beyond the data is refused: the buffer is zeroed and
	// 0 is returned. Taken as it stands, a negative one would be copied and zero-filled outside
	// the buffer, and one beyond the data would leave the cursor past the end for later reads.
	int BIN_blob_io(char* buffer, int length, int capacity);
	int BIN_blob_io(const char* buffer, int length, int capacity);

	// Read-or-write steps: written as the value's text and one space, read with the scanners.
	void io_int(int& v)
	{
		if (io_opr == IO_write)
			*out_target << v << ' ';
		else
			v = TXT_int_scan();
	}
	void io_float(float& v)
	{
		if (io_opr == IO_write)
			*out_target << v << ' ';
		else
			v = TXT_flt_scan();
	}
	void io_double(double& v)
	{
		if (io_opr == IO_write)
			*out_target << v << ' ';
		else
			v = TXT_dob_scan();
	}
	void io_bool(bool& v)
	{
		int i = v ? 1 : 0;
		io_int(i);
		v = i != 0;
	}
	// One token (no white space inside).
	void io_str(std::string& v)
	{
		if (io_opr == IO_write)
			*out_target << v << ' ';
		else
			TXT_str_scan_space(&v);
	}
	// The rest of the line, line end included: the step ends its line itself in both
	// directions, since the reading scanner also consumes the line end (an io_eoln after it
	// would skip the next line).
	void io_str_eoln(std::string& v)
	{
		if (io_opr == IO_write)
			*out_target << v << '\n';
		else
			TXT_str_scan_eoln(&v);
	}
	// Ends a line: "\n" when writing; when reading skips the rest of the line and the white
	// space after it.
	void io_eoln()
	{
		if (io_opr == IO_write)
			*out_target << '\n';
		else
		{
			skip_blanks();
			skip_to_line_end();
			skip_white();
		}
	}

	std::ofstream out_file;
	IO_mode io_opr = IO_none;
	std::ostringstream out_string;
	std::ostream* out_target;
};
