/*
 * Follows a frame capture from recording to report. A test starts a frame with the capture, passes
 * it operations with their images, ends the frame, writes known bytes into the readback buffers
 * and submits the command buffers; only then is the report retrieved. It is read back as binary
 * blobs plus an SQLite database whose rows say where each image's bytes lie. The fixture also
 * changes the command line and the working folder, both shared by the whole process, and resets
 * them afterwards.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/files/UTL_sqlite.h"
#include "core/gfx/gfx_frame_capture.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"
#include "kit/command_line.h"
#include "kit/temp_dir.h"

using F = gfx_render_surface_format;

namespace {

// Every row of a query, columns joined with '|'.
std::vector<std::string> rows(UTL_sqlite_database& db, const char* sql)
{
	std::vector<std::string> out;
	UTL_sqlite_statement q(db, sql);
	const int columns = sqlite3_column_count(q.handle());
	// 100 is SQLITE_ROW; the loop stops at any other result.
	while (q.step() == 100)
	{
		std::string row;
		for (int c = 0; c < columns; ++c)
			row += (c ? "|" : "") + q.column_text(c);
		out.push_back(row);
	}
	return out;
}

struct FrameCapture : ::testing::Test
{
	// The members below, device and capture included, are built before this body runs, so the flag
	// is set after the capture exists but before the device comes to life and before a texture is
	// made.
	explicit FrameCapture(bool with_flag = true)
	{
		skv_test::set_command_line(with_flag ? std::vector<const char*>{"--gfx_frame_capture"}
											 : std::vector<const char*>{});
		device.formats.set_capabilities(F::rgba8, gfx_texcap_copy_source | gfx_texcap_sampling);
		device.formats.set_capabilities(F::rgb8, gfx_texcap_copy_source | gfx_texcap_sampling);
		device.formats.set_capabilities(F::depth32f, gfx_texcap_copy_source);
		device.come_to_life();
		EXPECT_TRUE(getcwd(cwd, sizeof(cwd)));
		// The report's container writes below the working folder.
		EXPECT_EQ(chdir(dir.path().c_str()), 0);
	}
	~FrameCapture() override
	{
		// Leaves the temporary folder first: the temp_dir member is destroyed only after this
		// body.
		EXPECT_EQ(chdir(cwd), 0);
		skv_test::set_command_line({});
	}

	gfx_object_handle<gfx_texture> texture(const char* name, F format, int w, int h, bool mipmapped,
		gfx_texture_type type = gfx_texture_type_2d)
	{
		gfx_texture_desc d;
		d.type = type;
		d.format = format;
		d.usage = gfx_texusage_sampler | gfx_texusage_render_target;
		d.width = w;
		d.height = h;
		d.mipmapped = mipmapped;
		return device.create_texture_with_desc(d, gfx_null_sampler_desc, name, nullptr, false);
	}

	// Entry i gets i as its attachment number, which later appears in the attachment column. A
	// dropped duplicate leaves a gap: in the first test the view at 2 is not kept and "odd" still
	// has 3.
	static gfx_frame_capture_operation_desc operation(uint32_t kind, const char* name,
		std::vector<gfx_bindable_image*> images)
	{
		gfx_frame_capture_operation_desc d;
		d.kind = kind;
		d.name = name;
		for (uint32_t i = 0; i < images.size(); ++i)
			d.entries.push_back({images[i], 1, 0, i});
		return d;
	}

	// Stands in for the GPU: fills each copied image of cb's operations with one byte value.
	void fill_readbacks(gfx_command_buffer* cb, std::vector<uint8_t> values)
	{
		const auto& ops = capture->get_command_buffer_operations().at(cb);
		// Runs on across the operations of this command buffer. Images of size 0 take no value, so
		// the list needs one value per copied image; at() throws if it is too short. The fill
		// covers the gaps between levels too.
		size_t next = 0;
		for (const auto& op : ops)
			for (const auto& image : op.images)
				if (image.size)
					std::memset(op.readback->get_data_internal(image.offset), values.at(next++), image.size);
	}

	// The zip written from the report, entry names and the database read back.
	std::optional<UTL_sqlite_database> written_meta(gfx_perf_report_container* report, std::vector<std::string>* names)
	{
		for (const auto& r : report->get_reports())
			names->push_back(r->get_name() + "." + r->get_extension());
		// Relies on the database being the last report, after the blobs.
		auto* meta = static_cast<gfx_binary_perf_report*>(report->get_reports().back().get());
		return UTL_sqlite_database::deserialize_database(meta->get_data());
	}

	skv_test::temp_dir dir;
	char cwd[PATH_MAX] = {};
	// Passing true gives the device the async compute queue that the first test uses. The capture
	// is declared after the device and so released before it.
	skv_test::fake_device device{true};
	gfx_object_handle<gfx_frame_capture> capture = device.create_frame_capture(7);
};

// Same set-up with an empty command line, which leaves the images without copy support.
struct FrameCaptureWithoutFlag : FrameCapture
{
	FrameCaptureWithoutFlag() : FrameCapture(false) {}
};

}  // namespace

TEST_F(FrameCapture, FrameBecomesImageDatabaseAndDeduplicatedBlobs)
{
	auto color = texture("color", F::rgba8, 4, 4, true);  // levels of 64, 16 and 4 bytes
	auto odd = texture("odd", F::rgb8, 2, 1, true);  // 6 bytes, then 3 on a 12-byte boundary
	auto depth = texture("depth", F::depth32f, 4, 4, false);  // never copied
	auto sky = texture("sky", F::rgba8, 1, 1, false, gfx_texture_type_cube);  // six 4-byte faces
	auto view = color->create_texture_view(0, 1, 0, 1, false, 0);
	auto main_cb = device.create_command_buffer(gfx_queue_type_graphics, "main");
	auto async_cb = device.create_command_buffer(gfx_queue_type_async_compute, "async");
	bool signalled = false;
	// Run inline, the continuation sets the flag inside the submit that finishes the last command
	// buffer.
	capture->add_continuation(UTL_make_continuation(ctx_inline, [&] { signalled = true; }));

	device.mark_start_of_frame(capture.get());
	capture->capture_data(main_cb.get(), operation(0, "scene", {color.get(), depth.get(), view.get(), odd.get()}));
	capture->capture_data(main_cb.get(), operation(0, "no images", {}));
	capture->capture_data(async_cb.get(), operation(1, "blur", {color.get(), sky.get()}));
	device.mark_end_of_frame();

	const auto& scene = capture->get_command_buffer_operations().at(main_cb.get());
	ASSERT_EQ(scene.size(), 1u);
	ASSERT_EQ(scene[0].images.size(), 3u);  // the view is its image, taken once
	// color takes 64 + 16 + 4 = 84 bytes and odd 12 + 3 = 15, so odd starts at 84, its second
	// level at 84 + 12 = 96, and the buffer needs 99. depth stays in the list with size 0.
	EXPECT_EQ(scene[0].size, 99u);
	const auto& odd_copy = scene[0].images[2];
	EXPECT_EQ(odd_copy.offset, 84u);
	EXPECT_EQ(odd_copy.size, 15u);
	ASSERT_EQ(odd_copy.regions.size(), 2u);
	EXPECT_EQ(odd_copy.regions[1].buffer_offset, 96u);
	EXPECT_EQ(odd_copy.regions[1].width, 1u);
	EXPECT_EQ(scene[0].images[1].size, 0u);
	EXPECT_EQ(scene[0].readback->get_name(), "Frame Capture Readback");
	const auto& blur = capture->get_command_buffer_operations().at(async_cb.get());
	EXPECT_EQ(blur[0].images[1].regions.size(), 6u);

	// Each command buffer got the fill and one copy per copied image ahead of its own commands.
	const auto& recorded = device.coordinator()->command_buffer_records;
	ASSERT_EQ(recorded.size(), 2u);
	EXPECT_EQ(recorded[0].size(), 3u);
	EXPECT_EQ(recorded[0][0].rfind("fill ", 0), 0u);
	EXPECT_EQ(recorded[0][1].substr(recorded[0][1].size() - 2), " 3");

	// color gets 0xA1 in both command buffers, so its second copy counts as unchanged. depth takes
	// no value.
	fill_readbacks(main_cb.get(), {0xA1, 0xB2});
	fill_readbacks(async_cb.get(), {0xA1, 0xC3});
	main_cb->submit();
	EXPECT_FALSE(signalled);
	async_cb->submit();
	EXPECT_TRUE(signalled);

	testing::internal::CaptureStdout();
	auto report = capture->retrieve_report();
	// 84 + 15 + 24 = 123: the repeated color image is not counted; with it the sum would be 207.
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Captured 123.00 b of frame data\n");
	ASSERT_TRUE(report);
	std::vector<std::string> names;
	auto db = written_meta(report.get(), &names);
	ASSERT_TRUE(db);
	EXPECT_EQ(names, (std::vector<std::string>{"0.blob", "meta.sqlite"}));
	// IDs follow first use: color, depth and odd in "scene", then sky in "blur", with no row for
	// the view. Third and second from the right are layers and levels: 6 layers for the cube, 3
	// levels for color.
	EXPECT_EQ(rows(*db, "SELECT * FROM Image ORDER BY ID"), (std::vector<std::string>{
		"0|color|2d|rgba8|4|4|1|1|3|1",
		"1|depth|2d|depth32f|4|4|1|1|1|1",
		"2|odd|2d|rgb8|2|1|1|1|2|1",
		"3|sky|cube|rgba8|1|1|1|6|1|1",
	}));
	// Rows are sorted and joined to names, so the checks do not depend on the IDs given to command
	// buffers and operations.
	EXPECT_EQ(rows(*db, "SELECT name, queue, generation FROM CommandBuffer ORDER BY name"),
		(std::vector<std::string>{"async|Async Compute|-1", "main|Generic|-1"}));
	EXPECT_EQ(rows(*db, "SELECT o.name, o.type, c.name FROM Operation o JOIN CommandBuffer c ON c.ID = o.command_buffer "
						"ORDER BY o.name"),
		(std::vector<std::string>{"blur|compute|async", "scene|render_pass|main"}));

	// Stored once: the colour image, unchanged between the two passes, shares one location.
	const std::vector<uint8_t>& blob = static_cast<gfx_binary_perf_report*>(report->get_reports()[0].get())->get_data();
	EXPECT_EQ(blob.size(), 123u);
	const std::vector<std::string> placed = rows(*db,
		"SELECT i.name, o.name, t.attachment, t.file, t.offset, t.size FROM OperationToImage t "
		"JOIN Image i ON i.ID = t.image JOIN Operation o ON o.ID = t.operation ORDER BY o.name, i.name");
	ASSERT_EQ(placed.size(), 5u);
	EXPECT_EQ(placed[0], "color|blur|0|0|0|84");
	EXPECT_EQ(placed[2], "color|scene|0|0|0|84");
	EXPECT_EQ(placed[3], "depth|scene|1||0|0");
	// color lies at 0 whichever command buffer is stored first. sky and odd can follow in either
	// order, sky at 84 or 99 and odd at 108 or 84, so their offsets are read from the database and
	// the bytes found there compared.
	const struct
	{
		const char* name;
		int attachment;
		uint8_t value;
		uint64_t size;
	} placed_in_blob[] = {{"sky|blur", 1, 0xC3, 24}, {"odd|scene", 3, 0xB2, 15}};
	for (const auto& p : placed_in_blob)
	{
		UTL_sqlite_statement q(*db,
			"SELECT t.attachment, t.file, t.offset, t.size FROM OperationToImage t JOIN Image i ON i.ID = t.image "
			"JOIN Operation o ON o.ID = t.operation WHERE i.name || '|' || o.name = ?");
		q.bind(1, std::string_view(p.name));
		ASSERT_EQ(q.step(), 100) << p.name;
		EXPECT_EQ(q.column_int(0), p.attachment);
		EXPECT_EQ(q.column_text(1), "0");
		const uint64_t offset = q.column_int64(2);
		EXPECT_EQ(uint64_t(q.column_int64(3)), p.size);
		ASSERT_LE(offset + p.size, blob.size());
		EXPECT_EQ(std::vector<uint8_t>(blob.begin() + offset, blob.begin() + offset + p.size),
			std::vector<uint8_t>(p.size, p.value))
			<< p.name;
	}
}

TEST_F(FrameCapture, ChangedImagesAreStoredAgainAndBlobsSplitAtTheLimit)
{
	// With a limit of 100, a second block of 84 does not fit after the first (168) and opens blob
	// 1; odd's 15 bytes still fit there, as 84 + 15 = 99.
	capture->m_max_blob_bytes = 100;
	auto color = texture("color", F::rgba8, 4, 4, true);
	auto odd = texture("odd", F::rgb8, 2, 1, true);
	auto cb = device.create_command_buffer(gfx_queue_type_graphics, "main");
	device.mark_start_of_frame(capture.get());
	capture->capture_data(cb.get(), operation(0, "first", {color.get()}));
	capture->capture_data(cb.get(), operation(0, "second", {color.get()}));
	capture->capture_data(cb.get(), operation(0, "third", {color.get()}));
	capture->capture_data(cb.get(), operation(1, "fourth", {odd.get()}));
	device.mark_end_of_frame();
	// "second" and "third" get the same value, so "third" points at the bytes of "second" instead
	// of storing its own: 84 + 84 + 15 = 183 bytes in total.
	fill_readbacks(cb.get(), {1, 2, 2, 9});
	cb->submit();

	testing::internal::CaptureStdout();
	auto report = capture->retrieve_report();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Captured 183.00 b of frame data\n");
	std::vector<std::string> names;
	auto db = written_meta(report.get(), &names);
	ASSERT_TRUE(db);
	EXPECT_EQ(names, (std::vector<std::string>{"0.blob", "1.blob", "meta.sqlite"}));
	EXPECT_EQ(rows(*db, "SELECT operation, file, offset, size FROM OperationToImage ORDER BY operation"),
		(std::vector<std::string>{"0|0|0|84", "1|1|0|84", "2|1|0|84", "3|1|84|15"}));
	EXPECT_TRUE(capture->get_command_buffer_operations().at(cb.get())[2].images[0].refers_to_earlier);

	// The report writes as one zip holding the blobs and the database.
	const std::string path = report->write_report("");
	EXPECT_EQ(path.rfind("Output/diagnostic reports//Report - ", 0), 0u) << path;
}

// Without copyable images no operation copies anything: the images are listed, the operations not.
TEST_F(FrameCaptureWithoutFlag, OperationsThatCopiedNothingGetNoRows)
{
	auto color = texture("color", F::rgba8, 4, 4, true);
	auto cb = device.create_command_buffer(gfx_queue_type_graphics, "main");
	device.mark_start_of_frame(capture.get());
	capture->capture_data(cb.get(), operation(0, "scene", {color.get()}));
	capture->capture_data(cb.get(), operation(1, "blur", {color.get()}));
	device.mark_end_of_frame();
	cb->submit();

	// No copy means no readback buffer and no recorded commands, and later no blob: the database
	// is the only report.
	EXPECT_FALSE(capture->get_command_buffer_operations().at(cb.get())[0].readback);
	EXPECT_TRUE(device.coordinator()->command_buffer_records.empty());
	testing::internal::CaptureStdout();
	auto report = capture->retrieve_report();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Captured 0.00 b of frame data\n");
	std::vector<std::string> names;
	auto db = written_meta(report.get(), &names);
	ASSERT_TRUE(db);
	EXPECT_EQ(names, (std::vector<std::string>{"meta.sqlite"}));
	EXPECT_EQ(rows(*db, "SELECT name FROM Image"), std::vector<std::string>{"color"});
	EXPECT_EQ(rows(*db, "SELECT name FROM CommandBuffer"), std::vector<std::string>{"main"});
	EXPECT_TRUE(rows(*db, "SELECT * FROM Operation").empty());
	EXPECT_TRUE(rows(*db, "SELECT * FROM OperationToImage").empty());
}

TEST(FrameCaptureDeathTest, ArmingTwiceEndsTheProcess)
{
	// This style starts the test binary anew for the death check, so the statement runs in a fresh
	// process. Alerts go to stderr there, where EXPECT_DEATH looks for the message.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			skv_test::fake_device device;
			auto capture = device.create_frame_capture(0);
			capture->frame_started();
			capture->frame_finished();
			capture->frame_started();
		},
		"gfx_frame_capture works in single shot only mode!");
}

// A value is divided by 1024 only while it is above 1024, so exactly 1024 stays in bytes. pb is
// the last unit: 2^62 bytes are 2^12 = 4096 of them and are not divided further.
TEST(FrameCaptureSizeText, UnitsStepAt1024)
{
	const struct
	{
		uint64_t bytes;
		const char* text;
	} cases[] = {{0, "0.00 b"}, {1024, "1024.00 b"}, {1536, "1.50 kb"}, {5ull << 40, "5.00 tb"},
		{1ull << 62, "4096.00 pb"}};
	for (const auto& c : cases)
		EXPECT_EQ(gfx_frame_capture_size_text(c.bytes), c.text) << c.bytes;
}
