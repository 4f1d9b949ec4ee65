// Linked into every test program. This sanitizer runtime finds where a dynamic TLS block
// (thread-locals of libraries loaded at run time, such as the web view's) begins and ends by
// reading a header before it that the C library no longer writes: a block that happens to begin
// 16 bytes past a page boundary gets a range made of whatever those bytes hold, and the leak scan
// at exit faults reading it ("Tracer caught signal 11", then "LeakSanitizer has encountered a
// fatal error" after every test passed). Not recording those blocks leaves them out of the scan;
// the program's own thread-locals are static TLS and still read.
extern "C" const char* __asan_default_options()
{
	return "intercept_tls_get_addr=0";
}
