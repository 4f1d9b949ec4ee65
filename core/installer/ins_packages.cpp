#include "core/installer/ins_packages.h"

#include "core/installer/sim_info.h"

namespace {

// Text up to and including the last "/"; empty when there is none.
std::string package_folder_of(const std::string& path)
{
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string suffix_for_file(const std::string& path, int index)
{
	const int packaging = sim_info.nth_file_selected(index).packaging;
	if (packaging == k_pack_folder_zip)
	{
		const size_t slash = path.rfind('/');
		// A file at the top of the install has no folder to be packed with: it travels alone.
		if (slash == std::string::npos)
			return path + ".zip";
		return path.substr(0, slash) + ".zip";
	}
	if (packaging == k_pack_zip)
		return path + ".zip";
	if (packaging == k_pack_7z)
		return path + ".7z";
	return path;
}

int get_slot_set(int start, std::vector<int>& slots)
{
	slots.clear();
	const file_version_struct& first = sim_info.nth_file_selected(start);
	const std::string folder = package_folder_of(first.path);
	if (first.packaging != k_pack_folder_zip || folder.empty())
	{
		slots.push_back(start);
		return start + 1;
	}
	const int n = (int)sim_info.file_list.size();
	int i = start;
	for (; i < n; ++i)
	{
		const file_version_struct& v = sim_info.nth_file_selected(i);
		if (!v.want_download)
			continue;
		if (v.packaging != k_pack_folder_zip || package_folder_of(v.path) != folder)
			break;
		slots.push_back(i);
	}
	return i;
}

bool error_is_fubar_download_for_error(const err_code_t& err)
{
	const uint32_t c = (uint32_t)err.code;
	return c == 0x70004E30u || c == 0x70004E21u || c == 0x70004E22u || (c >> 28) == err_domain_zip;
}
