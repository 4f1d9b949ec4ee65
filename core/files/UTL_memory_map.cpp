/*
 * Maps part of a file read-only and hands it out as an object that owns both the mapping and the
 * open descriptor. open_path fills an object only once mmap has succeeded, and unmap, run by the
 * destructor and by move assignment, gives both back. A moved-from object has a null base, so its
 * own unmap has no mapping to release.
 */
#include "core/files/UTL_memory_map.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

#include "core/types/assert.h"
#include "core/types/log.h"
#include "core/types/reserve.h"

UTL_memory_map::UTL_memory_map(UTL_memory_map&& o) noexcept
	: m_fd(std::move(o.m_fd)), m_base(std::exchange(o.m_base, nullptr)), m_offset(std::exchange(o.m_offset, 0)),
	  m_length(std::exchange(o.m_length, 0)), m_in_page(std::exchange(o.m_in_page, 0))
{
}

UTL_memory_map& UTL_memory_map::operator=(UTL_memory_map&& o) noexcept
{
	if (this != &o)
	{
		unmap();
		m_fd = std::move(o.m_fd);
		m_base = std::exchange(o.m_base, nullptr);
		m_offset = std::exchange(o.m_offset, 0);
		m_length = std::exchange(o.m_length, 0);
		m_in_page = std::exchange(o.m_in_page, 0);
	}
	return *this;
}

long UTL_memory_map::get_granularity()
{
	static long page = 0;
	static std::once_flag once;
	std::call_once(once, [] { page = sysconf(_SC_PAGESIZE); });
	const long pagesize = page;
	YQ_ASSERT(pagesize > 0);
	return pagesize;
}

std::variant<UTL_memory_map, UTL_memory_map::error_t> UTL_memory_map::open_path(const std::string& path,
	unsigned long offset, unsigned long length)
{
	const uint64_t page = (uint64_t)get_granularity();
	// mmap takes only offsets that are multiples of the page size, so the map starts early and the
	// surplus is remembered: with 4096-byte pages, offset 5000 gives in_page 904 and a start of
	// 4096.
	const uint64_t in_page = offset % page;

	safe_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
	if (!fd.valid())
		return err_open;

	uint64_t map_len;
	if (length == to_end)
	{
		const off_t size = lseek(fd.get(), 0, SEEK_END);
		if (size > 2147483647)
			return err_too_large;
		if (size < 0)
			return err_map;
		if (size == 0 || (uint64_t)size <= offset)
			return err_empty;
		lseek(fd.get(), 0, SEEK_SET);
		// A 10000-byte file from offset 5000 maps 10000 - 5000 + 904 = 5904 bytes, of which size()
		// reports 5000.
		map_len = (uint64_t)size - offset + in_page;
	}
	else
		map_len = (uint64_t)length + in_page;

	void* base = mmap(nullptr, map_len, PROT_READ, MAP_PRIVATE, fd.get(), (off_t)(offset - in_page));
	if (base == MAP_FAILED)
	{
		const int err = errno;
		xer_locked() << "Mem file error.  Err=" << err << ", file=" << path << '\n';
		if (err == ENOMEM)
			UTL_total_mem_fail_msg();
		return err_map;
	}

	UTL_memory_map m;
	m.m_fd = std::move(fd);
	m.m_base = base;
	m.m_offset = offset - in_page;
	m.m_length = map_len;
	m.m_in_page = in_page;
	return m;
}

void UTL_memory_map::unmap()
{
	if (m_base)
	{
		if (munmap(m_base, m_length) != 0)
		{
			const int err = errno;
			xer_locked() << "munmap failed on " << m_fd.get() << " errno = " << err << '\n';
		}
		m_base = nullptr;
	}
	m_fd.reset();
}
