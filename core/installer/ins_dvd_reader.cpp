/*
 * Reads whole package files on one worker thread and passes each on as an `ins_encoded_file`. A
 * failed or cancelled read still yields a record, with its error set and no data, which the
 * decompressor hands on without unpacking. `cancel` only raises a flag that `process` tests before
 * it starts reading, so a read under way runs to its end.
 */
#include "core/installer/ins_dvd_reader.h"

#include <cerrno>

#include "core/files/FILE_ops.h"
#include "core/types/log.h"

ins_dvd_reader::ins_dvd_reader(ins_req_fifo* in, ins_encoded_fifo* out)
	: UTL_fifo_processor(0, in, out, nullptr, "DVD Read")
{
	add_threads(1);
}

ins_dvd_reader::~ins_dvd_reader() { stop_workers(); }

void ins_dvd_reader::cancel()
{
	int expected = 0;
	// Changes 0 to 1 once; a repeated call finds 1 and leaves it.
	m_cancelled.compare_exchange_strong(expected, 1);
}

float ins_dvd_reader::process(ins_req_file* const& request, ins_encoded_file*& item)
{
	item = new ins_encoded_file;
	if (m_cancelled.load())
	{
		// A cancelled read stands for no file: its slots go with the request.
		ins_make_error(item->err, err_code_t(err_domain_errno, ECANCELED), request->path, ins_subsys_dvd);
		delete request;
		return 0.0f;
	}

	std::string src_file;
	int src_line = -1;
	const err_code_t e = FILE_disk_to_buffer_uncached(request->path, item->data, &src_file, &src_line);
	if (e.ok())
		item->path = request->path;
	else
	{
		__ins_make_error(item->err, e, request->path, ins_subsys_dvd, src_file, src_line);
		skyvane_log_write(LOG_ERROR, "DVD", "-------------------------------------------------------------");
		skyvane_log_write(LOG_ERROR, "DVD", "Error reading DVD (%d - %d): %s", (int)e.domain(), e.number(),
			error_str(e).c_str());
		skyvane_log_write(LOG_ERROR, "DVD", "Reading file: %s", item->err.subject.c_str());
		skyvane_log_write(LOG_ERROR, "DVD", "At: %s:%d", item->err.src_file.c_str(), item->err.src_line);
		skyvane_log_write(LOG_ERROR, "DVD", "-------------------------------------------------------------");
		std::vector<unsigned char>().swap(item->data);
	}
	// Moved after a failed read too, so the error stays tied to the files it concerns.
	item->slots = std::move(request->slots);
	delete request;
	return 0.0f;
}
