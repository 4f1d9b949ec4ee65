// The drawing layer's memory controller: it installs itself on its device, reports pressure
// changes on standard output and in the log, and builds the out-of-memory report.
#include <gtest/gtest.h>

#include "core/OGL/OGL_memory_controller.h"
#include "core/gfx/gfx_perf_report.h"
#include "kit/frame_loop.h"
#include "kit/gfx_fake.h"

namespace {

// A device whose diagnostics bring a memory report of their own.
class reporting_device : public skv_test::fake_device
{
public:
	using fake_device::fake_device;
	gfx_object_handle<gfx_perf_report> create_memory_perf_report() const override
	{
		static const char text[] = "heaps\n";
		return make_handle<gfx_binary_perf_report>("Diagnostics", "txt", text, sizeof(text) - 1);
	}
};

TEST(OglMemoryController, InstallsItselfAndLeavesTheDeviceWhenDestroyed)
{
	skv_test::fake_device device;
	{
		OGL_memory_controller controller(&device);
		EXPECT_EQ(device.get_memory_controller(), &controller);
		EXPECT_EQ(controller.get_device(), &device);
	}
	EXPECT_EQ(device.get_memory_controller(), nullptr);
}

TEST(OglMemoryController, PressureChangesArePrintedAndTheStrongOnesLogged)
{
	skv_test::fake_device device;
	OGL_memory_controller controller(&device);
	struct row
	{
		gfx_memory_pressure pressure;
		const char* printed;
		const char* logged;  // with its level mark; null: nothing in the log
	};
	const row rows[] = {
		{gfx_memory_pressure_slight, "slight_pressure", nullptr},
		{7, "Unknown", nullptr},
		{gfx_memory_pressure_heavy, "heavy_pressure", "W/MEM: Entered heavy memory pressure state"},
		{gfx_memory_pressure_none, "no_pressure", "I/MEM: Entered regular memory pressure state"},
		{gfx_memory_pressure_negative, "negative_pressure", "I/MEM: Entered negative memory pressure state"},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.printed);
		skv_test::log_capture log;
		testing::internal::CaptureStdout();
		controller.receive_memory_pressure_notification(r.pressure);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Memory pressure changed to ") + r.printed + "\n");
		// Read back without a flush of our own: what is there was flushed by the handler.
		if (r.logged)
		{
			EXPECT_EQ(log.count(r.logged), 1);
			EXPECT_EQ(log.count("MEM"), 1);
		}
		else
			EXPECT_EQ(log.count("MEM"), 0);
	}
}

TEST(OglMemoryController, TheReportHasTwoPartsOrThreeWithMemoryDiagnostics)
{
	for (bool diagnostics : {false, true})
	{
		SCOPED_TRACE(diagnostics);
		reporting_device device;
		device.m_diagnostics = diagnostics ? gfx_diagnostic_memory_report : gfx_diagnostic_none;
		OGL_memory_controller controller(&device);
		gfx_object_handle<gfx_perf_report_container> report = controller.create_memory_report();
		ASSERT_TRUE(report);
		EXPECT_EQ(report->get_reports().size(), diagnostics ? 3u : 2u);
	}
}

} // namespace
