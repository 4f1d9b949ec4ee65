#pragma once
// libjpeg's error handling for decoders that must survive bad files: errors jump back to the
// decoder's recovery point instead of ending the process, and messages are swallowed.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct setjmp_err_mgr
{
	jpeg_error_mgr pub;	 // first, so libjpeg's pointer to it is a pointer to the whole
	jmp_buf recovery;
	char message[200];
};

// Fills in the standard error manager and installs the jumping exit and the silent output.
jpeg_error_mgr* jpeg_throw_error(setjmp_err_mgr* manager);
