#pragma once
// ymap_class: a whole file (or part of one, an embedded resource or a caller's
// memory block) as one read-only byte range with a read cursor, plus the binary
// readers and text scanners every file format of the program is parsed with.
//
// Character classes of the scanners: blanks are space and tab; line ends are
// NUL, LF and CR; white space is NUL, tab, LF, CR and space. Every scanner skips
// blanks first and never reads at or past `end`.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <variant>

#include "core/files/UTL_memory_map.h"

// Header type codes of check_file and ouf_open.
enum : int
{
	ymap_header_binary = 10000,
	ymap_header_text = 10001,
};

struct ymap_free_deleter
{
	void operator()(unsigned char* p) const { std::free(p); }
};

class UTL_zip_archive;

class ymap_class
{
public:
	int byte_swap = 0;	// 1: multi-byte values are big-endian and are swapped on reading
	std::string path;	// as the caller gave it; used in messages
	const unsigned char* begin = nullptr;
	const unsigned char* cursor = nullptr;
	const unsigned char* end = nullptr;
	// What keeps the bytes alive: nothing (somebody else's bytes), a memory map, or a heap buffer.
	std::variant<std::monostate, UTL_memory_map, std::unique_ptr<unsigned char, ymap_free_deleter>> store;

	ymap_class(const std::string& path, long offset, long length);
	ymap_class(unsigned char* data, unsigned long size);
	ymap_class(ymap_class&& other) noexcept;
	ymap_class(const ymap_class&) = delete;
	ymap_class& operator=(const ymap_class&) = delete;
	ymap_class& operator=(ymap_class&&) = delete;
	virtual ~ymap_class();

	static ymap_class from_memory(unsigned char* data, unsigned long size);
	static ymap_class from_memory(const std::string& text);

	const unsigned char* retry(const std::string& path, long offset, long length);
	// The entry `path` of a loaded archive, read whole into a buffer the view owns; the path
	// becomes the archive's path, "/" and the entry. A missing or empty entry, or no archive,
	// reads the file system instead. Resets byte_swap.
	const unsigned char* retry(const std::string& path, UTL_zip_archive* archive);
	void close();

	virtual void TXT_str_scan_one_eoln(std::string* s);
	virtual void TXT_chr_scan_one_eoln(char* buffer, int size);
	virtual bool exists() const { return begin != nullptr; }
	virtual bool in_file() const { return cursor < end; }

	// Binary reading. A failed check shows the beyond-the-end alert and reads nothing.
	bool confirm_n_bytes_readable(long n);
	void skip_bytes(long n)
	{
		if (confirm_n_bytes_readable(n))
			cursor += n;
	}
	int16_t read_int16()
	{
		if (!confirm_n_bytes_readable(2))
			return 0;
		uint16_t v;
		std::memcpy(&v, cursor, 2);
		cursor += 2;
		if (byte_swap == 1)
			v = __builtin_bswap16(v);
		return (int16_t)v;
	}
	int32_t read_int32()
	{
		if (!confirm_n_bytes_readable(4))
			return 0;
		uint32_t v;
		std::memcpy(&v, cursor, 4);
		cursor += 4;
		if (byte_swap == 1)
			v = __builtin_bswap32(v);
		return (int32_t)v;
	}
	void read_n_rev(void* destination, long n);

	// Text scanners.
	void TXT_str_scan_eoln(std::string* s);
	void TXT_str_scan_space(std::string* s);
	bool TXT_str_scan_any(std::string* s, char delimiter);
	bool TXT_str_scan_match(const char* word, int line_end_ok, char delimiter);
	bool TXT_str_scan_match_no_inline(const char* word, int line_end_ok, char delimiter);
	int TXT_int_scan();
	double TXT_dob_scan();
	float TXT_flt_scan();
	float TXT_flt_scan_no_inline();
	std::string TXT_str_scan_FDR();
	double TXT_dob_scan_FDR();

	int TXT_line_num() const;
	void TXT_xer_line() const;

	// The program's own file header; returns the version found, or 0.
	int check_file(int type, const int* versions, const char* type_word, std::string* notice);
	bool check_txt_file(int version, const char* type_word, std::string* notice);

	// Character classes.
	static bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
	static bool is_line_end(unsigned char c) { return c == 0 || c == '\n' || c == '\r'; }
	static bool is_white(unsigned char c) { return is_blank(c) || is_line_end(c); }

	void skip_blanks()
	{
		while (cursor < end && is_blank(*cursor))
			++cursor;
	}
	void skip_white()
	{
		while (cursor < end && is_white(*cursor))
			++cursor;
	}
	void skip_to_line_end()
	{
		while (cursor < end && !is_line_end(*cursor))
			++cursor;
	}

private:
	void release_store();
};

// Opens `out` on the file and writes the program's own header; true when the stream is good.
bool ouf_open(std::ofstream* out, const std::string& path, int type, int version, const std::string& notice,
	bool update);
// The alert ouf_open shows when a file cannot be opened for writing, for writers that open their
// files another way.
void ouf_alert_not_saved(const std::string& path);
