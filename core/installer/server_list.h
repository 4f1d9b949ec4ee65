#pragma once
// The download-server list "server_list_12.txt": the servers, the base paths and build
// numbers of the final and beta releases, the manifest's name and the named branches.
#include <string>
#include <vector>

struct UTL_server_info
{
	std::string host;	// host name, optionally with ":port"
	std::string path;	// a package is at "http://" + host + path + package path
	std::string name;	// shown in messages
};

struct install_branch
{
	std::string head;			// matched against "--branch"
	int build_number = 0;
	std::string branch_name;	// becomes the install's base path
	std::string branch_path;
};

struct UTL_server_info_list
{
	int version = 0;	// 1100 once read, 0 when unread or rejected
	std::string beta_path;
	std::string final_path;
	std::string full_path;
	int beta_build = 0;
	int final_build = 0;
	int scenery_beta_build = 0;
	int scenery_final_build = 0;
	std::string beta_installer_word;
	std::string beta_installer_rest;
	std::string final_installer_word;
	std::string final_installer_rest;
	std::vector<UTL_server_info> servers;	// file order, then those the options add
	std::string manifest;	// relative to a server's path
	std::vector<install_branch> branches;	// appended to by every read
};

extern UTL_server_info_list server_list;

// Results of UTL_read_server_list.
enum : int
{
	server_list_read_ok = 0,
	server_list_fetching = 2,	// UTL_download_server_list: poll again
	server_list_unreadable = 3,
	server_list_fetch_failed = 4,	// UTL_download_server_list
	server_list_too_new = 5,	// header rejected: a newer installer is needed
};

// Reads the file into `list`, then applies "--install_name", "--server", "--add_server"
// and "--server_clone". The version and the servers are reset; other fields keep their
// values when the file does not name them.
int UTL_read_server_list(const std::string& path, UTL_server_info_list& list);

// Polled: fetches the list from the lookup service into the temporary folder and reads
// it. 2 while the fetch runs, 4 when it failed, else the reader's result. Main thread.
int UTL_download_server_list(UTL_server_info_list& list);
