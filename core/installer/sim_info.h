#pragma once
// The record of the installation being worked on: where its files come from and the
// manifest ("directory.txt") that lists them, one history of versions per file.
#include <string>
#include <vector>

#include "core/files/err_code.h"

// Where the files of an install come from.
enum ins_data_src : int
{
	ins_src_none = 0,
	ins_src_net = 1,	// the direct download servers
	ins_src_dvd = 2,	// a disc
	ins_src_cdn = 3,	// the content-delivery network
};

// One version of one manifest file.
struct file_version_struct
{
	int os = 0;				// flag bits 0-1: 0 every platform, 1 APL, 2 IBM, 3 LIN
	int scenery_kind = 0;	// flag bits 4-5 in place: 0x10 regional, 0x20 global
	int packaging = 0;		// flag bits 6-7 in place: 0 plain, 0x40 zip, 0x80 7z, 0xC0 zip of the folder
	int build = 0;
	double download_size = 0;	// kilobytes, single precision
	double disk_size = 0;		// kilobytes, whole 4096-byte blocks
	std::string sig_want;		// MD5 as 32 lower-case hex digits, or "GONE"
	std::string path;			// relative to the install folder
	int disc = -1;				// disc holding the file; -1 unless read from a disc
	int is_scenery = 0;			// flag bit 3
	int tile_min_col = 0;
	int tile_min_row = 0;
	int tile_max_col = 0;
	int tile_max_row = 0;

	std::string sig_have;		// what is on disk: MD5, "NONE" when absent, "" before the scan
	int sig_match = 0;
	int want_download = 0;
	int want_delete = 0;
	float progress_start = 0;
};

// One manifest file: its versions in manifest order, never empty.
struct file_history_struct
{
	std::vector<file_version_struct> versions;

	// The first version whose build reaches `build`, else the last one.
	file_version_struct& version(int build);
	const file_version_struct& version(int build) const;
	// Whether any version of the file has this signature.
	bool has_sig(const std::string& sig) const;
};

struct sim_info_struct
{
	int version = 0;		// header version of the last manifest read; 0 when unread or rejected
	ins_data_src source = ins_src_none;
	// Root folder of the disc the installation is read from, ending in "/"; empty when no disc is used.
	std::string dvd_path;
	std::string base_path;	// folder holding the packages
	std::vector<std::string> dvd_lines;	// other lines of the disc's version file
	std::vector<file_history_struct> file_list;	// a file's position is its manifest index
	int newest_build = 0;
	int selected_build = -1;

	// Forgets the manifest and the source; the build numbers stay.
	void clear();
	// The version of file `index` that the selected build installs.
	file_version_struct& nth_file_selected(int index);
	const file_version_struct& nth_file_selected(int index) const;
};

extern sim_info_struct sim_info;

// Results of UTL_read_directory.
enum : int
{
	directory_read_ok = 0,
	directory_unreadable = 3,	// the file could not be opened or is empty
	directory_too_new = 5,		// header rejected: a newer installer is needed
	directory_bad_path = 9,		// a path that cannot be installed; nothing was kept
};

// Reads the manifest at `path` into `info`. A DISK line counts only for a disc source.
// `why` (optional) receives the error to show for results 3 and 9.
int UTL_read_directory(const std::string& path, sim_info_struct& info, ins_data_src source,
	err_code_t* why = nullptr);

// A manifest path that may be written below the install folder: relative, not ending
// in "/", without empty, "." or ".." components, backslashes or NUL bytes.
bool UTL_manifest_path_ok(const std::string& path);
