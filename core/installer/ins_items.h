#pragma once
// The records that travel through the install pipeline. Each is allocated on the heap by the
// stage (or driver) that produces it; whoever holds the pointer owns it, and pushing the
// pointer into a ring hands the record over.
#include <cstdint>
#include <string>
#include <vector>

#include "core/installer/ins_err.h"
#include "core/installer/UTL_fifo_processor.h"

// A request to fetch one package.
struct ins_req_file
{
	std::vector<int> slots; // manifest indices of every file the package carries
	std::string path;		// where the package lives (server-relative or on the disc)
	ins_err err;			// set by an earlier stage; later stages pass it on without working

	// Retry fields: made by the driver and carried unchanged to the result.
	float retry_delay = 0;	 // seconds waited before this attempt after a server error; 0 first time
	double retry_time = 0;	 // frame-clock seconds: earliest time the retry may be fed
	int retry_count = 0;	 // server-error retries so far
	bool essential = false;	 // belongs to the simulator proper
	std::string name;		 // for log lines
};

// One package as bytes.
struct ins_encoded_file
{
	std::vector<int> slots;
	std::vector<unsigned char> data; // the whole package; empty after an error
	std::string path;				 // where the bytes came from; set on success
	ins_err err;

	float retry_delay = 0;
	double retry_time = 0;
	int retry_count = 0;
	bool essential = false;
	std::string name;
};

// One file unpacked from a package.
struct one_decoded_file
{
	int index = -1;					 // manifest index
	std::vector<unsigned char> data; // contents; for a symbolic link the target text
	uint32_t dos_date = 0;			 // modification time, MS-DOS form
	uint16_t mode = 0;				 // Unix file type and permission bits; 0 when not given
	ins_err err;					 // this file alone (its checksum)
};

// The files of one package.
struct ins_decoded_file
{
	std::vector<int> slots;
	std::vector<one_decoded_file> files;
	ins_err err; // concerns the whole package

	float retry_delay = 0;
	double retry_time = 0;
	int retry_count = 0;
	bool essential = false;
	std::string name;
};

struct one_file_result
{
	int index = -1;
	ins_err err; // success when the file is on disk
};

// What became of one request.
struct ins_file_result
{
	std::vector<one_file_result> files; // none when the package error is set
	ins_err err;						// package error carried from earlier stages
	std::vector<int> slots;

	float retry_delay = 0;
	double retry_time = 0;
	int retry_count = 0;
	bool essential = false;
	std::string name;
};

// A mode with both bits of the symbolic-link file type.
constexpr bool ins_mode_is_link(uint16_t mode) { return (mode & 0xA000) == 0xA000; }

// Copies the four retry fields and the name from one record to the next.
template <class To, class From>
void ins_copy_retry_fields(To& to, const From& from)
{
	to.retry_delay = from.retry_delay;
	to.retry_time = from.retry_time;
	to.retry_count = from.retry_count;
	to.essential = from.essential;
	to.name = from.name;
}

typedef UTL_atomic_fifo<ins_req_file*> ins_req_fifo;
typedef UTL_atomic_fifo<ins_encoded_file*> ins_encoded_fifo;
typedef UTL_atomic_fifo<ins_decoded_file*> ins_decoded_fifo;
typedef UTL_atomic_fifo<ins_file_result*> ins_result_fifo;
