// For the programs that open WebKit's web view. Its threads carry dynamic TLS that this
// sanitizer's leak scan mishandles (it faults while reading it at exit): TLS stays out of the
// scan, and what system libraries then seem to leak through their thread-local state is
// suppressed (their frames end the stack traces, as they carry no frame pointers). Lavapipe's
// own threads are suppressed as in every test program.
extern "C" const char* __lsan_default_options()
{
	return "use_tls=0";
}

extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libwebkit2gtk-4.1.so\n"
		   "leak:libjavascriptcoregtk-4.1.so\n"
		   "leak:libsoup-3.0.so\n"
		   "leak:libfontconfig.so\n"
		   "leak:libglib-2.0.so\n"
		   "leak:libgobject-2.0.so\n"
		   "leak:libgio-2.0.so\n"
		   "leak:libdbus-1.so\n"
		   "leak:libcrypto.so\n"
		   "leak:_dl_resize_dtv\n"
		   "leak:add_to_global_resize\n"
		   "leak:_dl_map_object_deps\n"
		   "leak:libvulkan_lvp.so\n";
}
