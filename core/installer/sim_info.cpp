/*
 * Picks the version of each manifest file that a given build installs, and holds the one shared
 * record of the current installation.
 */
#include "core/installer/sim_info.h"

#include "core/files/FILE_paths.h"
#include "core/types/assert.h"

sim_info_struct sim_info;

file_version_struct& file_history_struct::version(int build)
{
	return const_cast<file_version_struct&>(static_cast<const file_history_struct*>(this)->version(build));
}

const file_version_struct& file_history_struct::version(int build) const
{
	YQ_ASSERT(!versions.empty());
	// Manifest order decides: with builds 10, 20 and 30, asking for 15 gives the 20 entry, while
	// 40 matches none and gives the 30 entry, the last.
	for (const file_version_struct& v : versions)
		if (v.build >= build)
			return v;
	return versions.back();
}

bool file_history_struct::has_sig(const std::string& sig) const
{
	// Older versions count too, not just the selected one.
	for (const file_version_struct& v : versions)
		if (v.sig_want == sig)
			return true;
	return false;
}

void sim_info_struct::clear()
{
	file_list.clear();
	dvd_lines.clear();
	dvd_path.clear();
	base_path.clear();
	version = 0;
	source = ins_src_none;
}

file_version_struct& sim_info_struct::nth_file_selected(int index)
{
	return const_cast<file_version_struct&>(static_cast<const sim_info_struct*>(this)->nth_file_selected(index));
}

const file_version_struct& sim_info_struct::nth_file_selected(int index) const
{
	YQ_ASSERT(index >= 0 && (size_t)index < file_list.size());
	return file_list[(size_t)index].version(selected_build);
}
