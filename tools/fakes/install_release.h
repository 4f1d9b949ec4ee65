#pragma once
// A release of the simulator made at run time: files with their contents, modes, times,
// platforms and scenery tiles, packed the way the download servers hold them (one zip per
// file, one zip per folder, or the plain file), with the manifest and the server list that
// describe them. What it makes can be served by the fake HTTP server or written to a folder.
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace skv_fake {

// Two distinct file signatures for the manifests of test releases.
inline const std::string k_hash_a = "0123456789abcdef0123456789abcdef";
inline const std::string k_hash_b = "fedcba9876543210fedcba9876543210";

class http_test_server;

struct release_file
{
	std::string path;	 // relative to the install folder
	std::string content; // the bytes, or the target of a link
	unsigned mode = 0644;
	bool link = false;
	int packaging = 0x40; // 0 the file itself, 0x40 its own zip, 0xC0 the zip of its folder
	int os = 0;			  // 0 every platform, 1 APL, 2 IBM, 3 LIN
	bool scenery = false;
	int scenery_kind = 0; // 0x10 regional, 0x20 global
	int col = 0, row = 0; // the one tile a scenery file covers
	bool gone = false;	  // the manifest says the file must not exist
	time_t mtime = 1700000000;
	int disc = -1; // the disc holding the file (a DISK line goes before it); -1 none
	// Earlier official contents, oldest first, listed as versions of older builds.
	std::vector<std::string> older;
};

struct zip_member
{
	std::string name;
	std::string data;
	unsigned mode = 0644;
	bool link = false;
	time_t mtime = 1700000000;
};

// A zip archive held in memory. level: the deflate level (0 stores).
std::string make_zip(const std::vector<zip_member>& members, int level = 6);
std::string md5_hex(const std::string& bytes);

class install_release
{
public:
	std::string base_path = "sv12_final";
	int build = 1200;
	int zip_level = 6;
	std::vector<release_file> files; // manifest order

	release_file& add(const std::string& path, const std::string& content, int packaging = 0x40);
	// A scenery file of tile (col, row) where the installer looks for installed scenery:
	// "Planet Scenery/<package>/World nav data/<tile>/<name>" (tile_folder_name).
	release_file& add_tile(const std::string& package, int col, int row, const std::string& name,
		const std::string& content);
	release_file* find(const std::string& path);

	// "directory.txt".
	std::string manifest_text() const;
	// The same with the packages already made (their sizes go into the manifest).
	std::string manifest_text(const std::map<std::string, std::string>& packages) const;
	// "server_list_12.txt" naming these servers (host with port, display name).
	std::string server_list_text(const std::vector<std::pair<std::string, std::string>>& servers) const;
	// Path on a download server of the package that carries the file.
	std::string package_url_path(const release_file& f) const;
	// Every package and the zipped manifest, by path on the download server.
	std::map<std::string, std::string> content() const;

	// Serves the content and, as the lookup service, the server list naming `servers`
	// (the serving server itself when empty).
	void serve(http_test_server& server, std::vector<std::pair<std::string, std::string>> servers = {}) const;
	// Writes the content and the server list below `folder` (paths as on the server).
	void write_to(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& servers) const;
};

// The folder name of the 10-degree tile at grid column col and row: latitude, then longitude of its
// south-west corner, as "+40-010" for column 17, row 13.
std::string tile_folder_name(int col, int row);

// The lookup-service path of the server list.
inline const char* const k_release_server_list_path = "/_lookup_12_/server_list_12.txt";

} // namespace skv_fake
