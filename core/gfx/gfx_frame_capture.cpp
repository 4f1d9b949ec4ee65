/*
 * Copies the images that operations use into readback buffers while command buffers are recorded,
 * then packs the results into a SQLite database and numbered binary blobs. A pending count ties
 * the steps together: frame_started takes one count, capture_data takes one per command buffer,
 * and whoever drops the last one signals. retrieve_report belongs after that signal, when the
 * recorded copies have completed. m_lock guards the operation lists and image numbers that
 * capture_data fills and retrieve_report walks.
 */
#include "core/gfx/gfx_frame_capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/files/UTL_sqlite.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/UTL_thread.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"

namespace {

const char* const k_create_image = "CREATE TABLE Image (\n"
								   "\t\tID INTEGER PRIMARY KEY,\n"
								   "\t\tname TEXT NOT NULL,\n"
								   "\t\ttype TEXT NOT NULL,\n"
								   "\t\tformat TEXT NOT NULL,\n"
								   "\t\twidth INTEGER NOT NULL,\n"
								   "\t\theight INTEGER NOT NULL,\n"
								   "\t\tdepth INTEGER NOT NULL,\n"
								   "\t\tlayers INTEGER NOT NULL,\n"
								   "\t\tmips INTEGER NOT NULL,\n"
								   "\t\tsamples INTEGER NOT NULL\n"
								   ");";
const char* const k_create_command_buffer = "CREATE TABLE CommandBuffer (\n"
											"\t\tID INTEGER PRIMARY KEY,\n"
											"\t\tname TEXT NOT NULL,\n"
											"\t\tqueue TEXT NOT NULL,\n"
											"\t\tgeneration INTEGER NOT NULL\n"
											");";
const char* const k_create_operation = "CREATE TABLE Operation (\n"
									   "\t\tID INTEGER PRIMARY KEY,\n"
									   "\t\tcommand_buffer INTEGER NOT NULL,\n"
									   "\t\tname TEXT NOT NULL,\n"
									   "\t\ttype TEXT NOT NULL,\n"
									   "\t\tFOREIGN KEY (command_buffer) REFERENCES CommandBuffer(ID) ON DELETE CASCADE\n"
									   ");";
// The primary key allows one row per image and operation, which append_operation keeps by skipping
// repeated images. The file column holds a blob's number as text, or nothing when the image was
// not copied.
const char* const k_create_operation_to_image = "CREATE TABLE OperationToImage (\n"
												"\t\timage INTEGER NOT NULL,\n"
												"\t\toperation INTEGER NOT NULL,\n"
												"\t\tattachment INTEGER NOT NULL,\n"
												"\t\tfile TEXT NOT NULL,\n"
												"\t\toffset INTEGER NOT NULL,\n"
												"\t\tsize INTEGER NOT NULL,\n"
												"\t\tPRIMARY KEY (image, operation),\n"
												"\t\tFOREIGN KEY (image) REFERENCES image(ID) ON DELETE CASCADE,\n"
												"\t\tFOREIGN KEY (operation) REFERENCES operation(ID) ON DELETE CASCADE\n"
												");";

const char* texture_type_name(gfx_texture_type type)
{
	// Indexed by the numeric value of the type, so the order here must follow the enum.
	static const char* const k_names[8] = {"2d", "2d_array", "2d_msaa", "2d_array_msaa", "3d", "cube",
		"cube_array", "rect"};
	return type < 8 ? k_names[type] : "Unknown";
}

const char* queue_name(const gfx_command_buffer* cb)
{
	if (!cb->get_queue())
		return "Unknown Queue";
	switch (cb->get_queue()->get_class())
	{
	case gfx_queue_class_generic: return "Generic";
	case gfx_queue_class_async_compute: return "Async Compute";
	case gfx_queue_class_transfer: return "Async Transfer";
	default: return "Unknown Queue";
	}
}

const char* operation_type_name(uint32_t kind)
{
	switch (kind)
	{
	case gfx_frame_capture_render_pass: return "render_pass";
	case gfx_frame_capture_compute: return "compute";
	default: return "Unknown";
	}
}

bool is_cube(gfx_texture_type type) { return type == gfx_texture_type_cube || type == gfx_texture_type_cube_array; }

// For cubes the layers field counts whole cubes, so a cube array of 2 has 12 layers to copy.
uint32_t layer_count(const gfx_texture_desc& d) { return d.layers * (is_cube(d.type) ? 6 : 1); }

uint32_t mip_count(const gfx_texture_desc& d)
{
	return d.mipmapped ? gfx_texture_mip_count(d.width, d.height, d.depth) : 1;
}

// Follows nested views down to the image that owns the storage, so that two views of one image
// share an ID and a copy. Null passes through.
gfx_bindable_image* underlying_image(gfx_bindable_image* image)
{
	while (image && image->get_image_type() == gfx_image_type_texture_view)
		image = static_cast<gfx_texture_view*>(image)->get_viewed_image();
	return image;
}

// Works for alignments that are not powers of two: 10 aligned to 4 gives 13 / 4 * 4 = 12. An
// alignment of 0 leaves the value alone.
uint64_t align_up(uint64_t v, uint64_t a) { return a ? (v + a - 1) / a * a : v; }

}  // namespace

// The comparison is strict, so 1024 prints as "1024.00 b" and 1536 as "1.50 kb". Sizes beyond the
// last unit stay in pb.
std::string gfx_frame_capture_size_text(uint64_t bytes)
{
	static const char* const k_units[6] = {"b", "kb", "mb", "gb", "tb", "pb"};
	double size = static_cast<double>(bytes);
	int unit = 0;
	while (size > 1024.0 && unit < 5)
	{
		size /= 1024.0;
		++unit;
	}
	return stl_printf("%.2f %s", size, k_units[unit]);
}

gfx_frame_capture::gfx_frame_capture(gfx_logical_device* device, gfx_frame_capture_desc desc)
	: gfx_resource(device, "gfx_frame_capture"), m_desc(desc)
{
}

gfx_frame_capture::~gfx_frame_capture() = default;

// m_in_use is not cleared when the frame ends, which makes the object single use. The count taken
// here keeps command buffers that complete during the frame from signalling before frame_finished
// drops it.
void gfx_frame_capture::frame_started()
{
	if (m_in_use)
		__gfx_assert_handler("m_in_use == false", __FILE__, __LINE__, "%s",
			"gfx_frame_capture works in single shot only mode!");
	m_pending.fetch_add(1);
	m_in_use = true;
}

void gfx_frame_capture::frame_finished() { work_done(); }

void gfx_frame_capture::work_done()
{
	// fetch_sub returns the value before the subtraction, so 1 means this call dropped the last
	// count, and just one thread signals.
	if (m_pending.fetch_sub(1) == 1)
		signal();
}

void gfx_frame_capture::capture_data(gfx_command_buffer* cb, gfx_frame_capture_operation_desc&& desc)
{
	if (desc.entries.empty())
		return;
	// These locals carry what the encoding below needs out of the locked block.
	bool first_of_buffer = false;
	gfx_object_handle<gfx_transfer_buffer> readback;
	std::vector<std::pair<gfx_bindable_image*, std::vector<gfx_buffer_image_copy>>> copies;
	{
		UTL_spin_locker lock(m_lock);
		auto found = m_command_buffer_operations.find(cb);
		if (found == m_command_buffer_operations.end())
		{
			found = m_command_buffer_operations.emplace(cb, std::vector<capture_operation>()).first;
			first_of_buffer = true;
			// Count and reference are taken once per command buffer, not per operation, and are
			// paired with the single continuation added below. The reference keeps this object
			// alive until that continuation has run.
			m_pending.fetch_add(1);
			retain();
		}
		append_operation(cb, std::move(desc), found->second);
		const capture_operation& op = found->second.back();
		readback = op.readback;
		for (const auto& image : op.images)
			if (image.size)
				copies.emplace_back(image.image.get(), image.regions);
	}
	// Outside the lock: an already completed command buffer runs the continuation at once, and
	// the signal it may give can run code that asks for the report.
	if (readback)
	{
		gfx_transfer_coordinator* coordinator = m_device->get_transfer_coordinator();
		const gfx_memory_ref ref = readback->fetch_ref();
		coordinator->encode_transfers(cb, [&](gfx_transfer_encoder* encoder) {
			// The copies leave the alignment gaps between regions untouched, yet retrieve_report
			// compares whole image ranges, gaps included. Filling first gives those gaps a steady
			// value, so unchanged images compare equal.
			encoder->fill_buffer(ref, 0);
			for (const auto& [image, regions] : copies)
				encoder->copy_image_to_buffer(image, ref, regions);
		});
	}
	if (first_of_buffer)
		cb->add_continuation(UTL_make_continuation(ctx_inline, [this] {
			// release() comes last because it may drop the final reference, after which no member
			// may be touched.
			work_done();
			release();
		}));
}

// Runs with m_lock held by capture_data. It lays the images of one operation out in a single
// buffer and appends the operation to the list, where the caller picks it up as the last element.
void gfx_frame_capture::append_operation(gfx_command_buffer* cb, gfx_frame_capture_operation_desc&& desc,
	std::vector<capture_operation>& list)
{
	m_command_buffers.emplace_back(cb);
	capture_operation op;
	op.kind = desc.kind;
	op.name = std::move(desc.name);
	// End of the bytes laid out so far, across all images of the operation.
	uint64_t total = 0;
	for (const auto& entry : desc.entries)
	{
		gfx_bindable_image* image = underlying_image(entry.image);
		if (!image)
			continue;
		// The first entry for an image wins; later ones, even through another view, are dropped
		// along with their attachment index.
		if (std::any_of(op.images.begin(), op.images.end(), [&](const image_capture_operation& i) {
				return i.image.get() == image;
			}))
			continue;
		// IDs are dense and start at 0, since the map's size is read before the insertion. An
		// image seen in an earlier operation keeps its ID.
		m_image_ids.emplace(image, static_cast<uint32_t>(m_image_ids.size()));
		image_capture_operation captured;
		captured.image.reset(image);
		captured.read = entry.read;
		captured.written = entry.written;
		captured.attachment = entry.index;
		const gfx_texture_desc& d = image->get_desc();
		const gfx_texture_format_info* info = d.format == gfx_render_surface_format::none
			? nullptr
			: &m_device->get_texture_format_info(d.format);
		// An image that fails this test is still listed, with size 0 and no regions, so its use by
		// the operation can be reported without contents.
		if (info && info->bytes_per_block != 0 && (d.usage & gfx_texusage_copy_source))
		{
			const uint64_t alignment = gfx_texture_get_buffer_alignment(*info);
			const uint32_t mips = mip_count(d);
			for (uint32_t layer = 0; layer < layer_count(d); ++layer)
				for (uint32_t mip = 0; mip < mips; ++mip)
				{
					gfx_buffer_image_copy region;
					// Each region starts aligned: with 20 bytes used and an alignment of 16, the
					// next one begins at 32.
					region.buffer_offset = align_up(total, alignment);
					region.mip_level = mip;
					region.array_layer = layer;
					// Sizes halve per mip but stop at 1, so an 8x2 image gives 8x2, 4x1, 2x1 and
					// 1x1.
					region.width = std::max(1u, static_cast<uint32_t>(d.width) >> mip);
					region.height = std::max(1u, static_cast<uint32_t>(d.height) >> mip);
					region.depth = std::max(1u, static_cast<uint32_t>(d.depth) >> mip);
					// Taken from the first region after alignment, so padding in front of the
					// image belongs neither to its offset nor to its size.
					if (captured.regions.empty())
						captured.offset = region.buffer_offset;
					total = region.buffer_offset +
						gfx_texture_get_bytes_per_image(*info, region.width, region.height) * region.depth;
					captured.regions.push_back(region);
				}
			captured.size = total - captured.offset;
		}
		op.images.push_back(std::move(captured));
	}
	op.size = total;
	// With nothing to copy, readback stays empty, which makes capture_data skip the encoding and
	// retrieve_report skip the operation.
	if (total > 0)
		op.readback = m_device->get_transfer_coordinator()->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, total,
			"Frame Capture Readback");
	list.push_back(std::move(op));
}

// Builds the database in memory, storing image bytes in blobs beside it and only their location in
// the rows. An empty handle means the database could not be opened.
gfx_object_handle<gfx_perf_report_container> gfx_frame_capture::retrieve_report()
{
	UTL_spin_locker lock(m_lock);
	auto db = UTL_sqlite_database::open_database(":memory:");
	if (!db)
	{
		skyvane_log_write(LOG_ERROR, "SQL", "Failed to create sqlite database!\n");
		return {};
	}
	db->exec(k_create_image);
	db->exec(k_create_command_buffer);
	db->exec(k_create_operation);
	db->exec(k_create_operation_to_image);

	// Turns the map around so that rows go in by ID; the dense IDs fill every element.
	std::vector<gfx_bindable_image*> images(m_image_ids.size());
	for (const auto& [image, id] : m_image_ids)
		images[id] = image;
	{
		UTL_sqlite_statement insert(*db, "INSERT INTO Image (ID, name, type, format, width, height, depth, layers, "
										 "mips, samples) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
		for (size_t id = 0; id < images.size(); ++id)
		{
			const gfx_texture_desc& d = images[id]->get_desc();
			// SQLite refuses new bindings on a statement that has been stepped until it is reset,
			// so each reuse starts with this.
			insert.reset();
			insert.bind(1, static_cast<long>(id));
			insert.bind(2, std::string_view(images[id]->get_name()));
			insert.bind(3, std::string_view(texture_type_name(d.type)));
			insert.bind(4, std::string_view(gfx_render_surface_format_to_str(d.format)));
			insert.bind(5, static_cast<long>(d.width));
			insert.bind(6, static_cast<long>(d.height));
			insert.bind(7, static_cast<long>(d.depth));
			insert.bind(8, static_cast<long>(layer_count(d)));
			insert.bind(9, static_cast<long>(mip_count(d)));
			insert.bind(10, static_cast<long>(d.samples));
			insert.step();
		}
	}

	gfx_object_handle<gfx_perf_report_container> container = m_device->create_perf_report("");

	struct stored_copy
	{
		size_t blob;
		uint64_t offset;
		uint64_t size;
	};
	// Starts with one empty blob so that blobs.back() is valid from the first image on.
	std::vector<std::vector<uint8_t>> blobs(1);
	// The most recently stored copy of each image, by image ID.
	std::unordered_map<uint32_t, stored_copy> latest;
	UTL_sqlite_statement insert_cb(*db, "INSERT INTO CommandBuffer (ID, name, queue, generation) VALUES (?, ?, ?, ?)");
	UTL_sqlite_statement insert_op(*db, "INSERT INTO Operation (ID, command_buffer, name, type) VALUES (?, ?, ?, ?)");
	UTL_sqlite_statement insert_image(*db, "INSERT INTO OperationToImage (image, operation, attachment, file, offset, "
											"size) VALUES (?, ?, ?, ?, ?, ?)");
	long cb_id = 0;
	long op_id = 0;
	for (auto& [cb, operations] : m_command_buffer_operations)
	{
		insert_cb.reset();
		insert_cb.bind(1, cb_id);
		insert_cb.bind(2, std::string_view(cb->get_name()));
		insert_cb.bind(3, std::string_view(queue_name(cb)));
		insert_cb.bind(4, static_cast<long>(cb->get_generation()));
		insert_cb.step();
		// Only an operation that copied something (it has a readback buffer) gets rows.
		for (auto& op : operations)
		{
			if (!op.readback)
				continue;
			insert_op.reset();
			insert_op.bind(1, op_id);
			insert_op.bind(2, cb_id);
			insert_op.bind(3, std::string_view(op.name));
			insert_op.bind(4, std::string_view(operation_type_name(op.kind)));
			insert_op.step();
			for (auto& image : op.images)
			{
				std::string file;
				uint64_t offset = 0;
				uint64_t size = 0;
				const uint32_t id = m_image_ids.at(image.image.get());
				if (image.size)
				{
					const auto* bytes = static_cast<const uint8_t*>(op.readback->get_data_internal(image.offset));
					auto previous = latest.find(id);
					// Only the latest stored copy is compared. An image left unchanged by an
					// operation reuses the earlier bytes, while contents going from A to B and
					// back to A are stored three times.
					if (previous != latest.end() && previous->second.size == image.size &&
						std::memcmp(blobs[previous->second.blob].data() + previous->second.offset, bytes, image.size) == 0)
					{
						image.refers_to_earlier = true;
					}
					else
					{
						// An image is never split. With a limit of 100, images of 60, 50 and 120
						// bytes land in three blobs, the last one over the limit because an empty
						// blob accepts any size.
						if (!blobs.back().empty() && blobs.back().size() + image.size > m_max_blob_bytes)
							blobs.emplace_back();
						std::vector<uint8_t>& blob = blobs.back();
						// Must be built before the insert, while blob.size() is still the offset
						// where this image will start.
						const stored_copy copy{blobs.size() - 1, blob.size(), image.size};
						blob.insert(blob.end(), bytes, bytes + image.size);
						previous = latest.insert_or_assign(id, copy).first;
					}
					// Whether reused or just stored, previous now points at the copy to reference.
					// The text equals the name given to that blob's report below, which is how a
					// reader finds the bytes.
					file = stl_printf("%i", static_cast<int>(previous->second.blob));
					offset = previous->second.offset;
					size = previous->second.size;
				}
				insert_image.reset();
				insert_image.bind(1, static_cast<long>(id));
				insert_image.bind(2, op_id);
				insert_image.bind(3, static_cast<long>(image.attachment));
				insert_image.bind(4, std::string_view(file));
				insert_image.bind(5, static_cast<long>(offset));
				insert_image.bind(6, static_cast<long>(size));
				insert_image.step();
			}
			// Advances only for operations that got a row, so operation IDs have no gaps.
			++op_id;
		}
		++cb_id;
	}

	uint64_t stored = 0;
	for (size_t i = 0; i < blobs.size(); ++i)
	{
		// Only the initial blob can be empty, when no image was copied at all; later ones are
		// filled as soon as they are added.
		if (blobs[i].empty())
			continue;
		// Counted before the bytes are moved into the report. Reused copies add nothing, so the
		// printed total is what was stored, not what was read back.
		stored += blobs[i].size();
		auto report = make_handle<gfx_binary_perf_report>(stl_printf("%i", static_cast<int>(i)), "blob",
			std::move(blobs[i]));
		container->add_report(report.get());
	}
	// Serialized once all rows are in, so the report holds the complete database.
	auto meta = make_handle<gfx_binary_perf_report>("meta", "sqlite", db->serialize());
	container->add_report(meta.get());
	printf("Captured %s of frame data\n", gfx_frame_capture_size_text(stored).c_str());
	return container;
}

gfx_object_handle<gfx_frame_capture> gfx_logical_device::create_frame_capture(gfx_frame_capture_desc desc)
{
	return make_handle<gfx_generic_frame_capture>(this, desc);
}
