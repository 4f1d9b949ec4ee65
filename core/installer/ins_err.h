#pragma once
// The installer's error record: what failed, on what, in which part of the install, and
// where in the source it was reported.
#include <string>

#include "core/files/err_code.h"

enum ins_subsys : int
{
	ins_subsys_dvd = 0,		   // disc reader
	ins_subsys_net = 1,		   // network stages and manifest fetch
	ins_subsys_decompress = 2, // decompressor
	ins_subsys_disk = 3,	   // disk side
};

struct ins_err
{
	err_code_t code;
	std::string subject; // the file, path or address being worked on
	ins_subsys subsys = ins_subsys_net;
	std::string src_file;
	int src_line = -1;

	bool ok() const { return code.code == err_code_ok.code; }
};

void __ins_make_error(ins_err& e, err_code_t code, const std::string& subject, ins_subsys subsys,
	const std::string& source_file, int line);
#define ins_make_error(e, code, subject, subsys) __ins_make_error(e, code, subject, subsys, __FILE__, __LINE__)

// "Error processing <subject>: <text> (<file>:<line>)" in category "INS".
void ins_log_error(const ins_err& e);

// What the wizard shows of an error.
struct err_details_t
{
	err_code_t code;
	std::string message;
	std::string subject;
};
