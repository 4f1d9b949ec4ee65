#pragma once
// First stage of a disc install: reads each package file whole from the mounted disc.
#include <atomic>

#include "core/installer/ins_items.h"

class ins_dvd_reader : public UTL_fifo_processor<ins_req_file*, ins_encoded_file*>
{
public:
	ins_dvd_reader(ins_req_fifo* in, ins_encoded_fifo* out);
	~ins_dvd_reader();

	// Every later request, queued ones included, is answered with the cancelled error.
	void cancel();

	float process(ins_req_file* const& request, ins_encoded_file*& item) override;

	std::atomic<int> m_cancelled{0};
};
