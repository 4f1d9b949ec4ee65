#pragma once
// The scan of installed files: the MD5 of every file that the install filter wants, read
// and hashed on two pipeline stages while the main thread polls checksum_directory once a
// frame. Results land in each file's sig_have and sig_match. On the way it clears the folders
// of the manifest of temporary files that interrupted writes left there.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/installer/ins_err.h"
#include "core/files/err_code.h"

// Bytes that a resize leaves uninitialised: a file read overwrites them at once.
template <class T>
struct ins_uninit_allocator : std::allocator<T>
{
	template <class U>
	struct rebind
	{
		typedef ins_uninit_allocator<U> other;
	};
	ins_uninit_allocator() = default;
	template <class U>
	ins_uninit_allocator(const ins_uninit_allocator<U>&) noexcept
	{
	}
	template <class U>
	void construct(U* p) noexcept
	{
		::new ((void*)p) U;
	}
	template <class U, class... Args>
	void construct(U* p, Args&&... args)
	{
		::new ((void*)p) U(std::forward<Args>(args)...);
	}
};
typedef std::vector<unsigned char, ins_uninit_allocator<unsigned char>> ins_byte_buffer;

// One file to look at.
struct ins_checksum_req
{
	int index = 0;
	int mode = 0; // 0 hash the content, otherwise only test that the file exists
	// The first file of its folder: temporary files that interrupted writes left in that folder
	// are removed before it is looked at.
	bool sweep = false;
};

// One file as read.
struct ins_checksum_data
{
	int index = 0;
	int mode = 0;
	int exists = 0;					 // found and read (or, testing existence, found)
	ins_byte_buffer data;	// the content, or a link's target text
	ins_err err;
	std::string digest;		// set instead of data for a file above the whole-file size, hashed while read
	size_t charged = 0;		// bytes of data counted against the scan's memory bound
};

// What the scan learned about one file.
struct ins_checksum_result
{
	int index = 0;
	ins_err err;
};

// Main thread, once a frame. `next_index` starts at 0 for a new scan and is kept by the
// caller between calls. 0 running, 1 complete (everything torn down), 2 a file could not be
// read (the scan goes on if called again).
int checksum_directory(int& next_index, int mode, float& progress);
// The error and the full path of the last file that could not be read.
err_code_t checksum_get_error(std::string& path);
// Ends a running scan, waiting for the files in flight.
void checksum_directory_kill();
