#pragma once
// How the memory controller explains itself: heap and memory-type flags as text, and the two
// entries of the "Memory" report (heap budgets as CSV, the allocator's statistics as JSON).
#include <cstdint>
#include <string>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocator.h"
#include "core/gfx/gfx_perf_report.h"

// Names of the set bits from the lowest up, joined by "|"; an unknown bit gives "Unhandled ..."
// and no bits "VkMemoryHeapFlags(0)" / "VkMemoryPropertyFlags(0)". Our own: the installed
// headers lack some of the bits.
std::string string_VkMemoryHeapFlags(uint32_t flags);
std::string string_VkMemoryPropertyFlags(uint32_t flags);

// "budget.csv": per heap its flags, block bytes, allocation bytes, usage and budget as the
// allocator sees them, without the device budget cap.
class gfx_vk_memory_perf_report : public gfx_perf_report
{
public:
	gfx_vk_memory_perf_report(VmaAllocator allocator, const VkPhysicalDeviceMemoryProperties& properties);

	void prepare_data() override;
	void write_data() override;
	const std::string& get_text() const { return m_text; }

private:
	VmaAllocator m_allocator;
	VkPhysicalDeviceMemoryProperties m_properties;
	std::string m_text;
};

// "memory_report.json": the allocator's statistics with the detailed map.
class gfx_vk_vma_perf_report : public gfx_perf_report
{
public:
	explicit gfx_vk_vma_perf_report(VmaAllocator allocator);
	~gfx_vk_vma_perf_report() override;

	void prepare_data() override;
	void release_data() override;
	void write_data() override;
	// Null unless prepared.
	const char* get_text() const { return m_text; }

private:
	VmaAllocator m_allocator;
	char* m_text = nullptr;
};
