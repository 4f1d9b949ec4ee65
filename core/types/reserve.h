#pragma once
// The memory reserve fund: 75 MiB held from start-up and given back to the heap on the first
// allocation failure, after which the process-wide memory-panic flag stays up.
#include <cstddef>
#include <cstdio>
#include <string>

constexpr size_t k_reserve_fund_bytes = 0x4B00000;

struct memory_stat_struct;

// Allocates the reserve and installs the new-handler that releases it.
void UTL_init_reserve_fund();
// The new-handler: releases the reserve; once nothing is left it throws std::bad_alloc.
void mem_retry_cpp();
// Releases the reserve as the new-handler does, for callers outside operator new.
void UTL_mem_retry();

int UTL_are_we_mem_panicked();
// Gives the reserve back (once) and raises the flag; shows nothing.
void UTL_total_mem_fail_msg();
void UTL_partial_mem_fail_msg();

// malloc; on failure releases the reserve and tries once more; logs and returns null when
// that fails too. Free with free().
void* malloc_retry(size_t n);
// malloc; on failure raises the flag, keeps the reserve and returns null.
void* malloc_can_fail(size_t n);

unsigned long long mem_to_number(unsigned long long bytes);
char mem_to_suffix(unsigned long long bytes);
void dump_mem_stats(FILE* file, memory_stat_struct* stats);

// The size text of the allocation-failure log line, such as "1.50 gb".
std::string UTL_alloc_size_text(size_t n);

// Test seams: the allocator behind malloc_retry and malloc_can_fail (null restores malloc),
// whether the reserve is held, and a return to the state before UTL_init_reserve_fund.
void UTL_reserve_set_allocator(void* (*allocator)(size_t));
bool UTL_reserve_is_held();
void UTL_reserve_reset();
