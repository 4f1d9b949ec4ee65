#pragma once
// Random read access to the entries of a zip archive: opened once, every entry's name and
// place in the central directory cached and sorted by name, an entry found by binary search
// and read whole into memory.
//
// Opening failures (a missing file, bytes that are not a zip, an archive without entries, an
// entry that cannot be opened) raise an exception of type int with value 0; the constructors
// leave nothing behind.
#include <memory>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "core/files/UTL_art_asset.h"
#include "core/types/UTL_thread.h"

class ymap_class;
struct zip_mem_file;

struct zip_file_loc
{
	std::string name;
	unz_file_pos file_pos;
};

class UTL_zip_archive_unshared
{
public:
	// Reads the whole file (or embedded resource) and serves it to minizip from memory.
	explicit UTL_zip_archive_unshared(const std::string& path);
	// Takes over a handle the caller opened; a null handle gives an empty archive.
	UTL_zip_archive_unshared(void* unz_file, const std::string& name);
	virtual ~UTL_zip_archive_unshared();
	UTL_zip_archive_unshared(const UTL_zip_archive_unshared&) = delete;
	UTL_zip_archive_unshared& operator=(const UTL_zip_archive_unshared&) = delete;

	int count_files() const { return (int)m_zipped_files.size(); }
	// Entry n in name order; empty when n is out of range.
	std::string get_nth_file_path(int n) const;
	// Exact, byte-wise match; stores the entry's place in name order through index.
	bool file_exists(const std::string& name, int* index) const;
	// Stores a malloc'd buffer holding the entry (free it with free) and returns its size.
	// Returns 0 and stores nothing for a missing name, a null out, or a damaged entry (the
	// inflated size or CRC does not match the directory, logged); an empty entry returns 0
	// and still stores a buffer.
	unsigned long read_file_into_buffer(const std::string& name, unsigned char** out);

	const std::string& name() const { return m_name; }

protected:
	UTL_zip_archive_unshared() = default;
	// Caches the entries of an open handle; on failure closes it and throws int 0.
	void adopt(unzFile handle);

	unzFile m_unz_file = nullptr;
	std::vector<zip_file_loc> m_zipped_files;
	std::unique_ptr<ymap_class> m_ymap;
	std::unique_ptr<zip_mem_file> m_mem;
	std::string m_name;

private:
	void cache_entries();
	void close_handle();
};

// An archive over the bytes of an existing view, which it copies.
class UTL_zip_archive_ymap : public UTL_zip_archive_unshared
{
public:
	explicit UTL_zip_archive_ymap(ymap_class* view);
	~UTL_zip_archive_ymap() override;

	// minizip's callbacks over the copy (for tests and diagnostics).
	zlib_filefunc_def& file_functions();
	uint64_t position() const;
	uint64_t size() const { return m_bytes.size(); }

private:
	std::vector<unsigned char> m_bytes;
	std::unique_ptr<zip_mem_file> m_copy;
};

// A shared archive asset: loads itself on the pool's background queue, signals when loading
// has ended (status 1 loaded, 2 failed) and serialises reads with its own lock. Every
// operation but the constructor is for a loaded archive (before that the lookups find
// nothing). Get one by path with find_or_create; drop it with release().
class UTL_zip_archive : public UTL_art_asset_base<UTL_zip_archive, true>
{
public:
	explicit UTL_zip_archive(const std::string& path);
	~UTL_zip_archive() override;

	// The entry table does not change after loading: no lock.
	int count_files() const { return m_archive ? m_archive->count_files() : 0; }
	std::string get_nth_file_path(int n) const { return m_archive ? m_archive->get_nth_file_path(n) : std::string(); }
	bool file_exists(const std::string& name, int* index) const
	{
		return m_archive && m_archive->file_exists(name, index);
	}
	// The handle has one current entry, so reads hold the archive's lock.
	unsigned long read_file_into_buffer(const std::string& name, unsigned char** out);

private:
	static void load(UTL_zip_archive* self);

	std::unique_ptr<UTL_zip_archive_unshared> m_archive;
	UTL_critical_section m_read_lock;
};
