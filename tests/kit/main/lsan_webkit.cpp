// For the programs that open WebKit's web view. Its threads keep what system libraries allocate
// in dynamic thread-local storage, which the leak scan does not read (kit/main/asan_options.cpp):
// those libraries are suppressed (their frames end the stack traces, as they carry no frame
// pointers). Lavapipe's own threads are suppressed as in every test program.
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
