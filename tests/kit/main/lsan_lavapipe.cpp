// Linked into the test programs that keep no leak suppressions of their own (those list this one
// too). Lavapipe's own threads hold some of its allocations only from memory the leak scan does
// not read (a run with the slow unwinder sees none of them): its frames end the stacks, as it has
// no frame pointers. Allocations the program makes keep their full stacks and stay checked.
extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libvulkan_lvp.so\n";
}
