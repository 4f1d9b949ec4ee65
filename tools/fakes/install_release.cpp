/*
 * Turns a list of release files into what an installer downloads: packages, a manifest and a
 * server list. content() groups files by package address and zips the groups in parallel; the
 * manifest then takes its download sizes from those finished packages. serve() publishes the
 * result on a test server and write_to() lays out the same paths under a folder. Archives are
 * built in memory by minizip through a small set of file callbacks.
 */
#include "fakes/install_release.h"

#include <minizip/zip.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "fakes/http_server.h"

namespace skv_fake {

namespace {

// minizip writes through these: a growable buffer with a position (it seeks back to
// complete local headers).
struct mem_sink
{
	std::string bytes;
	size_t pos = 0;
};

// The "file" is the mem_sink passed as opaque; the name is ignored.
voidpf sink_open(voidpf opaque, const char*, int) { return opaque; }
// Reads yield nothing, which is enough because archives are only created here, never appended to.
uLong sink_read(voidpf, voidpf, void*, uLong) { return 0; }
uLong sink_write(voidpf, voidpf stream, const void* buf, uLong size)
{
	auto* s = static_cast<mem_sink*>(stream);
	// Grows only when the write passes the end. Writing 12 bytes at position 14 of a 100-byte
	// buffer overwrites in place, which is how a local header gets completed.
	if (s->pos + size > s->bytes.size())
		s->bytes.resize(s->pos + size);
	std::memcpy(&s->bytes[s->pos], buf, size);
	s->pos += size;
	return size;
}
long sink_tell(voidpf, voidpf stream) { return (long)static_cast<mem_sink*>(stream)->pos; }
long sink_seek(voidpf, voidpf stream, uLong offset, int origin)
{
	auto* s = static_cast<mem_sink*>(stream);
	size_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? s->pos : s->bytes.size();
	s->pos = base + offset;
	return 0;
}
int sink_close(voidpf, voidpf) { return 0; }
int sink_error(voidpf, voidpf) { return 0; }

// MS-DOS packed local time: the year counts from 1980 and seconds are halved, so odd seconds are
// lost. 2024-03-05 14:30:10 gives date 0x5865 and time 0x73C5, hence 0x586573C5.
unsigned long dos_date(time_t t)
{
	tm lt{};
	localtime_r(&t, &lt);
	unsigned year = (unsigned)(lt.tm_year - 80);
	unsigned long date = (year << 9) | ((unsigned)(lt.tm_mon + 1) << 5) | (unsigned)lt.tm_mday;
	unsigned long time = ((unsigned)lt.tm_hour << 11) | ((unsigned)lt.tm_min << 5) | ((unsigned)lt.tm_sec / 2);
	return (date << 16) | time;
}

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back.
std::string last_component(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string folder_of(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string format_kb(double kb)
{
	char buf[64];
	snprintf(buf, sizeof buf, "%.3f", kb);
	return buf;
}

} // namespace

std::string make_zip(const std::vector<zip_member>& members, int level)
{
	mem_sink sink;
	zlib_filefunc_def funcs{};
	funcs.zopen_file = sink_open;
	funcs.zread_file = sink_read;
	funcs.zwrite_file = sink_write;
	funcs.ztell_file = sink_tell;
	funcs.zseek_file = sink_seek;
	funcs.zclose_file = sink_close;
	funcs.zerror_file = sink_error;
	funcs.opaque = &sink;
	zipFile z = zipOpen2("memory", APPEND_STATUS_CREATE, nullptr, &funcs);
	if (!z)
		throw std::runtime_error("zipOpen2 failed");
	for (const zip_member& m : members)
	{
		zip_fileinfo info{};
		info.dosDate = dos_date(m.mtime);
		const unsigned type = m.link ? S_IFLNK : S_IFREG;
		// The upper 16 bits hold the Unix file type and permissions: a regular file with mode 0755
		// gives 0x81ED0000. For a link, extractors take the member's data as the target.
		info.external_fa = (uLong)(type | (m.mode & 07777)) << 16;
		const int method = level == 0 ? 0 : Z_DEFLATED;
		// The high byte 3 in the version argument marks the entry as made on Unix, which tells
		// extractors to read the mode stored above. The negative window size selects raw deflate,
		// as zip requires.
		if (zipOpenNewFileInZip4(z, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0,
				-MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0) != ZIP_OK ||
			zipWriteInFileInZip(z, m.data.data(), (unsigned)m.data.size()) != ZIP_OK ||
			zipCloseFileInZip(z) != ZIP_OK)
			throw std::runtime_error("zip member " + m.name + " could not be written");
	}
	// Writes the central directory, without which the bytes are no readable archive, so it has to
	// come before the buffer is moved out.
	if (zipClose(z, nullptr) != ZIP_OK)
		throw std::runtime_error("zipClose failed");
	return std::move(sink.bytes);
}

std::string md5_hex(const std::string& bytes)
{
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int len = 0;
	EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
	static const char hex[] = "0123456789abcdef";
	std::string out;
	for (unsigned i = 0; i < len; ++i)
	{
		// High half first, so the byte 0xA7 becomes "a7".
		out += hex[digest[i] >> 4];
		out += hex[digest[i] & 15];
	}
	return out;
}

release_file& install_release::add(const std::string& path, const std::string& content, int packaging)
{
	release_file f;
	f.path = path;
	f.content = content;
	f.packaging = packaging;
	files.push_back(std::move(f));
	return files.back();
}

release_file& install_release::add_tile(const std::string& package, int col, int row, const std::string& name,
	const std::string& content)
{
	release_file& f =
		add("Planet Scenery/" + package + "/World nav data/" + tile_folder_name(col, row) + "/" + name, content);
	// The position is stored beside the path because the manifest prints col and row from these
	// fields and does not parse the folder name.
	f.scenery = true;
	f.col = col;
	f.row = row;
	return f;
}

std::string tile_folder_name(int col, int row)
{
	char name[32]; // room for any two ints, so the compiler sees no truncation
	// Names the south-west corner of a ten-degree tile, latitude first. Column 0, row 0 gives
	// "-90-180"; column 30, row 13 gives "+40+120".
	std::snprintf(name, sizeof name, "%+03d%+04d", row * 10 - 90, col * 10 - 180);
	return name;
}

release_file* install_release::find(const std::string& path)
{
	for (release_file& f : files)
		if (f.path == path)
			return &f;
	return nullptr;
}

std::string install_release::package_url_path(const release_file& f) const
{
	std::string rel;
	// For "a/b/c.txt", 0xC0 gives "a/b.zip", shared by the files of that folder, 0x40 gives
	// "a/b/c.txt.zip", and other values give the path itself. content() groups by this result and
	// the manifest looks sizes up by it, so both must use this method.
	if (f.packaging == 0xC0)
		rel = folder_of(f.path) + ".zip";
	else if (f.packaging == 0x40)
		rel = f.path + ".zip";
	else
		rel = f.path;
	return "/" + base_path + "/" + rel;
}

// Builds the packages just to measure them; a caller that already has them should pass them to the
// other overload.
std::string install_release::manifest_text() const { return manifest_text(content()); }

std::string install_release::manifest_text(const std::map<std::string, std::string>& packages) const
{
	std::string out = "I\n1100 Version\nINSTALLER\n";
	int disc = -1;
	for (const release_file& f : files)
	{
		// A DISK line appears only when the number changes, so files of one disc should be
		// adjacent. A negative disc adds no line, and the file falls under the last one written.
		if (f.disc >= 0 && f.disc != disc)
		{
			disc = f.disc;
			out += "DISK " + std::to_string(disc) + "\n";
		}
		const int flags = f.os | (f.scenery ? 8 : 0) | f.scenery_kind | f.packaging;
		const std::string tiles = std::to_string(f.col) + " " + std::to_string(f.row) + " " + std::to_string(f.col) +
			" " + std::to_string(f.row);
		// Earlier contents are listed oldest first in steps of 100: build 5000 with two of them
		// gives 4800, 4900 and then 5000 for the current line.
		int older_build = build - (int)f.older.size() * 100;
		for (const std::string& old : f.older)
		{
			out += "FILE " + std::to_string(flags) + " " + std::to_string(older_build) + " " + tiles + " 1 1 " +
				md5_hex(old) + " " + f.path + "\n";
			older_build += 100;
		}
		double download_kb = 0;
		// A file in a shared zip reports the size of the whole archive. A removed file, or one
		// with no package in the map, keeps 0.
		auto it = packages.find(package_url_path(f));
		if (!f.gone && it != packages.end())
			download_kb = (double)it->second.size() / 1000.0;
		out += "FILE " + std::to_string(flags) + " " + std::to_string(build) + " " + tiles + " " +
			format_kb(download_kb) + " " + format_kb((double)f.content.size() / 1024.0) + " " +
			(f.gone ? std::string("GONE") : md5_hex(f.content)) + " " + f.path + "\n";
	}
	return out;
}

std::string install_release::server_list_text(const std::vector<std::pair<std::string, std::string>>& servers) const
{
	std::string out = "I\n1100 Version\nSERVERS\n";
	// The three names share one base path, and both versions below are this build, so a client
	// gets this release whichever it picks.
	out += "FINAL " + base_path + "\nBETA " + base_path + "\nFULL " + base_path + "\n";
	out += "FINAL_VERSION " + std::to_string(build) + "\nBETA_VERSION " + std::to_string(build) + "\n";
	out += "MANIFEST " + base_path + "/directory.txt.zip\n";
	for (const auto& [host, name] : servers)
		out += "SERVER " + host + "\n/\n" + name + "\n";
	out += "ENDOFLIST\n";
	return out;
}

std::map<std::string, std::string> install_release::content() const
{
	std::map<std::string, std::string> out;
	std::map<std::string, std::vector<zip_member>> zips;
	for (const release_file& f : files)
	{
		if (f.gone)
			continue;
		const std::string url = package_url_path(f);
		// Unpackaged files go out as they are; others join the members of their address, so files
		// with the same address end up in one archive in list order.
		if (f.packaging == 0)
			out[url] = f.content;
		else
			zips[url].push_back({last_component(f.path), f.content, f.mode, f.link, f.mtime});
	}
	// Zipping is the slow part of a large release: one archive per thread at a time.
	std::vector<std::pair<const std::string*, const std::vector<zip_member>*>> work;
	// The pointers stay valid because zips is not changed again before the threads are joined.
	for (const auto& [url, members] : zips)
		work.emplace_back(&url, &members);
	// Sized in advance so that a thread writes only to the slot of the index it drew, which needs
	// no lock.
	std::vector<std::string> made(work.size());
	std::atomic<size_t> next{0};
	std::vector<std::thread> threads;
	// hardware_concurrency() may return 0 when the count is unknown; the outer max still leaves
	// one thread.
	const unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
	for (unsigned t = 0; t < n; ++t)
		threads.emplace_back([&] {
			// The atomic increment hands out an index once. With three archives and two threads,
			// 0, 1 and 2 are worked on, and drawing 3 and 4 ends the loops.
			for (size_t i; (i = next++) < work.size();)
				made[i] = make_zip(*work[i].second, zip_level);
		});
	for (auto& t : threads)
		t.join();
	for (size_t i = 0; i < work.size(); ++i)
		out[*work[i].first] = std::move(made[i]);
	return out;
}

void install_release::serve(http_test_server& server, std::vector<std::pair<std::string, std::string>> servers) const
{
	if (servers.empty())
		servers.push_back({"127.0.0.1:" + std::to_string(server.port()), "Local server"});
	std::map<std::string, std::string> packages = content();
	// The manifest must be made before the loop below moves the package bytes away, because it
	// reads their sizes.
	server.serve("/" + base_path + "/directory.txt.zip", make_zip({{"directory.txt", manifest_text(packages)}}));
	for (auto& [path, bytes] : packages)
		server.serve(path, std::move(bytes));
	server.serve(k_release_server_list_path, server_list_text(servers), "text/plain");
}

void install_release::write_to(const std::string& folder,
	const std::vector<std::pair<std::string, std::string>>& servers) const
{
	auto put = [&](const std::string& rel, const std::string& bytes) {
		// Plain concatenation, since rel starts with a slash; the path operator "/" would take it
		// as absolute and drop the folder.
		const std::filesystem::path p = folder + rel;
		std::filesystem::create_directories(p.parent_path());
		std::ofstream out(p, std::ios::binary);
		out.write(bytes.data(), (std::streamsize)bytes.size());
		// A failed open leaves the stream in a failed state too, so this one test covers both
		// opening and writing.
		if (!out)
			throw std::runtime_error("cannot write " + p.string());
	};
	const std::map<std::string, std::string> packages = content();
	for (const auto& [path, bytes] : packages)
		put(path, bytes);
	put("/" + base_path + "/directory.txt.zip", make_zip({{"directory.txt", manifest_text(packages)}}));
	// The list is written as given: unlike serve(), no local server is filled in when it is empty.
	put(k_release_server_list_path, server_list_text(servers));
}

} // namespace skv_fake
