/*
 * Writes perf reports into real zip files in temporary folders and reads them back to check names,
 * order and contents. A container collects reports, prepares their data on add_report, produces
 * the zip on write_report and releases the data when it is destroyed. Failed writes have to give
 * an empty path and leave no partial file. Tests that change the time zone or working folder put
 * the old value back at their end, since both belong to the whole process.
 */
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/files/FILE_ops.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_perf_report.h"
#include "kit/gfx_fake.h"
#include "kit/temp_dir.h"

namespace {

using entries = std::vector<std::pair<std::string, std::string>>;

// Every entry of a zip, in the order stored.
entries read_zip(const std::string& path)
{
	// A zip that cannot be opened gives the same empty list as one without entries, so a caller
	// that needs the difference has to check for the file separately.
	entries out;
	unzFile zip = unzOpen(path.c_str());
	if (!zip)
		return out;
	for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip))
	{
		char name[512];
		unz_file_info info;
		unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
		std::string bytes(info.uncompressed_size, '\0');
		unzOpenCurrentFile(zip);
		// An entry of zero length is still listed, with empty bytes; only the read is skipped.
		if (!bytes.empty())
			unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
		unzCloseCurrentFile(zip);
		out.emplace_back(name, bytes);
	}
	unzClose(zip);
	return out;
}

gfx_object_handle<gfx_perf_report> text_report(const std::string& name, const std::string& extension,
	const std::string& text)
{
	return make_handle<gfx_binary_perf_report>(name, extension, text.data(), text.size());
}

// Counts its prepare and release calls.
struct counting_report : gfx_perf_report
{
	counting_report() : gfx_perf_report("counted", "txt") {}
	void prepare_data() override { ++prepared; }
	void release_data() override { ++released; }
	void write_data() override {}
	int prepared = 0;
	int released = 0;
};

const char* const k_stamp = R"(\d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2})";

}  // namespace

TEST(GfxPerfReport, ZipIsNamedAfterTheReportAndTheTime)
{
	skv_test::temp_dir dir;
	const struct
	{
		std::string name;
		std::string file;
	} cases[] = {{"", "Report"}, {"Memory", "Memory"}};
	for (const auto& c : cases)
	{
		gfx_perf_report_container_generic container(dir / "reports/deep");
		const std::string path = container.write_report(c.name);
		const std::string folder = dir / "reports/deep/";
		// rfind with position 0 can match only at the start, so this is a prefix test. The
		// container was given the folder without a final slash and has to add it.
		ASSERT_EQ(path.rfind(folder, 0), 0u) << path;
		EXPECT_TRUE(std::regex_match(path.substr(folder.size()), std::regex(c.file + " - " + k_stamp + "\\.zip")))
			<< path;
		EXPECT_TRUE(file_exists(path));
		EXPECT_TRUE(read_zip(path).empty());
	}
}

TEST(GfxPerfReport, TimeStampUsesDotsAndTheCLocaleClock)
{
	const char* old = getenv("TZ");
	// Copied before setenv, because changing the variable may invalidate the pointer getenv
	// returned.
	const std::string saved = old ? old : "";
	setenv("TZ", "UTC", 1);
	tzset();
	EXPECT_EQ(gfx_perf_report_time_stamp(0), "1970-01-01 00.00.00");
	// 1700000000 is 22:13:20 UTC on 2023-11-14, so 13 hours more passes midnight and gives
	// 11:13:20 on the 15th.
	EXPECT_EQ(gfx_perf_report_time_stamp(1700000000 + 13 * 3600), "2023-11-15 11.13.20");
	// An unset TZ means the system's local zone while an empty one means UTC, so the two cases are
	// restored differently.
	if (old)
		setenv("TZ", saved.c_str(), 1);
	else
		unsetenv("TZ");
	tzset();
}

TEST(GfxPerfReport, EntriesAreNumberedPerZipAndPerCompound)
{
	skv_test::temp_dir dir;
	gfx_perf_report_container_generic container(dir.path());
	auto group = make_handle<gfx_compound_perf_report>("group");
	// The handle from text_report dies at the end of the statement, so the report lasts until the
	// zip is written only through the reference that add_report keeps.
	group->add_report(text_report("x", "bin", "first x").get());
	group->add_report(text_report("x", "bin", "second x").get());
	group->add_report(text_report("bare", "", "no extension").get());
	container.add_report(text_report("a", "txt", "first a").get());
	container.add_report(text_report("a", "txt", "second a").get());
	container.add_report(text_report("plain", "", "plain").get());
	container.add_report(group.get());
	// Numbering is separate for each level: the two x reports in the group become x and x (1), yet
	// this one is again plain x.bin. An empty extension gives "plain" at the top level but "bare."
	// with its dot inside a compound.
	container.add_report(text_report("x", "bin", "outer x").get());

	EXPECT_EQ(read_zip(container.write_report("")), (entries{
		{"a.txt", "first a"},
		{"a (1).txt", "second a"},
		{"plain", "plain"},
		{"group/x.bin", "first x"},
		{"group/x (1).bin", "second x"},
		{"group/bare.", "no extension"},
		{"x.bin", "outer x"},
	}));
}

TEST(GfxPerfReport, DataIsPreparedWhenAddedAndReleasedWithTheContainer)
{
	skv_test::temp_dir dir;
	auto direct = make_handle<counting_report>();
	auto child = make_handle<counting_report>();
	auto group = make_handle<gfx_compound_perf_report>("group");
	// The container never sees this child directly, so its counters move only if the compound
	// passes prepare and release on.
	group->add_report(child.get());
	{
		gfx_perf_report_container_generic container(dir.path());
		container.add_report(direct.get());
		container.add_report(group.get());
		EXPECT_EQ(direct->prepared, 1);
		EXPECT_EQ(child->prepared, 1);
		EXPECT_EQ(direct->released + child->released, 0);
	}
	EXPECT_EQ(direct->released, 1);
	EXPECT_EQ(child->released, 1);
	// Back to the test's own handle, so the container has dropped its reference as well as the
	// data.
	EXPECT_EQ(direct->get_ref_count(), 1);
}

TEST(GfxPerfReport, UnwritableZipGivesAnEmptyPathAndLeavesNothing)
{
	skv_test::temp_dir dir;
	// The folder path names a regular file: the zip cannot be created under it.
	dir.write("blocker", "a file");
	gfx_perf_report_container_generic container(dir / "blocker");
	container.add_report(text_report("a", "txt", "bytes").get());
	EXPECT_EQ(container.write_report("Memory"), "");
	EXPECT_EQ(dir.read("blocker"), "a file");
	// The one entry left is the blocker file itself.
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(GfxPerfReportDeathTest, ZipFailingMidWayIsRemoved)
{
	// The threadsafe style starts the test binary anew for the child, so the file-size limit and
	// the ignored signal never reach this process. The noise is pseudo-random so that 256 KB
	// cannot compress below the 4096-byte limit. With SIGXFSZ ignored, a write past the limit
	// returns an error instead of killing the child, and the container gets to clean up.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	skv_test::temp_dir dir;
	// In a child: a file-size limit makes the zip's writes fail after the first few kilobytes.
	EXPECT_EXIT(
		{
			std::vector<uint8_t> noise(256 * 1024);
			uint32_t x = 12345;
			for (uint8_t& b : noise)
				b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
			gfx_perf_report_container_generic container(dir.path());
			container.add_report(make_handle<gfx_binary_perf_report>("noise", "bin", std::move(noise)).get());
			signal(SIGXFSZ, SIG_IGN);
			rlimit limit;
			limit.rlim_cur = limit.rlim_max = 4096;
			setrlimit(RLIMIT_FSIZE, &limit);
			const bool failed = container.write_report("").empty();
			const bool left_nothing = std::filesystem::is_empty(dir.path());
			_exit(failed && left_nothing ? 0 : 1);
		},
		::testing::ExitedWithCode(0), "");
}

TEST(GfxPerfReport, FactoryUsesTheDiagnosticReportsFolderByDefault)
{
	skv_test::temp_dir dir;
	char cwd[PATH_MAX];
	ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
	// The folders given to the device are relative, so the working folder decides where they land.
	// Both must exist as soon as the container is created, before anything is written.
	ASSERT_EQ(chdir(dir.path().c_str()), 0);
	skv_test::fake_device device;
	auto fallback = device.create_perf_report("");
	auto chosen = device.create_perf_report("elsewhere");
	EXPECT_TRUE(dir_exists(dir / "Output/diagnostic reports"));
	EXPECT_TRUE(dir_exists(dir / "elsewhere"));
	const std::string path = fallback->write_report("");
	// The doubled slash is part of the returned path; the file system treats it as one, so the
	// file is still found.
	EXPECT_EQ(path.rfind("Output/diagnostic reports//Report - ", 0), 0u) << path;
	EXPECT_TRUE(file_exists(dir / path));
	EXPECT_EQ(chosen->get_folder(), "elsewhere");

	// A container without a folder writes into the working folder, never at the root.
	gfx_perf_report_container_generic no_folder("");
	const std::string here = no_folder.write_report("Here");
	EXPECT_EQ(here.rfind("Here - ", 0), 0u) << here;
	EXPECT_TRUE(file_exists(dir / here));
	ASSERT_EQ(chdir(cwd), 0);
}

TEST(GfxPerfReport, ResourceListing)
{
	skv_test::temp_dir dir;
	skv_test::fake_device device;
	gfx_memory_resource named(&device, "Terrain pool", nullptr, gfx_memory_region_device, gfx_memory_resource_buffer);
	named.set_address(0xbeef000);
	named.set_size(4096);
	gfx_memory_resource unnamed(&device, "", nullptr, gfx_memory_region_device, gfx_memory_resource_buffer);
	unnamed.set_address(0x2000);
	unnamed.set_size(64);
	gfx_memory_resource host(&device, "Staging", nullptr, gfx_memory_region_host, gfx_memory_resource_image);
	host.set_address(0x3000);
	// Gets neither address nor size, so its row shows 0x0 and 0.
	gfx_memory_resource no_address(&device, "Pending", nullptr, gfx_memory_region_device,
		gfx_memory_resource_plugin_allocation);

	char unnamed_text[64];
	// A resource without a name is listed by its type and the pointer to the object itself, not by
	// the 0x2000 set as its address.
	snprintf(unnamed_text, sizeof(unnamed_text), "\"Buffer: %p\"", static_cast<void*>(&unnamed));
	const std::string rows[] = {
		"\"Terrain pool\",\"Buffer\",\"Device\",0xbeef000,4096,0\n",
		std::string(unnamed_text) + ",\"Buffer\",\"Device\",0x2000,64,0\n",
		"\"Staging\",\"Image\",\"Host\",0x3000,0,0\n",
		"\"Pending\",\"Plugin Allocation\",\"Device\",0x0,0,0\n",
	};

	gfx_perf_report_container_generic container(dir.path());
	auto full = GFX_create_resource_report();
	auto address_only = GFX_create_address_only_resource_report();
	container.add_report(full.get());
	container.add_report(address_only.get());
	const entries zip = read_zip(container.write_report(""));
	ASSERT_EQ(zip.size(), 2u);
	EXPECT_EQ(zip[0].first, "Resources.csv");
	// Both reports carry the same name, so the second one added gets the number.
	EXPECT_EQ(zip[1].first, "Resources (1).csv");
	for (const auto& [name, csv] : zip)
		EXPECT_EQ(csv.rfind("Name,Type,Region,Address,Size,Age\n", 0), 0u) << name;
	// Rows are searched for one by one, so neither their order nor further rows matter.
	for (const std::string& row : rows)
		EXPECT_NE(zip[0].second.find(row), std::string::npos) << row;
	EXPECT_NE(zip[1].second.find(rows[0]), std::string::npos);
	EXPECT_NE(zip[1].second.find(rows[1]), std::string::npos);
	// Staging is left out although it has an address, and Pending, whose address is 0, is left out
	// too.
	EXPECT_EQ(zip[1].second.find(rows[2]), std::string::npos);
	EXPECT_EQ(zip[1].second.find(rows[3]), std::string::npos);
}
