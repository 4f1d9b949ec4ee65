// Linked into every program of a coverage build. GCC writes a process's counters only from exit();
// a process that ends through _exit() or _Exit() (the installer's fatal end, forked children, death
// tests' children) or abort() would leave nothing, so these write the counters first.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void __gcov_dump(void);

// A child that limits its file size (a write meant to fail mid-way) would leave a cut counter file,
// which spoils every later merge: such a process writes none.
static void dump_counters(void)
{
	struct rlimit limit;
	if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
		return;
	__gcov_dump();
}

void _exit(int status)
{
	dump_counters();
	syscall(SYS_exit_group, status);
	for (;;) {
	}
}

void _Exit(int status)
{
	_exit(status);
}

void abort(void)
{
	dump_counters();
	void (*real_abort)(void) = (void (*)(void))dlsym(RTLD_NEXT, "abort");
	real_abort();
	for (;;) {
	}
}
