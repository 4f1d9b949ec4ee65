// The memory controller's diagnostics: the heap overview, the dump written before fatal memory
// errors, the "Memory" report, the byte-count parser and the developer console commands.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_pipes.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_memory_report.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/types/UTL_thread.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"

namespace {

// Each entry pairs a single bit with its text; flags_text compares entries with one bit at a time,
// so a mask of several bits would never match.
struct flag_name
{
	uint32_t bit;
	const char* name;
};

constexpr flag_name k_heap_flags[] = {
	{0x1, "VK_MEMORY_HEAP_DEVICE_LOCAL_BIT"},
	{0x2, "VK_MEMORY_HEAP_MULTI_INSTANCE_BIT"},
	{0x8, "VK_MEMORY_HEAP_TILE_MEMORY_BIT_QCOM"},
};

constexpr flag_name k_property_flags[] = {
	{0x1, "VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT"},
	{0x2, "VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT"},
	{0x4, "VK_MEMORY_PROPERTY_HOST_COHERENT_BIT"},
	{0x8, "VK_MEMORY_PROPERTY_HOST_CACHED_BIT"},
	{0x10, "VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT"},
	{0x20, "VK_MEMORY_PROPERTY_PROTECTED_BIT"},
	{0x40, "VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD"},
	{0x80, "VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD"},
	{0x100, "VK_MEMORY_PROPERTY_RDMA_CAPABLE_BIT_NV"},
};

// Builds the names from the lowest bit up, joined by '|'. With the heap table, 0x3 gives the
// device-local and multi-instance names, while 0x5 gives the device-local name followed by the
// unhandled text, as 0x4 has no entry. The array reference lets the compiler supply the table's
// length.
template <size_t N>
std::string flags_text(uint32_t flags, const flag_name (&names)[N], const char* unhandled, const char* none)
{
	if (flags == 0)
		return none;
	std::string out;
	// Shifting the highest bit out leaves 0, which ends the loop after all 32 bits.
	for (uint32_t bit = 1; bit != 0; bit <<= 1)
	{
		if (!(flags & bit))
			continue;
		// Starts with the fallback, so each unknown bit adds its own copy of that text and no set
		// bit goes unnoticed.
		const char* name = unhandled;
		for (const flag_name& n : names)
			if (n.bit == bit)
				name = n.name;
		if (!out.empty())
			out += '|';
		out += name;
	}
	return out;
}

std::string bytes_text(uint64_t bytes)
{
	return str_format_bytes(long(bytes));
}

// The console's commands act on the most recent live controller: the registry outlives any one
// of them, and a template may be registered only once.
std::atomic<gfx_vk_memory_controller*> s_console_controller{nullptr};

// Text without leading digits gives 0, which is a valid index. A negative number wraps round: "-1"
// becomes 4294967295, which lands in the out-of-range branches of console_allocate and
// console_explode.
uint32_t parse_int(const std::string& text)
{
	return uint32_t(std::strtol(text.c_str(), nullptr, 10));
}

// The registered callback holds a copy of fn but no controller. It looks up the current one on
// each call and does nothing when there is none, so a command may outlast the controller that
// registered it.
template <typename F>
void add_command(const char* tmpl, F fn)
{
	// Registers at once when the console is up; the helper itself is not needed afterwards.
	CLI_register_helper helper(tmpl, "", [fn](CLI_output_pipe* pipe, const std::vector<std::string>& words) {
		if (gfx_vk_memory_controller* controller = s_console_controller.load())
			fn(*controller, pipe, words);
	});
}

// Compares whole word lists, so a command that merely begins with the same words does not count.
bool console_has(const std::vector<std::string>& words)
{
	for (const command_info_t& c : CLI_command_list())
		if (c.words == words)
			return true;
	return false;
}

} // namespace

std::string string_VkMemoryHeapFlags(uint32_t flags)
{
	return flags_text(flags, k_heap_flags, "Unhandled VkMemoryHeapFlagBits", "VkMemoryHeapFlags(0)");
}

std::string string_VkMemoryPropertyFlags(uint32_t flags)
{
	return flags_text(flags, k_property_flags, "Unhandled VkMemoryPropertyFlagBits", "VkMemoryPropertyFlags(0)");
}

// ---------------------------------------------------------------------------------------------
// Reports

gfx_vk_memory_perf_report::gfx_vk_memory_perf_report(VmaAllocator allocator,
	const VkPhysicalDeviceMemoryProperties& properties)
	: gfx_perf_report("budget", "csv"), m_allocator(allocator), m_properties(properties)
{
}

// Builds the complete CSV text in a local string and only then replaces m_text, which write_data
// hands out later. Flag names are joined by '|', so several flags still fill a single column.
void gfx_vk_memory_perf_report::prepare_data()
{
	// What the allocator and the driver say, before any cap of ours.
	VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
	// The allocator writes one entry for each heap of the device, so the array has room for the
	// largest number Vulkan allows.
	vmaGetHeapBudgets(m_allocator, budgets);
	std::string text = "Type,Block Bytes,Allocation Bytes,Usage,Budget,Dedicated\n";
	for (uint32_t i = 0; i < m_properties.memoryHeapCount; ++i)
	{
		const VmaBudget& b = budgets[i];
		text += string_VkMemoryHeapFlags(m_properties.memoryHeaps[i].flags) + ",";
		text += std::to_string(b.statistics.blockBytes) + ",";
		text += std::to_string(b.statistics.allocationBytes) + ",";
		text += std::to_string(b.usage) + ",";
		text += std::to_string(b.budget) + ",";
		text += "\n";
	}
	m_text = std::move(text);
}

void gfx_vk_memory_perf_report::write_data()
{
	write(m_text.data(), m_text.size());
}

gfx_vk_vma_perf_report::gfx_vk_vma_perf_report(VmaAllocator allocator)
	: gfx_perf_report("memory_report", "json"), m_allocator(allocator)
{
}

// The string belongs to the allocator's own memory handling, so the allocator must still exist
// when the report goes.
gfx_vk_vma_perf_report::~gfx_vk_vma_perf_report()
{
	release_data();
}

void gfx_vk_vma_perf_report::prepare_data()
{
	// Frees the text of an earlier call, so preparing the report again does not leak it.
	release_data();
	// VK_TRUE asks for the detailed map, which lists single allocations and grows with their
	// number.
	vmaBuildStatsString(m_allocator, &m_text, VK_TRUE);
}

void gfx_vk_vma_perf_report::release_data()
{
	if (m_text)
		vmaFreeStatsString(m_allocator, m_text);
	// Resetting the pointer makes a further call do nothing, which prepare_data and the destructor
	// both count on.
	m_text = nullptr;
}

void gfx_vk_vma_perf_report::write_data()
{
	// Writes nothing when no text was built or it has been released already.
	if (m_text)
		write(m_text, std::strlen(m_text));
}

gfx_object_handle<gfx_compound_perf_report> gfx_vk_memory_controller::create_memory_perf_report()
{
	// Only puts the report together. The two parts store their allocator and properties here and
	// gather figures when their prepare_data is called.
	auto report = make_handle<gfx_compound_perf_report>("Memory");
	// Called before m_report_lock is taken, so the lock is not held during the refresh.
	refresh_budgets();
	UTL_spin_locker lock(m_report_lock);
	auto budget = make_handle<gfx_vk_memory_perf_report>(m_allocator, m_memory_properties);
	auto stats = make_handle<gfx_vk_vma_perf_report>(m_allocator);
	report->add_report(budget.get());
	report->add_report(stats.get());
	return report;
}

// ---------------------------------------------------------------------------------------------
// Log

void gfx_vk_memory_controller::log_heaps()
{
	// Heaps and memory types are collected into one string and logged with a single call, so lines
	// from other threads cannot fall between them.
	std::string text = "Heap info (" + std::to_string(m_heap_count) + " heaps)\n";
	for (uint32_t i = 0; i < m_heap_count; ++i)
	{
		const VkMemoryHeap& heap = m_memory_properties.memoryHeaps[i];
		text += "\tHeap " + std::to_string(i) + " - Flags: " + string_VkMemoryHeapFlags(heap.flags) +
			", size: " + bytes_text(heap.size) + "\n";
	}
	text += "Memory type info (" + std::to_string(m_memory_properties.memoryTypeCount) + " types)\n";
	for (uint32_t t = 0; t < m_memory_properties.memoryTypeCount; ++t)
	{
		const VkMemoryType& type = m_memory_properties.memoryTypes[t];
		text += "\tHeap: " + std::to_string(type.heapIndex) +
			", flags: " + string_VkMemoryPropertyFlags(type.propertyFlags) + "\n";
	}
	// The text goes through "%s" so that nothing in it is read as a format.
	skyvane_log_write(LOG_INFO, "GFX/VK", "%s", text.c_str());
}

// Takes no lock itself, in contrast to console_dump, which holds m_lock for the same kind of
// reading. It logs the allocator's statistics first, then the budgets, and leaves the rest to the
// generic backend.
void gfx_vk_memory_controller::dump_diagnostic_info_NO_LOCK()
{
	VmaTotalStatistics stats{};
	// Walks through all blocks and allocations, which is slow and thus fit for diagnostics but not
	// for regular use.
	vmaCalculateStatistics(m_allocator, &stats);
	skyvane_log_write(LOG_INFO, "GFX/VK", "------------------------------------------");
	skyvane_log_write(LOG_INFO, "GFX/VK", "Information for generic allocations:");
	for (uint32_t i = 0; i < m_heap_count; ++i)
	{
		const VmaStatistics& s = stats.memoryHeap[i].statistics;
		// The figures are unsigned, so the comparison keeps the difference from wrapping: 100
		// bytes in blocks with 60 allocated leave 40 unused, and more allocated than in blocks
		// shows as 0.
		const uint64_t unused = s.blockBytes > s.allocationBytes ? s.blockBytes - s.allocationBytes : 0;
		skyvane_log_write(LOG_INFO, "GFX/VK", "Info for heap: %i", int(i));
		skyvane_log_write(LOG_INFO, "GFX/VK", "\tBlock count: %i, allocation count: %i, block size: %s",
			int(s.blockCount), int(s.allocationCount), bytes_text(s.blockBytes).c_str());
		skyvane_log_write(LOG_INFO, "GFX/VK", "\tUsed: %s, unused: %s", bytes_text(s.allocationBytes).c_str(),
			bytes_text(unused).c_str());
	}

	VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
	retrieve_vma_budget(budgets, true);
	skyvane_log_write(LOG_INFO, "GFX/VK", "------------------------------------------");
	skyvane_log_write(LOG_INFO, "GFX/VK", "Budget information:");
	for (uint32_t i = 0; i < m_heap_count; ++i)
		skyvane_log_write(LOG_INFO, "GFX/VK", "Heap %u: budget: %s (%lu bytes), usage: %s (%lu bytes)", i,
			bytes_text(budgets[i].budget).c_str(), (unsigned long)budgets[i].budget,
			bytes_text(budgets[i].usage).c_str(), (unsigned long)budgets[i].usage);

	gfx_memory_controller_backend_generic::dump_diagnostic_info();
	// Pushes the lines out now, because this dump precedes fatal errors and the process may not
	// live to write them later.
	skyvane_log_flush();
}

// ---------------------------------------------------------------------------------------------
// Byte counts

uint64_t gfx_vk_memory_controller::s_parse_formatted_bytes(const char* text)
{
	// Splits the text into a leading number and a lower-case suffix and multiplies the two.
	// "1.5gb" gives 1.5 * 1073741824 = 1610612736, and "512" gives 512. The result 0 also stands
	// for everything not understood, so callers cannot tell "0" from a bad text and reject both.
	if (!text)
		return 0;
	size_t run = 0;
	// A sign or a space ends the run at once, so "-5" has an empty number and an unknown suffix
	// and gives 0.
	while ((text[run] >= '0' && text[run] <= '9') || text[run] == '.')
		++run;
	// Stays 0 when there are no digits, so a bare "gb" comes out as 0 as well.
	double value = 0.0;
	// Not strtod: "1.5gb" must mean the same under a locale whose decimal mark is a comma.
	if (run)
		charconv_from_str(std::string_view(text, run), value);
	const char* rest = text + run;
	// An unknown suffix leaves the factor at 0: "10x" gives 0, and so does "2GB", since only lower
	// case is compared. The comparisons look at the start of the suffix only, so "1gbyte" counts
	// as one gigabyte.
	double factor = 0;
	if (*rest == 0)
		factor = 1;
	else if (std::strncmp(rest, "gb", 2) == 0)
		factor = 1073741824.0;
	else if (std::strncmp(rest, "mb", 2) == 0)
		factor = 1048576.0;
	else if (std::strncmp(rest, "kb", 2) == 0)
		factor = 1024.0;
	else if (*rest == 'b')
		factor = 1;
	const double bytes = value * factor;
	// Beyond what 64 bits hold the conversion is undefined: treat it as not understood.
	if (!(bytes < 18446744073709551616.0))
		return 0;
	// Drops the fraction: "0.3kb" is 307.2 and becomes 307.
	return uint64_t(bytes);
}

// ---------------------------------------------------------------------------------------------
// Console

void gfx_vk_memory_controller::register_console_commands()
{
	// Stored even when the commands exist already, so the newest controller takes over the
	// commands registered by an earlier one.
	s_console_controller.store(this);
	// One command stands for the whole set, as all of them are registered together below. Before
	// the console is up the method leaves only the pointer behind, and a later call has to do the
	// registering.
	if (!CLI_register_base::s_globals_registered || console_has({"gfx", "memory", "info"}))
		return;
	using words_t = std::vector<std::string>;
	add_command("gfx defragment run", [](gfx_vk_memory_controller& c, CLI_output_pipe*, const words_t&) {
		c.request_defragmentation();
	});
	add_command("gfx defragment forever", [](gfx_vk_memory_controller& c, CLI_output_pipe* pipe, const words_t&) {
		c.console_defragment_forever(pipe);
	});
	add_command("gfx defragment pause", [](gfx_vk_memory_controller& c, CLI_output_pipe*, const words_t&) {
		c.pause_defragmentation();
	});
	add_command("gfx defragment unpause", [](gfx_vk_memory_controller& c, CLI_output_pipe*, const words_t&) {
		c.unpause_defragmentation();
	});
	// The callback gets all words of the line, command words included, so in "gfx memory explode
	// 3" the argument is word 3. A missing word makes at() throw.
	add_command("gfx memory explode <int>", [](gfx_vk_memory_controller& c, CLI_output_pipe*, const words_t& w) {
		c.console_explode(parse_int(w.at(3)));
	});
	add_command("gfx memory info", [](gfx_vk_memory_controller& c, CLI_output_pipe* pipe, const words_t&) {
		c.console_info(pipe);
	});
	add_command("gfx memory dump", [](gfx_vk_memory_controller& c, CLI_output_pipe* pipe, const words_t&) {
		c.console_dump(pipe);
	});
	// In "gfx memory allocate 256mb 1" word 3 is the size and word 4 the memory type index.
	add_command("gfx memory allocate <string> <int>",
		[](gfx_vk_memory_controller& c, CLI_output_pipe* pipe, const words_t& w) {
			c.console_allocate(pipe, w.at(3), parse_int(w.at(4)));
		});
	add_command("gfx memory limit <string>", [](gfx_vk_memory_controller& c, CLI_output_pipe* pipe, const words_t& w) {
		c.console_limit(pipe, w.at(3));
	});
}

// Clears the pointer only if it still names this controller. When a newer one has registered
// since, the exchange fails and the commands keep working on that one. The local copy is needed
// because a failed exchange overwrites the expected value.
void gfx_vk_memory_controller::forget_console_commands()
{
	gfx_vk_memory_controller* self = this;
	s_console_controller.compare_exchange_strong(self, nullptr);
}

// Each call flips the setting. Switching it on also requests a run, so the work does not wait for
// another trigger; switching it off only clears the flag.
void gfx_vk_memory_controller::console_defragment_forever(CLI_output_pipe* pipe)
{
	const bool now_forever = !m_defragment_forever.load();
	m_defragment_forever.store(now_forever);
	if (now_forever)
	{
		pipe->print("Defragmenter is running forever\n");
		request_defragmentation();
	}
	else
		pipe->print("Defragmenter is no longer running forever\n");
}

// Goes straight to fail_allocation without trying to allocate, so the failure path can be
// exercised while memory is plentiful. An index out of range is turned into "any type": with 11
// types, 10 is kept and 11 is replaced.
void gfx_vk_memory_controller::console_explode(uint32_t memory_type_index)
{
	gfx_vk_memory_request request;
	request.memory_type_index =
		memory_type_index < m_memory_properties.memoryTypeCount ? memory_type_index : gfx_vk_any_memory_type;
	fail_allocation(request, false);
}

// Prints each heap with the memory types that belong to it beneath it. It reads only the stored
// device properties and asks the allocator nothing, which is why it does without m_lock.
void gfx_vk_memory_controller::console_info(CLI_output_pipe* pipe)
{
	pipe->print("Total of %u heaps:\n", m_heap_count);
	for (uint32_t i = 0; i < m_heap_count; ++i)
	{
		const VkMemoryHeap& heap = m_memory_properties.memoryHeaps[i];
		pipe->print("\tHeap %u - Flags: %s, size: %s\n", i, string_VkMemoryHeapFlags(heap.flags).c_str(),
			bytes_text(heap.size).c_str());
		for (uint32_t t = 0; t < m_memory_properties.memoryTypeCount; ++t)
			if (m_memory_properties.memoryTypes[t].heapIndex == i)
				pipe->print("\t\tMemory type %u, flags: %s\n", t,
					string_VkMemoryPropertyFlags(m_memory_properties.memoryTypes[t].propertyFlags).c_str());
	}
}

void gfx_vk_memory_controller::console_dump(CLI_output_pipe* pipe)
{
	// No attempt of the pending queue runs while the figures are read and printed.
	UTL_spin_locker lock(m_lock);
	// Statistics and budgets are both fetched before the first line is printed, so the whole
	// output describes nearly the same moment.
	VmaTotalStatistics stats{};
	vmaCalculateStatistics(m_allocator, &stats);
	VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
	retrieve_vma_budget(budgets, true);
	// Shared by the heap and the type sections. The comparison guards the unsigned subtraction, so
	// unused memory shows as 0 rather than a huge number.
	auto used_line = [&](const VmaStatistics& s) {
		const uint64_t unused = s.blockBytes > s.allocationBytes ? s.blockBytes - s.allocationBytes : 0;
		pipe->print("\t\tUsed: %s, unused: %s, total: %s\n", bytes_text(s.allocationBytes).c_str(),
			bytes_text(unused).c_str(), bytes_text(s.blockBytes).c_str());
	};

	pipe->print("Heap statistics:\n");
	for (uint32_t i = 0; i < m_heap_count; ++i)
	{
		const VmaStatistics& s = stats.memoryHeap[i].statistics;
		// Heaps without blocks are left out, so a number missing from the output means the
		// allocator holds nothing there.
		if (s.blockCount == 0)
			continue;
		pipe->print("\tInfo for heap: %u\n", i);
		pipe->print("\t\tFlags: %s, size: %s\n", string_VkMemoryHeapFlags(m_memory_properties.memoryHeaps[i].flags).c_str(),
			bytes_text(m_memory_properties.memoryHeaps[i].size).c_str());
		pipe->print("\t\tBlock count: %u, allocation count: %u\n", s.blockCount, s.allocationCount);
		used_line(s);
		pipe->print("\t\tDriver budget: %s, usage: %s\n", bytes_text(budgets[i].budget).c_str(),
			bytes_text(budgets[i].usage).c_str());
	}
	pipe->print("Type statistics:\n");
	for (uint32_t t = 0; t < m_memory_properties.memoryTypeCount; ++t)
	{
		const VmaStatistics& s = stats.memoryType[t].statistics;
		// The same rule for types; the heap index is printed so that a type can be matched with
		// the section above.
		if (s.blockCount == 0)
			continue;
		pipe->print("\tInfo for memory type: %u, heap: %u\n", t, m_memory_properties.memoryTypes[t].heapIndex);
		pipe->print("\t\tFlags: %s\n", string_VkMemoryPropertyFlags(m_memory_properties.memoryTypes[t].propertyFlags).c_str());
		pipe->print("\t\tBlock count: %u, allocation count: %u\n", s.blockCount, s.allocationCount);
		used_line(s);
	}
}

// Checks size and type first, each with its own message, and allocates only when both hold. The
// heap in the messages is derived from the memory type, since the caller names a type and not a
// heap.
void gfx_vk_memory_controller::console_allocate(CLI_output_pipe* pipe, const std::string& size_text,
	uint32_t memory_type_index)
{
	const uint64_t size = s_parse_formatted_bytes(size_text.c_str());
	if (size == 0)
	{
		pipe->print("Failed to parse size '%s'\n", size_text.c_str());
		return;
	}
	// Valid indices run from 0 to the count minus one. The check must precede the lookup of the
	// heap index, which uses the value unchecked.
	if (memory_type_index >= m_memory_properties.memoryTypeCount)
	{
		// "Invalid memory type index %u, max index: % u" as scripts know it: the space flag
		// does nothing to an unsigned number, and there is no line break.
		pipe->print("%s", ("Invalid memory type index " + std::to_string(memory_type_index) + ", max index: " +
							  std::to_string(m_memory_properties.memoryTypeCount - 1))
							  .c_str());
		return;
	}

	gfx_vk_memory_request request;
	request.requirements = {size, 16, 0};
	request.single_page = true;
	request.pool = gfx_memory_pool_main;
	request.flags = 0;
	request.usage = 1;
	request.memory_type_index = memory_type_index;
	request.track_allocation = true;
	const uint32_t heap = m_memory_properties.memoryTypes[memory_type_index].heapIndex;
	gfx_vk_allocation* allocation = allocate_memory(request, true);
	// Failure comes back as null here and is reported on the console, so filling a heap to its
	// limit ends in a message.
	if (!allocation)
	{
		pipe->print("Failed to allocate memory of size %s from heap %u\n", bytes_text(size).c_str(), heap);
		return;
	}
	// Held for the rest of the run, so that tests can fill a heap by hand.
	m_console_allocations.push_back(allocation);
	// Read after the allocation, so that the printed usage can include it.
	VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
	retrieve_vma_budget(budgets, true);
	pipe->print("Allocated %s from heap %u. Budget: %s (%lu bytes), usage: %s (%lu bytes)\n", bytes_text(size).c_str(),
		heap, bytes_text(budgets[heap].budget).c_str(), (unsigned long)budgets[heap].budget,
		bytes_text(budgets[heap].usage).c_str(), (unsigned long)budgets[heap].usage);
}

// Replaces the device budget with the parsed size, so "2gb" stores 2147483648. As 0 counts as a
// parse failure, this command cannot set a limit of 0. Nothing is freed here, even if the new
// limit lies below the present usage.
void gfx_vk_memory_controller::console_limit(CLI_output_pipe* pipe, const std::string& size_text)
{
	const uint64_t limit = s_parse_formatted_bytes(size_text.c_str());
	if (limit == 0)
	{
		pipe->print("Failed to parse size '%s'\n", size_text.c_str());
		return;
	}
	m_device_budget.store(limit);
	pipe->print("Setting memory limit to %s\n", bytes_text(limit).c_str());
}
