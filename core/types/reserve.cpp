#include "core/types/reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/types/log.h"

namespace {

std::atomic<void*> s_reserve_block{nullptr};
std::atomic<unsigned char> s_are_we_panicked{0};
std::atomic<void* (*)(size_t)> s_allocator{nullptr};

void* allocate(size_t n)
{
	void* (*fn)(size_t) = s_allocator.load(std::memory_order_relaxed);
	return fn ? fn(n) : std::malloc(n);
}

void set_panicked() { s_are_we_panicked.store(1, std::memory_order_relaxed); }

// Takes the reserve with one compare-and-swap; frees it and raises the flag when that wins.
void take_reserve_once()
{
	void* block = s_reserve_block.load();
	if (s_reserve_block.compare_exchange_strong(block, nullptr))
	{
		std::free(block);
		set_panicked();
	}
}

// Returns false only when there was no reserve left to give back.
bool release_step()
{
	void* block = s_reserve_block.load();
	if (!block)
	{
		set_panicked();
		return false;
	}
	if (s_reserve_block.compare_exchange_strong(block, nullptr))
	{
		std::free(block);
		set_panicked();
		return true;
	}
	// Another thread changed it; try once more with what is there now.
	block = s_reserve_block.load();
	if (s_reserve_block.compare_exchange_strong(block, nullptr))
	{
		std::free(block);
		set_panicked();
		return true;
	}
	// Someone else released it: a retry of the allocation may well succeed.
	return true;
}

}  // namespace

void UTL_init_reserve_fund()
{
	void* block = std::malloc(k_reserve_fund_bytes);
	void* old = s_reserve_block.exchange(block);
	std::free(old);
	std::set_new_handler(mem_retry_cpp);
}

void mem_retry_cpp()
{
	// Without anything left to release operator new would retry for ever.
	if (!release_step())
		throw std::bad_alloc();
}

void UTL_mem_retry() { release_step(); }

int UTL_are_we_mem_panicked() { return s_are_we_panicked.load(std::memory_order_relaxed); }

void UTL_total_mem_fail_msg() { take_reserve_once(); }

void UTL_partial_mem_fail_msg() {}

std::string UTL_alloc_size_text(size_t n)
{
	static const char* const k_units[] = {"b", "kb", "mb", "gb", "tb", "pb"};
	float value = static_cast<float>(n);
	int unit = 0;
	if (n > 1024)
	{
		value /= 1024.0f;
		unit = 1;
	}
	while (value > 1024.0f && unit < 5)
	{
		value /= 1024.0f;
		++unit;
	}
	char text[64];
	std::snprintf(text, sizeof(text), "%.2f %s", value, k_units[unit]);
	return text;
}

void* malloc_retry(size_t n)
{
	if (void* p = allocate(n))
		return p;
	release_step();
	if (void* p = allocate(n))
		return p;
	skyvane_log_write(LOG_ERROR, "MEM", "Malloc failed to allocate %s", UTL_alloc_size_text(n).c_str());
	take_reserve_once();
	return nullptr;
}

void* malloc_can_fail(size_t n)
{
	void* p = allocate(n);
	if (!p)
		set_panicked();
	return p;
}

unsigned long long mem_to_number(unsigned long long bytes)
{
	if (bytes > 15032385536ull)
		return bytes >> 30;
	if (bytes >= 1468007ull)
		return bytes >> 20;
	if (bytes >= 1434ull)
		return bytes >> 10;
	return bytes;
}

char mem_to_suffix(unsigned long long bytes)
{
	if (bytes > 15032385536ull)
		return 'G';
	if (bytes >= 1468007ull)
		return 'M';
	if (bytes >= 1434ull)
		return 'K';
	return 'B';
}

void dump_mem_stats(FILE* file, memory_stat_struct*)
{
	if (file && file != stdout)
		std::fclose(file);
}

void UTL_reserve_set_allocator(void* (*allocator)(size_t)) { s_allocator.store(allocator); }

bool UTL_reserve_is_held() { return s_reserve_block.load() != nullptr; }

void UTL_reserve_reset()
{
	std::free(s_reserve_block.exchange(nullptr));
	s_are_we_panicked.store(0);
	std::set_new_handler(nullptr);
}
