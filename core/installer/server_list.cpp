/*
 * Fetches the server list, parses it and lets command-line options override it.
 * UTL_download_server_list is polled: one call starts the transfer, later calls watch it, and the
 * call that finds it finished passes the file to UTL_read_server_list. That checks the header,
 * reads the keyword lines and applies the options last, so they win over the file. Results go into
 * the caller's list, while the running fetch is the only state kept between calls.
 */
#include "core/installer/server_list.h"

#include <climits>
#include <cstdlib>

#include "core/installer/ins_paths.h"
#include "core/installer/http_get_file.h"

#include "core/files/ymap.h"
#include "core/installer/ins_text_scan.h"
#include "core/types/UTL_cmdline.h"

UTL_server_info_list server_list;

namespace {

// One integer field that ends its line, read as far as it goes.
void read_number_line(ymap_class& m, int& out)
{
	out = m.TXT_int_scan();
	ins_skip_line(m);
}

// "host/path": the host up to the first "/", the path from it on; "/" when there is none.
UTL_server_info server_from_option(const std::string& value)
{
	// "host:8080/a/b" splits into "host:8080" and "/a/b". Without a slash, find returns npos and
	// substr takes the whole value as the host.
	UTL_server_info s;
	const size_t slash = value.find('/');
	s.host = value.substr(0, slash);
	s.path = slash == std::string::npos ? std::string("/") : value.substr(slash);
	s.name = value;
	return s;
}

// Each pass matches one keyword and consumes the rest of its line, or several lines for SERVER;
// unknown lines are skipped. Reading ends at the end of the file, at ENDOFLIST, or at a BRANCH_
// detail that has no BRANCH before it.
void read_keywords(ymap_class& m, UTL_server_info_list& list)
{
	while (true)
	{
		m.skip_white();
		if (!m.in_file())
			return;
		if (m.TXT_str_scan_match("BETA", 0, 0))
			m.TXT_str_scan_eoln(&list.beta_path);
		else if (m.TXT_str_scan_match("FINAL", 0, 0))
			m.TXT_str_scan_eoln(&list.final_path);
		else if (m.TXT_str_scan_match("FULL", 0, 0))
			m.TXT_str_scan_eoln(&list.full_path);
		else if (m.TXT_str_scan_match("BETA_INSTALLER_LIN", 1, 0))
		{
			m.TXT_str_scan_space(&list.beta_installer_word);
			m.TXT_str_scan_eoln(&list.beta_installer_rest);
		}
		else if (m.TXT_str_scan_match("FINAL_INSTALLER_LIN", 1, 0))
		{
			m.TXT_str_scan_space(&list.final_installer_word);
			m.TXT_str_scan_eoln(&list.final_installer_rest);
		}
		else if (m.TXT_str_scan_match("BETA_VERSION", 1, 0))
			read_number_line(m, list.beta_build);
		else if (m.TXT_str_scan_match("FINAL_VERSION", 1, 0))
			read_number_line(m, list.final_build);
		else if (m.TXT_str_scan_match("SCENERY_BETA_VERSION", 1, 0))
			read_number_line(m, list.scenery_beta_build);
		else if (m.TXT_str_scan_match("SCENERY_FINAL_VERSION", 1, 0))
			read_number_line(m, list.scenery_final_build);
		else if (m.TXT_str_scan_match("ENDOFLIST", 1, 0))
			return;
		else if (m.TXT_str_scan_match("SERVER", 1, 0))
		{
			// Host on this line, then the next two non-empty lines.
			UTL_server_info s;
			m.TXT_str_scan_eoln(&s.host);
			m.TXT_str_scan_eoln(&s.path);
			m.TXT_str_scan_eoln(&s.name);
			list.servers.push_back(std::move(s));
		}
		else if (m.TXT_str_scan_match("MANIFEST", 0, 0))
			m.TXT_str_scan_eoln(&list.manifest);
		else if (m.TXT_str_scan_match("BRANCH", 0, 0))
		{
			// Opens a new entry; the BRANCH_ lines that follow fill in the latest one, so their
			// order in the file matters.
			list.branches.emplace_back();
			m.TXT_str_scan_eoln(&list.branches.back().head);
		}
		else if (m.TXT_str_scan_match("BRANCH_BUILD_NUMBER", 0, 0))
		{
			// back() on an empty vector is undefined, so a detail without a branch ends the
			// reading. What was read so far is kept, and the caller still reports success.
			if (list.branches.empty())
				return;
			read_number_line(m, list.branches.back().build_number);
		}
		else if (m.TXT_str_scan_match("BRANCH_NAME", 0, 0))
		{
			if (list.branches.empty())
				return;
			m.TXT_str_scan_eoln(&list.branches.back().branch_name);
		}
		else if (m.TXT_str_scan_match("BRANCH_PATH", 0, 0))
		{
			if (list.branches.empty())
				return;
			m.TXT_str_scan_eoln(&list.branches.back().branch_path);
		}
		else
			ins_skip_line(m);
	}
}

// The order of the steps matters: "--server" replaces the file's servers, "--add_server" appends
// to what is left, and "--server_clone" then repeats the first. With servers a and b given this
// way and a clone count of 2, the list becomes a, b, a, a.
void apply_options(UTL_server_info_list& list)
{
	if (cmdline.has_option("--install_name"))
	{
		const std::string name = cmdline.get_option("--install_name");
		list.final_path = list.beta_path = list.full_path = name;
		list.manifest = name + "/directory.txt.zip";
	}
	if (cmdline.has_option("--server"))
	{
		list.servers.clear();
		list.servers.push_back(server_from_option(cmdline.get_option("--server")));
	}
	if (cmdline.has_option("--add_server"))
		list.servers.push_back(server_from_option(cmdline.get_option("--add_server")));
	if (cmdline.has_option("--server_clone") && !list.servers.empty())
	{
		// Text that is not a number gives 0, and the loop adds nothing for 0 or a negative count.
		const long n = std::strtol(cmdline.get_option("--server_clone").c_str(), nullptr, 10);
		// A copy, not a reference: push_back may reallocate the vector and leave a reference
		// dangling.
		const UTL_server_info first = list.servers.front();
		for (long i = 0; i < n && i < INT_MAX; ++i)
			list.servers.push_back(first);
	}
}

} // namespace

int UTL_read_server_list(const std::string& path, UTL_server_info_list& list)
{
	// Reset before any check, so a missing, empty or rejected file leaves version 0 and no
	// servers. The options are not applied in those cases either.
	list.version = 0;
	list.servers.clear();

	ymap_class m(path, 0, 0);
	if (!m.exists() || m.begin == m.end)
		return server_list_unreadable;
	static const int versions[] = {1100, 0};
	list.version = m.check_file(ymap_header_text, versions, "SERVERS", nullptr);
	if (list.version == 0)
		return server_list_too_new;

	read_keywords(m, list);
	apply_options(list);
	return server_list_read_ok;
}

int UTL_download_server_list(UTL_server_info_list& list)
{
	// Not a static object: destroying a running fetch at exit would wait for the download thread.
	static UTL_http_get_file* s_fetch = nullptr;
	// Null means that no fetch is running. If the temporary folder cannot be had, it stays null
	// and the next call tries again.
	if (!s_fetch)
	{
		std::string folder;
		if (!ins_temp_folder(folder).ok())
			return server_list_fetch_failed;
		s_fetch = new UTL_http_get_file(http_lookup("/_lookup_12_/server_list_12.txt"), folder + "server_list_12.txt",
			false);
		return server_list_fetching;
	}
	if (!s_fetch->is_done())
		return server_list_fetching;
	const bool ok = s_fetch->is_ok();
	// Copied out before the fetch object is deleted, because the reader needs the path afterwards.
	const std::string file = s_fetch->get_dest_file();
	delete s_fetch;
	// Back to idle on success and failure alike, so another call after the final result starts a
	// new download.
	s_fetch = nullptr;
	if (!ok)
		return server_list_fetch_failed;
	return UTL_read_server_list(file, list);
}
