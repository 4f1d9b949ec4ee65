#pragma once
// A read-only private memory map of a file region; owns the file's descriptor.
#include <cstdint>
#include <string>
#include <variant>

#include "core/files/safe_fd.h"

class UTL_memory_map
{
public:
	enum error_t : int
	{
		err_open = 0,	   // the file cannot be opened
		err_too_large = 1, // mapping to the end of a file over 2^31 - 1 bytes
		err_map = 2,	   // the size cannot be found, or mmap fails
		err_empty = 3,	   // mapping to the end of an empty file, or from at or past its end
	};

	// Pass as the length to map up to the end of the file.
	static constexpr unsigned long to_end = ~0ul;

	UTL_memory_map() = default;
	UTL_memory_map(const UTL_memory_map&) = delete;
	UTL_memory_map& operator=(const UTL_memory_map&) = delete;
	UTL_memory_map(UTL_memory_map&& o) noexcept;
	UTL_memory_map& operator=(UTL_memory_map&& o) noexcept;
	~UTL_memory_map() { unmap(); }

	// The system page size, found once.
	static long get_granularity();
	// Maps `length` bytes from `offset` (to_end: up to the end). The path is used as given.
	static std::variant<UTL_memory_map, error_t> open_path(const std::string& path, unsigned long offset,
		unsigned long length);
	void unmap();

	bool is_mapped() const { return m_base != nullptr; }
	// The caller's bytes: base + in-page offset, up to the end of the mapping.
	const char* data() const { return m_base ? static_cast<const char*>(m_base) + m_in_page : nullptr; }
	uint64_t size() const { return m_base ? m_length - m_in_page : 0; }
	const void* base() const { return m_base; }
	uint64_t map_offset() const { return m_offset; }
	uint64_t map_length() const { return m_length; }
	uint64_t in_page_offset() const { return m_in_page; }
	int descriptor() const { return m_fd.get(); }

private:
	safe_fd m_fd;
	void* m_base = nullptr;
	uint64_t m_offset = 0;
	uint64_t m_length = 0;
	uint64_t m_in_page = 0;
};
