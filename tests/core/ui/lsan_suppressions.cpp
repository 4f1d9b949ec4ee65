// GTK and its libraries keep one-time allocations for the life of the process. Lavapipe's
// threads hold some of theirs only from memory the leak scan does not read (its frames end the
// stacks, as it has no frame pointers). The program's own allocations stay checked.
extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
		   "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libgdk_pixbuf\nleak:libharfbuzz.so\n"
		   "leak:libvulkan_lvp.so\n";
}
