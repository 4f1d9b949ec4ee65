// Zip archives with a sorted entry table over minizip.
#include "core/files/UTL_zip_archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/files/FILE_compress.h"
#include "core/files/ymap.h"
#include "core/types/assert.h"
#include "core/types/log.h"
#include "core/types/reserve.h"

namespace {

constexpr size_t k_name_buffer = 1024;

bool name_less(const zip_file_loc& a, const zip_file_loc& b) { return a.name < b.name; }

// Where the checks of caching and reading report from.
constexpr const char* k_source = "core/files/UTL_zip_archive";
// The line argument is the number passed to the handler, so it is written out at each use and does
// not follow the place of the call.
#define ZIP_CHECK(call, line) \
	do { if ((call) != UNZ_OK) [[unlikely]] __yq_assert_handler(#call " == UNZ_OK", k_source, line); } while (0)

} // namespace

// ---- UTL_zip_archive_unshared ----

UTL_zip_archive_unshared::UTL_zip_archive_unshared(const std::string& path) : m_name(path)
{
	m_ymap = std::make_unique<ymap_class>(path, 0, 0);
	if (!m_ymap->exists())
		throw 0;
	// The zip handle reads through m_mem, which serves the bytes held by m_ymap, so both are kept
	// as members until the handle is closed.
	m_mem = std::make_unique<zip_mem_file>(m_ymap->begin, (unsigned long)(m_ymap->end - m_ymap->begin));
	adopt(unzOpen2("", &m_mem->funcs));
}

UTL_zip_archive_unshared::UTL_zip_archive_unshared(void* unz_file, const std::string& name) : m_name(name)
{
	if (unz_file)
		adopt((unzFile)unz_file);
}

UTL_zip_archive_unshared::~UTL_zip_archive_unshared() { close_handle(); }

void UTL_zip_archive_unshared::close_handle()
{
	if (m_unz_file)
		unzClose(m_unz_file);
	// Cleared so that a second call does nothing: when adopt fails inside the UTL_zip_archive_ymap
	// constructor, the base destructor still runs and comes here again.
	m_unz_file = nullptr;
}

void UTL_zip_archive_unshared::adopt(unzFile handle)
{
	if (!handle)
		throw 0;
	m_unz_file = handle;
	// The destructor of an object whose constructor throws does not run, so the handle is closed
	// here, while the memory behind it still exists.
	try
	{
		cache_entries();
	}
	catch (...)
	{
		close_handle();
		m_zipped_files.clear();
		throw;
	}
}

void UTL_zip_archive_unshared::cache_entries()
{
	m_zipped_files.clear();
	if (unzGoToFirstFile(m_unz_file) != UNZ_OK)
		throw 0;
	char name[k_name_buffer];
	do
	{
		// Opening an entry makes minizip check its local header, so one broken header fails the
		// whole archive here and not at a later read.
		if (unzOpenCurrentFile(m_unz_file) != UNZ_OK)
		{
			skyvane_log_write(LOG_ERROR, "JUNK", "Error caching Zip file: %s!", m_name.c_str());
			throw 0;
		}
		unz_file_info info;
		zip_file_loc loc;
		// The entry was just found and opened: its record must read back.
		ZIP_CHECK(unzGetCurrentFileInfo(m_unz_file, &info, name, sizeof name, nullptr, 0, nullptr, 0), 59);
		ZIP_CHECK(unzGetFilePos(m_unz_file, &loc.file_pos), 61);
		name[k_name_buffer - 1] = 0;	// minizip leaves a name that fills the buffer unterminated
		// A name of 1024 bytes or more is stored as its first 1023 bytes and is found only by that
		// shortened form.
		loc.name = name;
		m_zipped_files.push_back(std::move(loc));
		unzCloseCurrentFile(m_unz_file);
	} while (unzGoToNextFile(m_unz_file) == UNZ_OK);
	// Both the binary search in file_exists and the numbering of get_nth_file_path rely on this
	// order. Each file_pos moves with its name, so reads still reach the right entry.
	std::sort(m_zipped_files.begin(), m_zipped_files.end(), name_less);
}

std::string UTL_zip_archive_unshared::get_nth_file_path(int n) const
{
	if (n < 0 || n >= count_files())
		return std::string();
	return m_zipped_files[(size_t)n].name;
}

bool UTL_zip_archive_unshared::file_exists(const std::string& name, int* index) const
{
	zip_file_loc key;
	key.name = name;
	// lower_bound gives the first entry not less than the name, which may be a different one: with
	// "a" and "c" stored, "b" lands on "c", hence the equality test.
	auto it = std::lower_bound(m_zipped_files.begin(), m_zipped_files.end(), key, name_less);
	if (it == m_zipped_files.end() || it->name != name)
		return false;
	if (index)
		*index = (int)(it - m_zipped_files.begin());
	return true;
}

unsigned long UTL_zip_archive_unshared::read_file_into_buffer(const std::string& name, unsigned char** out)
{
	int index;
	if (!out || !file_exists(name, &index))
		return 0;
	unz_file_pos pos = m_zipped_files[(size_t)index].file_pos;
	ZIP_CHECK(unzGoToFirstFile(m_unz_file), 144);
	ZIP_CHECK(unzGoToFilePos(m_unz_file, &pos), 145);
	ZIP_CHECK(unzOpenCurrentFile(m_unz_file), 146);

	unz_file_info info;
	if (unzGetCurrentFileInfo(m_unz_file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
	{
		unzCloseCurrentFile(m_unz_file);
		return 0;
	}
	const unsigned long size = info.uncompressed_size;
	// An empty entry still gets one byte, so that a null buffer can only mean failed allocation.
	// The caller owns the buffer only once it is stored through out at the end.
	unsigned char* buffer = (unsigned char*)malloc_retry(size ? size : 1);
	if (!buffer)
	{
		unzCloseCurrentFile(m_unz_file);
		return 0;
	}

	// Read in pieces (one call takes at most 4 GiB), then make sure the inflater ended exactly
	// at the directory's size with a matching CRC.
	unsigned long got = 0;
	bool damaged = false;
	while (got < size)
	{
		// Pieces of at most 2^30 bytes keep the count within the int that unzReadCurrentFile
		// returns; an entry of 2.5 GiB takes at least three calls.
		unsigned piece = (unsigned)std::min<unsigned long>(size - got, 1u << 30);
		int n = unzReadCurrentFile(m_unz_file, buffer + got, piece);
		if (n <= 0)
		{
			damaged = true;
			break;
		}
		got += (unsigned long)n;
	}
	if (!damaged)
	{
		unsigned char extra;
		damaged = unzReadCurrentFile(m_unz_file, &extra, 1) != 0;
	}
	// minizip compares the CRC when the entry is closed, and only if all of it was read, so this
	// result decides whether the buffer is good.
	if (unzCloseCurrentFile(m_unz_file) != UNZ_OK)
		damaged = true;
	if (damaged)
	{
		std::free(buffer);
		skyvane_log_write(LOG_ERROR, "JUNK", "Damaged entry %s in Zip file %s!", name.c_str(), m_name.c_str());
		return 0;
	}
	*out = buffer;
	return size;
}

// ---- UTL_zip_archive_ymap ----

namespace {
uLong ZCALLBACK refuse_write(voidpf, voidpf, const void*, uLong)
{
	__yq_assert_handler("Writing to UTL_zip_archive_ymap is not supported!", __FILE__, __LINE__);
}
} // namespace

UTL_zip_archive_ymap::UTL_zip_archive_ymap(ymap_class* view)
{
	if (!view || !view->exists())
		throw 0;
	m_name = view->path;
	// The view may go away after construction. m_bytes must not be resized later, because m_copy
	// is built on the address of its data.
	m_bytes.assign(view->begin, view->end);
	m_copy = std::make_unique<zip_mem_file>(m_bytes.data(), (unsigned long)m_bytes.size());
	m_copy->funcs.zwrite_file = refuse_write;
	adopt(unzOpen2(m_name.c_str(), &m_copy->funcs));
}

UTL_zip_archive_ymap::~UTL_zip_archive_ymap()
{
	// The handle reads through the copy: close it while the copy is still there.
	if (m_unz_file)
		unzClose(m_unz_file);
	m_unz_file = nullptr;
}

zlib_filefunc_def& UTL_zip_archive_ymap::file_functions() { return m_copy->funcs; }

uint64_t UTL_zip_archive_ymap::position() const { return m_copy->position; }

// ---- UTL_zip_archive ----

namespace {
struct art_asset_commands
{
	UTL_art_asset_registrar registrar = nullptr;
	std::vector<std::pair<std::string, UTL_art_asset_dump_fn>> waiting;
};
// The state is built on the first call, so a registration made while other static objects are
// still being initialised finds it ready.
art_asset_commands& art_asset_commands_state()
{
	static art_asset_commands s;
	return s;
}
}  // namespace

void UTL_art_asset_register_dump_command(const std::string& type_name, UTL_art_asset_dump_fn dump)
{
	art_asset_commands& s = art_asset_commands_state();
	if (s.registrar)
		s.registrar(type_name, dump);
	else
		s.waiting.emplace_back(type_name, dump);
}

void UTL_art_asset_set_registrar(UTL_art_asset_registrar registrar)
{
	art_asset_commands& s = art_asset_commands_state();
	s.registrar = registrar;
	if (!registrar)
		return;
	// The waiting list is emptied before the first call, so a registration made from inside the
	// registrar cannot disturb the sequence being walked. Entries are passed on in the order they
	// arrived.
	for (const auto& [name, dump] : std::exchange(s.waiting, {}))
		registrar(name, dump);
}

UTL_zip_archive::UTL_zip_archive(const std::string& path) : UTL_art_asset_base(path)
{
	UTL_critical_section_create(&m_read_lock);
	retain();	// the loading task's
	UTL_run_continuation(ctx_pool_background, [this] { load(this); });
}

UTL_zip_archive::~UTL_zip_archive() { UTL_critical_section_destroy(&m_read_lock); }

void UTL_zip_archive::load(UTL_zip_archive* self)
{
	auto group = UTL_continuation_group::create();
	self->m_archive.reset();
	try
	{
		self->m_archive = std::make_unique<UTL_zip_archive_unshared>(self->m_path);
		// The continuation gets a reference of its own, since the one taken by the constructor is
		// released at the end of this function.
		self->retain();
		group->add_continuation(UTL_make_continuation(ctx_inline, [self] {
			self->set_status_if(status_loading, status_loaded);
			self->m_loaded.signal();
			self->release();
		}));
	}
	catch (...)
	{
		// The status is set before the signal, so that whoever waits on m_loaded finds the outcome
		// already recorded.
		self->set_status(status_failed);
		self->m_loaded.signal();
	}
	// This may drop the last reference, so self is not touched after it.
	self->release();
	group.reset();
}

unsigned long UTL_zip_archive::read_file_into_buffer(const std::string& name, unsigned char** out)
{
	// The archive is also null after a failed load, because the assignment in load was never
	// reached; the read then gives 0 and leaves out alone.
	if (!m_archive)
		return 0;
	StLocker guard(&m_read_lock);
	return m_archive->read_file_into_buffer(name, out);
}
