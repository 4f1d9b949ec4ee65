#pragma once
// Zip and 7z archives: extraction into a folder (from a file or from memory),
// the memory reader minizip uses for archives held in memory, MS-DOS dates,
// zip creation and an MD5 helper for files.
//
// Archives are outside input: entry names that would leave the destination
// folder, links that point out of it, entries written through an existing link,
// damaged entries and entries whose size does not match are refused with an
// error. Every file is written under a temporary name and renamed over its
// target, so an existing file survives a failed entry.
#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <minizip/ioapi.h>

#include "core/files/err_code.h"

// minizip's file-function table over a memory block that the caller keeps alive.
// Pass &funcs (it is the first field) to unzOpen2.
struct zip_mem_file
{
	zlib_filefunc_def funcs;
	const void* data;
	uint64_t size;
	uint64_t position;

	zip_mem_file(const void* data, unsigned long size);
	zip_mem_file(const zip_mem_file&) = delete;
	zip_mem_file& operator=(const zip_mem_file&) = delete;
};

// What the filter of the filtered mem_to_file is asked about.
enum zip_entry_type : int
{
	zip_entry_folder = 0,	// name ends in '/'
	zip_entry_macosx = 1,	// a file whose name starts with "__MACOSX" (never written)
	zip_entry_symlink = 2,
	zip_entry_file = 3,
};

// Source location of the last extraction failure (shared by all threads; the last one wins).
extern std::atomic<const char*> sErrFile;
extern std::atomic<int> sErrLine;

// Zip extraction. `folder` ends in '/'; `name_out` (may be null) receives each
// entry's name as it is examined; with `use_name` non-zero a file entry is written
// under the name `name_out` held when the entry was reached.
err_code_t zip_to_file(const std::string& zip_path, const std::string& folder, std::string* name_out, int use_name);
err_code_t mem_to_file(const void* data, unsigned long size, const std::string& folder, std::string* name_out,
	int use_name);
// Every entry is offered to the filter (an empty filter takes all); false skips it.
// With `via_temp` a file is written as "<base>_.<ext>" first.
err_code_t mem_to_file(const void* data, unsigned long size, const std::string& folder, bool via_temp,
	std::function<bool(zip_entry_type, const char*)> filter);
err_code_t zip_to_file_common(const std::string* zip_path, const void* data, unsigned long size,
	const std::string& folder, std::string* name_out, int use_name, bool via_temp,
	std::function<bool(zip_entry_type, const char*)> filter);

// MS-DOS date and time: date in the high 16 bits (year - 1980, month 1-12, day),
// time in the low 16 (hour, minute, seconds / 2). 0 when a field is out of range.
unsigned long tm_to_dosdate(const tm* t);
bool invalid_date(const tm* t);
void dosdate_to_raw_tm(unsigned long dos, tm* t);
// 0, or -1 with the whole tm zeroed when the date is not valid.
int dosdate_to_tm(unsigned long dos, tm* t);

// MD5 of a file as 32 lower-case hex digits; own error 20006 when the file is missing.
err_code_t calc_file_md5(const std::string& path, std::string& md5_out);
// An empty list wants everything (index -1); otherwise the first exactly equal name.
bool want_zip_file(const char* name, const std::vector<std::string>& names, int& index);

// New zip holding each source under its last path component (links as links in
// the list form). The zip is written under a temporary name and renamed into
// place only when complete. Every failure is a fatal alert; returns success.
err_code_t file_to_zip(const std::string& source, const std::string& zip_path);
err_code_t file_to_zip(const std::vector<std::string>& sources, const std::string& zip_path);

// 7z extraction of every regular file into `folder` (no folders are created);
// `path_out` receives each whole target path.
err_code_t p7z_to_file(const std::string& archive, const std::string& folder, std::string* path_out, int use_name);
// The only file of a one-file 7z archive into a buffer from malloc_retry; the caller frees `begin`.
err_code_t p7z_to_mem(const std::string& archive, char*& begin, char*& end);
