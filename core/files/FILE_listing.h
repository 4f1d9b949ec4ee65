#pragma once
// Folder listings filtered by file type and sorted by name without regard to case.
#include <cstdint>
#include <string>
#include <vector>

// Both the filter a listing asks for and the kind it finds for an entry.
enum file_type_t : int32_t
{
	file_type_visible = 0, // filter: every entry but hidden ones; kind: a file of no known kind
	file_type_folder = 1,  // filter: folders; kind: a folder
	file_type_all = 2,	   // filter: every entry, hidden ones included
	file_type_acx = 3,
	file_type_afl = 4,
	file_type_wpn = 5,
	file_type_obj = 6,
	file_type_wav = 7,
	file_type_csl = 8,
	file_type_sit = 9,
	file_type_rep = 10,
	file_type_txt = 11,
	file_type_fms = 12,
	file_type_fdr = 13,
	file_type_image = 14, // .bmp or .png
	file_type_folder_15 = 15,
	file_type_folder_16 = 16,
	file_type_inst = 17, // as a filter also takes .acx
	file_type_pss = 18,
	file_type_19 = 19,
	file_type_20 = 20,
	file_type_ixn = 21,
	file_type_joy = 22,
	file_type_keys = 23,
	file_type_prf = 24,
	file_type_flp = 25,
	file_type_fml = 26,
	file_type_json = 27,
};

// Lists `folder` (which must end in '/') into the two vectors, emptied first;
// returns the number of entries kept.
int opensave_getitems(const std::string& folder, file_type_t type, std::vector<std::string>& names,
	std::vector<file_type_t>& kinds);
// Filter for one entry; `kind` comes in as folder (1) or not (0). 0 drop, 1 keep, 2 abandon the listing.
int opensave_takeit(const std::string& folder, const std::string& name, file_type_t type, file_type_t& kind);
// Appends the full paths and kinds of what a listing keeps, then recurses into each kept folder.
void get_all_files_of_type(const std::string& folder, file_type_t type, std::vector<std::string>& paths,
	std::vector<file_type_t>& kinds);
void append_all_files_of_type_simple(const std::string& folder, file_type_t type, std::vector<std::string>& paths);
std::vector<std::string> get_files_of_type_simple(const std::string& folder, file_type_t type);
void append_base_dir_to_strings(const std::string& base, std::vector<std::string>& names);
