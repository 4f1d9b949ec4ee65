// The memory controller explaining itself on Mesa's software driver: the console commands,
// the heap overview and diagnostic dump in the log, and the "Memory" report.
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_memory_report.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/types/hl_string.h"
#include "kit/frame_loop.h"
#include "kit/temp_dir.h"
#include "kit/vulkan_fixture.h"
#include "vk_console.h"

namespace {

// Matched character for character against command, log and dump text, so the order of the bits and
// the bare "|" between them both matter.
const char* const k_lavapipe_type_flags =
	"VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT|VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT|"
	"VK_MEMORY_PROPERTY_HOST_COHERENT_BIT|VK_MEMORY_PROPERTY_HOST_CACHED_BIT";

// Brings up the real device before each test and keeps plain pointers to it and its controller;
// nothing here deletes them.
class VkMemoryDiagnosticsLavapipe : public skv_test::vulkan_test
{
protected:
	void SetUp() override
	{
		vulkan_test::SetUp();
		// A skip or fatal assertion inside the base SetUp only returns from that function, so it
		// has to be checked here before a device is started.
		if (IsSkipped() || HasFatalFailure())
			return;
		const gfx_capability_report report = start();
		device = GFX_vk_get_device();
		ASSERT_NE(device, nullptr) << report.get_message();
		controller = device->get_vk_memory_controller();
		ASSERT_NE(controller, nullptr);
		// The size depends on the running driver, so the expected strings are built from it.
		// Reading only heap 0 fits the single heap that the tests require.
		heap_size = str_format_bytes(long(controller->get_memory_properties().memoryHeaps[0].size));
	}

	gfx_vk_logical_device* device = nullptr;
	gfx_vk_memory_controller* controller = nullptr;
	std::string heap_size;
};

} // namespace

TEST_F(VkMemoryDiagnosticsLavapipe, ConsoleCommands)
{
	skv_test::console_registry console;
	// The device came up before this console did.
	controller->register_console_commands();

	// The whole text is compared, so an extra heap or memory type would fail this as surely as a
	// wrong flag.
	EXPECT_EQ(console.run("gfx memory info"),
		"Total of 1 heaps:\n\tHeap 0 - Flags: VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, size: " + heap_size +
			"\n\t\tMemory type 0, flags: " + k_lavapipe_type_flags + "\n");

	const std::string allocated = console.run("gfx memory allocate 16mb 0");
	// rfind with position 0 can match only at the start, which makes it a prefix test; the budget
	// figures after the prefix vary from run to run.
	EXPECT_EQ(allocated.rfind("Allocated 16.00 mb from heap 0. Budget: ", 0), 0u) << allocated;
	// With a single memory type, index 1 is the first one out of range and the highest valid index
	// is 0.
	EXPECT_EQ(console.run("gfx memory allocate 16mb 1"), "Invalid memory type index 1, max index: 0");

	const std::string dump = console.run("gfx memory dump");
	EXPECT_EQ(dump.rfind("Heap statistics:\n\tInfo for heap: 0\n\t\tFlags: VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, size: " +
							 heap_size + "\n",
				  0),
		0u)
		<< dump;
	// The type section comes after heap figures of unknown length, so it is searched for anywhere
	// in the dump.
	EXPECT_NE(dump.find("Type statistics:\n\tInfo for memory type: 0, heap: 0\n\t\tFlags: " +
						std::string(k_lavapipe_type_flags) + "\n"),
		std::string::npos)
		<< dump;
}

TEST_F(VkMemoryDiagnosticsLavapipe, LogAndReports)
{
	{
		skv_test::log_capture log;
		controller->log_heaps();
		// One search string spans both sections, so the type list has to follow the heap line
		// directly.
		EXPECT_NE(log.text().find("Heap info (1 heaps)\n\tHeap 0 - Flags: VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, size: " +
								  heap_size + "\nMemory type info (1 types)\n\tHeap: 0, flags: " +
								  k_lavapipe_type_flags + "\n"),
			std::string::npos)
			<< log.text();
	}
	{
		skv_test::log_capture log;
		device->dump_memory_stats();
		// Only the labels are checked, at least once each, because the figures beside them vary.
		for (const char* line : {"------------------------------------------", "Information for generic allocations:",
				 "Info for heap: 0", "\tBlock count: ", "\tUsed: ", "Budget information:", "Heap 0: budget: "})
			EXPECT_GE(log.count(line), 1) << line << "\n" << log.text();
	}

	gfx_object_handle<gfx_compound_perf_report> report = controller->create_memory_perf_report();
	ASSERT_TRUE(report);
	EXPECT_EQ(report->get_name(), "Memory");
	// Fatal on a wrong count, since the next lines index both entries. Their order matters too: a
	// swapped pair would make the casts yield null.
	ASSERT_EQ(report->get_reports().size(), 2u);
	auto* budget = dynamic_cast<gfx_vk_memory_perf_report*>(report->get_reports()[0].get());
	auto* stats = dynamic_cast<gfx_vk_vma_perf_report*>(report->get_reports()[1].get());
	ASSERT_NE(budget, nullptr);
	ASSERT_NE(stats, nullptr);
	EXPECT_EQ(budget->get_name() + "." + budget->get_extension(), "budget.csv");
	EXPECT_EQ(stats->get_name() + "." + stats->get_extension(), "memory_report.json");

	// Written as the device-neutral layer writes it, through a report container.
	skv_test::temp_dir dir;
	gfx_object_handle<gfx_perf_report_container> container = make_handle<gfx_perf_report_container>(dir.path());
	container->add_report(device->create_memory_perf_report().get());
	// budget and stats point into this report, so the later checks read this one and not the
	// device's own report added just before it.
	container->add_report(report.get());
	EXPECT_FALSE(container->write_report("Memory").empty());

	const std::string& csv = budget->get_text();
	const std::string header = "Type,Block Bytes,Allocation Bytes,Usage,Budget,Dedicated\n";
	ASSERT_EQ(csv.rfind(header, 0), 0u) << csv;
	const std::string row = csv.substr(header.size());
	EXPECT_EQ(row.rfind("VK_MEMORY_HEAP_DEVICE_LOCAL_BIT,", 0), 0u) << row;
	EXPECT_EQ(row.substr(row.size() - 2), ",\n") << row;
	// Six columns need five commas, and the trailing one leaves Dedicated empty. The count covers
	// everything after the header, so a second heap's row would raise it to ten.
	EXPECT_EQ(std::count(row.begin(), row.end(), ','), 5) << row;

	// Must be fatal, because a std::string is built from this pointer below.
	ASSERT_NE(stats->get_text(), nullptr);
	Json::Value root;
	std::string errors;
	const std::string json = stats->get_text();
	std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
	EXPECT_TRUE(reader->parse(json.data(), json.data() + json.size(), &root, &errors)) << errors << "\n" << json;
	EXPECT_TRUE(root.isObject());
	report->release_data();
	// Releasing the compound report has to reach its children. The parsed text was copied into
	// json, so dropping the original does not affect it.
	EXPECT_EQ(stats->get_text(), nullptr);
}
