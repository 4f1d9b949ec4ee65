// Checked Vulkan calls: result names, the log lines of results that are not errors, the fatal
// alerts of errors, and the GPU-crash report of a lost device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_error.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "kit/gfx_fake.h"

namespace {

// A checkpoint with a fixed sequence number and text, so that a test can look for both in the
// report. m_sequence belongs to the base class and so is assigned in the constructor body.
struct named_checkpoint : gfx_vk_checkpoint
{
	named_checkpoint(uint32_t sequence, std::string text) : m_text(std::move(text)) { m_sequence = sequence; }
	std::string describe() const override { return m_text; }
	std::string m_text;
};

// Hands back whatever the test stored in executing. Left at its default, it stands for a command
// buffer with no checkpoint running.
struct fixed_checkpoints : gfx_vk_checkpoint_allocator
{
	gfx_vk_executing_checkpoints get_executing_checkpoints() const override { return executing; }
	gfx_vk_executing_checkpoints executing;
};

// A GPU without queue families: the device made on it has no VkDevice.
gfx_vk_physical_device* no_queue_gpu()
{
	// Static, so that the one GPU outlives the devices that are built from its pointer.
	static gfx_vk_physical_device gpu(VK_NULL_HANDLE, gfx_vk_device_facts{});
	return &gpu;
}

gfx_vk_queue_descriptor family(uint32_t index)
{
	// Only the family index is filled in; it is the number the report prints for a queue, hence
	// "queue 0" and "queue 2" for a device with two queues.
	gfx_vk_queue_descriptor d;
	d.family_index = index;
	return d;
}

// A device with two queues whose memory report says it ran.
struct fake_vk_device : gfx_vk_logical_device
{
	// The base is built before the two queues that receive this device. The list is filled in the
	// body, once both queues exist, and gives the order in which the report names them.
	fake_vk_device() : gfx_vk_logical_device(no_queue_gpu()), root(this, family(0)), transfer(this, family(2))
	{
		m_all_queues = {&root, &transfer};
	}
	// Writes to stderr so that the death tests can see that the report ran, and that it ran before
	// the alert.
	void dump_memory_stats() override { std::fprintf(stderr, "memory stats dumped\n"); }

	gfx_vk_queue root;
	gfx_vk_queue transfer;
};

// The root queue's third in-flight command buffer was inside two checkpoints.
struct crashed_device : fake_vk_device
{
	crashed_device() : terrain(4, "draw terrain"), blit(5, "blit to window"), top(3, "top")
	{
		m_diagnostic_checkpoints = true;
		running.executing.top_of_pipe = &top;
		running.executing.between = {&terrain, &blit};
		// The null entry and the idle allocator come first, so the report has to get past command
		// buffers without checkpoints before it finds the running one.
		root.m_inflight_checkpoints = {nullptr, &idle, &running};
	}

	named_checkpoint terrain, blit, top;
	fixed_checkpoints idle, running;
};

// The alert's four texts and source position as the log shows them, in order.
std::string alert_pattern(const std::vector<std::string>& texts)
{
	std::string pattern;
	for (const std::string& t : texts)
	{
		// Each text becomes one whole log line with any prefix before the tag. As nothing is
		// allowed between one newline and the next prefix, the lines must follow each other
		// directly. An empty text matches a line that ends right after the tag.
		pattern += "[^\n]*MACIBM_alert: ";
		for (char c : t)
		{
			// Special characters are escaped so that the parentheses of a Vulkan call match
			// literally instead of forming a group: "a.cpp:42" turns into "a\.cpp:42".
			if (std::strchr("\\.[]{}()*+?^$|", c))
				pattern += '\\';
			pattern += c;
		}
		pattern += "\n";
	}
	return pattern;
}

} // namespace

TEST(VkError, ResultNames)
{
	struct row
	{
		VkResult result;
		const char* name;
	};
	// The last two rows use numbers that no VkResult has, one negative and one positive; both must
	// give the fallback text and not a null pointer.
	for (const row& r : {row{VK_SUCCESS, "VK_SUCCESS"}, row{VK_INCOMPLETE, "VK_INCOMPLETE"},
			 row{VK_ERROR_DEVICE_LOST, "VK_ERROR_DEVICE_LOST"},
			 row{VK_PIPELINE_BINARY_MISSING_KHR, "VK_PIPELINE_BINARY_MISSING_KHR"},
			 row{VK_ERROR_NOT_ENOUGH_SPACE_KHR, "VK_ERROR_NOT_ENOUGH_SPACE_KHR"},
			 row{VK_INCOMPATIBLE_SHADER_BINARY_EXT, "VK_INCOMPATIBLE_SHADER_BINARY_EXT"},
			 row{VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR, "VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR"},
			 row{VK_ERROR_NOT_PERMITTED, "VK_ERROR_NOT_PERMITTED"},
			 row{VK_ERROR_COMPRESSION_EXHAUSTED_EXT, "VK_ERROR_COMPRESSION_EXHAUSTED_EXT"},
			 row{static_cast<VkResult>(-12345), "Unhandled VkResult"}, row{static_cast<VkResult>(77), "Unhandled VkResult"}})
		EXPECT_STREQ(string_VkResult(r.result), r.name);
	// Ties the name to its number, so Vulkan headers that define another value for it fail here.
	EXPECT_EQ(static_cast<int>(VK_PIPELINE_BINARY_MISSING_KHR), 1000483000);
}

TEST(VkError, ResultsThatAreNotErrorsAreLoggedAndTheCallerGoesOn)
{
	skv_test::log_capture log;
	// Success must log nothing, which is why three checks leave two lines.
	__GFX_vk_error_check(VK_SUCCESS, "vkQueueWaitIdle(queue)", "q.cpp", 10);
	// The macro logs its argument's source text as the expression. Here that is the constant
	// itself, so the name appears twice in the line: once as the call and once as the result 5.
	GFX_VK_CHECK(VK_INCOMPLETE);
	__GFX_vk_error_check(VK_SUBOPTIMAL_KHR, "vkQueuePresentKHR(queue, &info)", "q.cpp", 12);
	const std::string text = log.text();
	EXPECT_EQ(log.count("E/GFX/VK: "), 2) << text;
	EXPECT_NE(text.find("E/GFX/VK: Vulkan call (VK_INCOMPLETE) signaled: 5 (VK_INCOMPLETE)\n"), std::string::npos)
		<< text;
	EXPECT_NE(text.find("Vulkan call (vkQueuePresentKHR(queue, &info)) signaled: 1000001003 (VK_SUBOPTIMAL_KHR)\n"),
		std::string::npos)
		<< text;
}

TEST(VkErrorDeathTest, ErrorsEndTheProgramWithTheirAlert)
{
	const std::string expression = "vkCreateBuffer(d, &i, nullptr, &b)";
	struct scenario
	{
		VkResult result;
		std::string expected;
	};
	// The patterns fix an order: the error line, then the memory report, then the alert. A lost
	// device has its own heading and an extra line saying that the program will quit, and a result
	// without a name still ends the program under the fallback text.
	const scenario cases[] = {
		{VK_ERROR_OUT_OF_HOST_MEMORY,
			"Encountered Vulkan error VK_ERROR_OUT_OF_HOST_MEMORY\\. Expression: vkCreateBuffer\\(d, &i, nullptr, "
			"&b\\)\\. a\\.cpp:42\n.*memory stats dumped\n.*" +
				alert_pattern({"Encountered critical Vulkan error!", "VK_ERROR_OUT_OF_HOST_MEMORY", expression,
					"Please report this to Orrinth.", "a.cpp:42"})},
		{VK_ERROR_OUT_OF_DEVICE_MEMORY,
			"memory stats dumped\n.*" + alert_pattern({"Encountered critical Vulkan error!", "VK_ERROR_OUT_OF_DEVICE_MEMORY",
											 expression, "Please report this to Orrinth.", "a.cpp:42"})},
		{static_cast<VkResult>(-424242),
			"Encountered Vulkan error Unhandled VkResult.*memory stats dumped\n.*" +
				alert_pattern({"Encountered critical Vulkan error!", "Unhandled VkResult", expression,
					"Please report this to Orrinth.", "a.cpp:42"})},
		{VK_ERROR_DEVICE_LOST,
			alert_pattern({"Encountered Vulkan device loss error!", "Skyvane cannot continue running and will now quit.",
				expression, "Please report this to Orrinth.", "a.cpp:42"})},
	};
	// The handler takes no device argument and finds it through the calling thread, so each child
	// sets one before the check. This happens in the child process and leaves the parent's thread
	// without a device.
	for (const scenario& c : cases)
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				static fake_vk_device device;
				gfx_logical_device::set_tls_device(&device);
				__GFX_vk_error_check(c.result, "vkCreateBuffer(d, &i, nullptr, &b)", "a.cpp", 42);
			},
			c.expected)
			<< string_VkResult(c.result);
}

TEST(VkErrorDeathTest, DeviceLossSkipsTheMemoryReport)
{
	// A memory report would end the process with status 3 instead of the alert's abort.
	EXPECT_EXIT(
		{
			skv_test::show_alerts_on_stderr();
			static struct : fake_vk_device
			{
				void dump_memory_stats() override { _exit(3); }
			} device;
			gfx_logical_device::set_tls_device(&device);
			GFX_vk_handle_error(VK_ERROR_DEVICE_LOST, "vkQueueSubmit(q)", "a.cpp", 7);
		},
		testing::KilledBySignal(SIGABRT), "Encountered Vulkan device loss error!");
}

TEST(VkError, CheckpointReportNamesEachQueue)
{
	skv_test::log_capture log;
	crashed_device device;
	// True means that at least one queue had something to report. Here queue 0 has, while queue 2
	// has nothing in flight.
	EXPECT_TRUE(GFX_vk_device_loss_handle_diagnostics(&device));
	const std::string text = log.text();
	EXPECT_NE(text.find("E/GFX: Diagnostics for queue 0:\n"), std::string::npos) << text;
	// The test sets no bottom-of-pipe checkpoint, and the report shows that as 4294967295, the
	// largest 32-bit value.
	EXPECT_NE(text.find("E/GFX: Top of pipe: 3, bottom of pipe: 4294967295\n"), std::string::npos) << text;
	EXPECT_LT(text.find("draw terrain"), text.find("blit to window")) << text;
	EXPECT_EQ(log.count("-----------------------------"), 1) << text;
	EXPECT_EQ(log.count("E/GFX: No diagnostics for queue 2"), 1) << text;

	fake_vk_device quiet;
	// Buffer markers are the other switch that makes the report look at the queues; this device
	// has the switch on but no checkpoints.
	quiet.m_buffer_markers = true;
	EXPECT_FALSE(GFX_vk_device_loss_handle_diagnostics(&quiet));
	// The capture still holds the first report, so the count is 1 for the crashed device's queue 2
	// plus 2 for both queues of the quiet one.
	EXPECT_EQ(log.count("No diagnostics for queue"), 3) << log.text();
}

TEST(VkErrorDeathTest, LostDeviceWithCheckpointsReportsAGpuCrash)
{
	// Once checkpoints are found, the alert speaks of a GPU crash and leaves the expression line
	// empty, since the waiting call that noticed the loss is not its cause.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			static crashed_device device;
			gfx_logical_device::set_tls_device(&device);
			__GFX_vk_error_check(VK_ERROR_DEVICE_LOST, "vkWaitForFences(d, 1, &f, VK_TRUE, ~0ull)", "b.cpp", 9);
		},
		"Diagnostics for queue 0:.*" +
			alert_pattern({"Encountered a GPU crash!", "Skyvane cannot continue running and will now quit.", "",
				"Please report this to Orrinth.", "b.cpp:9"}));
	// Checkpoints are switched on but none are in flight. The report then finds nothing, and the
	// alert falls back to plain device loss with the expression shown.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			static fake_vk_device device;
			device.m_diagnostic_checkpoints = true;
			gfx_logical_device::set_tls_device(&device);
			__GFX_vk_error_check(VK_ERROR_DEVICE_LOST, "vkWaitForFences(d)", "b.cpp", 9);
		},
		"No diagnostics for queue 0.*No diagnostics for queue 2.*" +
			alert_pattern({"Encountered Vulkan device loss error!", "Skyvane cannot continue running and will now quit.",
				"vkWaitForFences(d)", "Please report this to Orrinth.", "b.cpp:9"}));
}

TEST(VkError, ValidationErrorSuppressionNestsPerThread)
{
	EXPECT_FALSE(GFX_vk_errors_disabled());
	GFX_vk_disable_errors();
	GFX_vk_disable_errors();
	// Two disables and one enable leave one disable open, so errors must still be off; a plain
	// on/off flag would fail here.
	GFX_vk_enable_errors();
	EXPECT_TRUE(GFX_vk_errors_disabled());
	// Starts as true so that the check passes only if the other thread really wrote false. The
	// join comes before the read, which also keeps the captured reference valid.
	bool other_thread = true;
	std::thread([&] { other_thread = GFX_vk_errors_disabled(); }).join();
	EXPECT_FALSE(other_thread);
	GFX_vk_enable_errors();
	EXPECT_FALSE(GFX_vk_errors_disabled());
}
