/*
 * Loads a shader module's mapping file and shader archive and finds the mapping set for a given
 * specialization and render pass. The constructor checks and parses the mapping, which yields
 * descriptor set layouts, update templates and a table of mapping sets, then opens the archive
 * that read_file() serves shaders from. A lookup turns the specialization values into an index
 * into that table. Live modules are kept in a static list under a spin lock, so that all of them
 * can be reloaded. Files that cannot be used end the process with an alert.
 */
#include "core/gfx/gfx_shader_module.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_command.h"
#include "core/types/md5_utils.h"
#include "core/files/UTL_zip_archive.h"
#include "core/files/translate.h"
#include "core/files/ymap.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"
#include "core/types/alert.h"

// The lock is not recursive: a thread that takes it twice spins for good. Code run under it must
// not create, destroy or reload modules through the list.
gfx_shader_spin_lock gfx_shader_module::s_shader_lock;
std::vector<gfx_shader_module*> gfx_shader_module::s_all_shaders;

namespace {

constexpr uint32_t k_no_index = 0xFFFFFFFFu;

std::array<uint8_t, 16> digest_of(const unsigned char* data, size_t size)
{
	md5_digest d = md5sum(data, (unsigned long)size);
	std::array<uint8_t, 16> out;
	std::copy(d.begin(), d.end(), out.begin());
	return out;
}

// Callers rely on this not returning: read_file() has no return after it, and load_mapping() would
// otherwise go on to parse a rejected file. The log is flushed first because the alert points the
// user to it.
[[noreturn]] void fatal_file_alert(const std::string& what, const std::string& reason)
{
	skyvane_log_flush();
	MACIBM_alert(UTL_translate_string("Error loading the file:"), what, UTL_translate_string(reason),
		UTL_translate_string("See the Log.txt file for detailed error information."), 4);
	std::abort();  // mode 4 does not return
}

// Unlocks on every way out of the scope, including an exception thrown by a callback in
// for_each_module().
struct scoped_shader_lock
{
	scoped_shader_lock() { gfx_shader_module::s_shader_lock.lock(); }
	~scoped_shader_lock() { gfx_shader_module::s_shader_lock.unlock(); }
};

// Sizes used to turn an element number into a byte offset. Types 5 and 7 have the same size, as do
// 6 and 8, so turning a binding dynamic does not change the layout of the data.
uint32_t bytes_per_element(uint32_t type)
{
	switch (type)
	{
	case 1: case 2: case 3: case 4: case 5: case 7: return 8;
	case 6: case 8: return 32;
	default: GFX_ABORT("Unknown binding type %i", (int)type);
	}
}

} // namespace

// ---------------------------------------------------------------------------------------------

const uint8_t* gfx_file_reader::take(size_t n)
{
	// Compares with the bytes left instead of advancing the pointer first, so a huge n cannot form
	// a pointer past the buffer. On overrun the cursor stays where it was.
	if (size_t(m_end - m_cursor) < n)
		throw overrun();
	const uint8_t* p = m_cursor;
	m_cursor += n;
	return p;
}

uint8_t gfx_file_reader::read_u8() { return *take(1); }

uint16_t gfx_file_reader::read_u16()
{
	// Values are stored low byte first: 0x34 0x12 reads as 0x1234, whatever the alignment of the
	// cursor.
	const uint8_t* p = take(2);
	return uint16_t(p[0] | (p[1] << 8));
}

uint32_t gfx_file_reader::read_u32()
{
	const uint8_t* p = take(4);
	return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string gfx_file_reader::read_string()
{
	// One length byte and then the characters with no terminator, so a string holds at most 255 of
	// them and a length of 0 gives an empty string.
	uint8_t n = read_u8();
	const uint8_t* p = take(n);
	return std::string((const char*)p, n);
}

void gfx_file_reader::skip(size_t n) { take(n); }

std::vector<std::string> gfx_file_reader::read_string_table()
{
	uint16_t count = read_u16();
	std::vector<std::string> out;
	out.reserve(count);
	for (uint32_t i = 0; i < count; ++i)
		out.push_back(read_string());
	return out;
}

void gfx_shader_spin_lock::lock()
{
	uint32_t tries = 0;
	for (;;)
	{
		// Reset on every try, because a failed exchange writes the value it found into expected;
		// left at 1, the next exchange would succeed on a lock that is held. A spurious failure of
		// the weak form just costs another turn.
		uint32_t expected = 0;
		if (m_word.compare_exchange_weak(expected, 1, std::memory_order_acquire))
			return;
		__builtin_ia32_pause();
		if (++tries % 101 == 0)
			sched_yield();
	}
}

std::string gfx_digest_to_string(const std::array<uint8_t, 16>& digest)
{
	std::string out;
	char buf[4];
	for (uint8_t b : digest)
	{
		std::snprintf(buf, sizeof buf, "%x", b);
		out += buf;
	}
	return out;
}

// Specializations first, then the spec constants: values 1 and 0 with constant 3 give "[1 0],
// [3]".
std::string gfx_shader_specialization_info::to_string() const
{
	std::string out = "[";
	char buf[16];
	for (size_t i = 0; i < specializations.size(); ++i)
	{
		std::snprintf(buf, sizeof buf, "%s%d", i ? " " : "", (int)specializations[i]);
		out += buf;
	}
	out += "], [";
	for (size_t i = 0; i < spec_constants.size(); ++i)
	{
		std::snprintf(buf, sizeof buf, "%s%d", i ? " " : "", spec_constants[i]);
		out += buf;
	}
	return out + "]";
}

// ---------------------------------------------------------------------------------------------

gfx_shader_module::gfx_shader_module(gfx_logical_device* device, std::string_view name)
	: gfx_resource(device, name), m_module_name(name)
{
}

gfx_shader_module::gfx_shader_module(gfx_logical_device* device, const gfx_shader_module_desc& desc,
	std::string shader_directory, draw_failure_hook on_draw_failure)
	: gfx_shader_module(device, desc, std::move(shader_directory), std::move(on_draw_failure), nullptr)
{
}

// A non-null mapping takes the place of the file on disk but must pass the same digest check. It
// is read only during construction. The mapping is loaded before the archive, and a module joins
// the global list only once its mapping has been parsed.
gfx_shader_module::gfx_shader_module(gfx_logical_device* device, const gfx_shader_module_desc& desc,
	std::string shader_directory, draw_failure_hook on_draw_failure, const std::vector<uint8_t>* mapping)
	: gfx_resource(device, desc.name), m_descriptor(desc), m_on_draw_failure(std::move(on_draw_failure)),
	  m_module_name(desc.name), m_specializations(desc.specializations), m_shader_directory(std::move(shader_directory))
{
	// The command finds its module by name when it runs, so it stays harmless once the module is gone.
	std::string name = m_module_name;
	CLI_register_command("shader reload " + name,
		new CLI_callable_command_factory([name](CLI_output_pipe*, const std::vector<std::string>&) {
			gfx_shader_module::reload_module_by_name(name);
		}),
		"Reload shader " + name + " from disk");

	m_stat_name = "gfx/pipelines/" + name + "/num_pipelines";
	m_pipeline_count = std::make_unique<UTL_stat>(m_stat_name.c_str(), UTL_stat_type(0), 0.0f);

	for (auto& s : m_descriptor_sets)
		s = gfx_descriptor_set_introspection();

	std::string path = "RESOURCE:" + name + "_mapping.ysv";
	if (mapping)
		load_mapping(mapping->data(), mapping->data() + mapping->size(), path);
	else
	{
		// The view may close at the end of this block, since the parser copies strings and numbers
		// out of it.
		ymap_class view(path, 0, 0);
		if (!view.exists())
		{
			skyvane_log_write(LOG_ERROR, "GFX", "Couldn't find YSV file %s on disk\n", path.c_str());
			skyvane_log_write(LOG_ERROR, "GFX", "You can re-install the file using the Installer\n");
			fatal_file_alert(path, "Skyvane cannot run without this file!");
		}
		load_mapping(view.begin, view.end, path);
	}

	{
		scoped_shader_lock lock;
		s_all_shaders.push_back(this);
	}
	reload_ysa_archive();
}

gfx_shader_module::~gfx_shader_module()
{
	{
		// Waits for a reload or a walk over the list that is under way on another thread; once
		// unlisted, the module is not visited again.
		scoped_shader_lock lock;
		auto it = std::find(s_all_shaders.begin(), s_all_shaders.end(), this);
		if (it != s_all_shaders.end())
			s_all_shaders.erase(it);
	}
	m_archive.reset();
}

// Checks run from the outside in: the digest of the whole buffer, then the four-byte tag, then the
// contents. The digest comes first so that a file from another installation is reported as such
// and not as a parse error.
void gfx_shader_module::load_mapping(const uint8_t* begin, const uint8_t* end, const std::string& path)
{
	m_mapping_digest = digest_of(begin, size_t(end - begin));
	if (m_mapping_digest != m_descriptor.expected_mapping_digest)
	{
		skyvane_log_write(LOG_ERROR, "GFX", "Loaded mapping %s with hash: %s, but expected hash to be %s!\n",
			path.c_str(), gfx_digest_to_string(m_mapping_digest).c_str(),
			gfx_digest_to_string(m_descriptor.expected_mapping_digest).c_str());
		skyvane_log_write(LOG_ERROR, "GFX", "Make sure you have the shaders for your Skyvane version installed\n");
		skyvane_log_write(LOG_ERROR, "GFX", "You can repair your shaders using the Installer\n");
		fatal_file_alert(path, "Skyvane expected a different file on disk!");
	}
	skyvane_log_write(LOG_INFO, "GFX", "Loaded mapping %s with hash: %s\n", path.c_str(),
		gfx_digest_to_string(m_mapping_digest).c_str());
	skyvane_log_flush();

	size_t size = size_t(end - begin);
	if (size < 4 || std::memcmp(begin, "YSV6", 4) != 0)
	{
		skyvane_log_write(LOG_ERROR, "GFX", "Unsupported YSV version found: %s\n", path.c_str());
		fail_parse(path);
	}
	gfx_file_reader reader(begin + 4, end);
	bool ok = true;
	try
	{
		parse_ysv5_file(reader);
		// Bytes left over after the last record count as damage too, as they mean that the reader
		// and the file disagree about the format.
		ok = reader.at_end();
	}
	catch (const gfx_file_reader::overrun&)
	{
		ok = false;
	}
	catch (const std::out_of_range&)
	{
		ok = false;
	}
	if (!ok)
	{
		// Short, overlong or naming something that is not there: never used half-read.
		skyvane_log_write(LOG_ERROR, "GFX", "Damaged YSV file: %s\n", path.c_str());
		fail_parse(path);
	}
}

// Does not return, as it ends in fatal_file_alert(); load_mapping() depends on that after a bad
// tag.
void gfx_shader_module::fail_parse(const std::string& path) const
{
	skyvane_log_write(LOG_ERROR, "GFX", "Make sure you have the shaders for your Skyvane version installed\n");
	skyvane_log_write(LOG_ERROR, "GFX", "You can repair your shaders using the Installer\n");
	fatal_file_alert(path, "Skyvane failed to parse the file!");
}

// Reads the fields in file order, which is also the order of dependence: binding names index the
// string table, layouts need the kinds and members of the descriptor sets, and mapping sets refer
// to layouts and templates by index. Moving a read shifts every field after it.
void gfx_shader_module::parse_ysv5_file(gfx_file_reader& reader)
{
	m_string_table = reader.read_string_table();
	uint32_t set_count = reader.read_u32();
	uint32_t variant_count = reader.read_u32();

	m_stage_flags = reader.read_u8();
	// Bit 1 is tested first, so a file with both bits 1 and 4 set gets pipeline type 0. The type
	// decides whether sets carry vertex layouts and whether the fat and variant choices take part
	// in the index.
	if (m_stage_flags & 1)
		m_pipeline_type = 0;
	else if (m_stage_flags & 4)
		m_pipeline_type = 1;
	else
		GFX_ABORT("Invalid shader stage!");

	m_entry_point = reader.read_string();

	m_num_descriptor_sets = reader.read_u8();
	// The loop below indexes m_descriptor_sets with this count, which comes straight from the
	// file.
	GFX_ASSERT(m_num_descriptor_sets <= k_gfx_max_descriptor_sets);
	for (uint32_t i = 0; i < m_num_descriptor_sets; ++i)
	{
		gfx_descriptor_set_introspection& set = m_descriptor_sets[i];
		set.kind = reader.read_u8();
		uint8_t members = reader.read_u8();
		set.members.clear();
		for (uint32_t m = 0; m < members; ++m)
		{
			gfx_descriptor_set_member_introspection member;
			member.type = reader.read_u8();
			member.count = reader.read_u8();
			set.members.push_back(member);
		}
		// If several sets have kind 3, or kind 1, the last one is remembered.
		if (set.kind == 3)
			m_kind3_set = int32_t(i);
		if (set.kind == 1)
			m_kind1_set = int32_t(i);
	}

	uint32_t layout_count = reader.read_u32();
	std::vector<gfx_descriptor_set_layout_desc> layouts;
	for (uint32_t i = 0; i < layout_count; ++i)
	{
		layouts.push_back(parse_descriptor_set_layout(reader));
		for (const gfx_binding_desc& b : layouts.back().bindings)
			m_max_binding_slot = std::max(m_max_binding_slot, b.slot);
	}

	uint16_t template_count = reader.read_u16();
	std::vector<gfx_descriptor_set_update_template_desc> templates(template_count);
	for (auto& t : templates)
	{
		t.flag = 1;
		t.set = reader.read_u8();
		uint8_t entries = reader.read_u8();
		for (uint32_t e = 0; e < entries; ++e)
		{
			gfx_descriptor_set_object_template_desc entry;
			entry.slot = reader.read_u8();
			entry.type = reader.read_u8();
			// Entries of these types carry two or three further bytes that are not kept; they must
			// still be consumed or the next entry would start in the wrong place.
			if (entry.type == 1 || entry.type == 3)
				reader.skip(2);
			else if (entry.type == 4)
				reader.skip(3);
			t.entries.push_back(entry);
		}
	}

	// m_layouts keeps file order because the mapping sets below name their layout by its position.
	for (const auto& l : layouts)
		m_layouts.push_back(m_device->create_descriptor_set_layout(this, l));

	// Records naming the same layout and template share one template object.
	std::map<std::pair<uint32_t, uint32_t>, gfx_object_handle<gfx_descriptor_set_update_template>> made;

	m_mapping_sets.clear();
	// The reservation is capped at 65536 because set_count is an unchecked 32-bit number: a
	// damaged count then runs into an overrun while reading and does not ask for gigabytes up
	// front. Larger tables still load, as the vector grows.
	m_mapping_sets.reserve(std::min<uint32_t>(set_count, 1u << 16));
	for (uint32_t k = 0; k < set_count; ++k)
	{
		gfx_shader_mapping_set set;
		set.index = k;
		// An absent set is a single zero byte, but it still gets an entry, so that position k in
		// the table stays equal to the index computed for a specialization.
		set.present = reader.read_u8() != 0;
		if (set.present)
		{
			uint32_t layout = reader.read_u32();
			if (layout >= m_layouts.size())
				throw std::out_of_range("layout index");
			set.layout.layout = m_layouts[layout];
			for (int slot = 0; slot < 4; ++slot)
			{
				// 0xFFFF marks a slot without a template; its handle stays empty.
				uint16_t t = reader.read_u16();
				if (t == 0xFFFF)
					continue;
				if (t >= templates.size())
					throw std::out_of_range("template index");
				auto& obj = made[{layout, t}];
				if (!obj)
					obj = m_device->create_descriptor_set_update_template(m_layouts[layout].get(), templates[t]);
				set.layout.templates[slot] = obj;
			}

			std::vector<attribute_record> attributes;
			if (m_stage_flags & 1)
			{
				// Four bytes per attribute: string table index, a skipped byte, component count
				// and location. The name is checked here, before parse_vertex_format() looks it up
				// for each variant.
				uint8_t n = reader.read_u8();
				for (uint32_t a = 0; a < n; ++a)
				{
					attribute_record r;
					r.name = reader.read_u8();
					reader.skip(1);
					r.components = reader.read_u8();
					r.location = reader.read_u8();
					if (r.name >= m_string_table.size())
						throw std::out_of_range("attribute name");
					attributes.push_back(r);
				}
			}

			// One record follows for each stage bit set: flags 3 means two records per variant, a
			// vertex and a fragment one, and flags 4 means a single compute record.
			int stage_records = __builtin_popcount(m_stage_flags & 7);
			if (stage_records == 0)
				stage_records = 1;
			for (uint32_t v = 0; v < variant_count; ++v)
			{
				gfx_shader_mapping mapping;
				// The variant number doubles as a bit set of immediate groups: variant 2 leaves
				// the attributes of group 1 out of the vertex layout, and variant 0 leaves out
				// none on that account.
				if (m_pipeline_type == 0)
					mapping.vertex_layout = parse_vertex_format(attributes, get_immediate_flags(v), m_string_table);
				for (int r = 0; r < stage_records; ++r)
				{
					uint8_t stage = reader.read_u8();
					uint32_t index = reader.read_u32();
					switch (stage)
					{
					case 1: mapping.vertex_or_compute_index = index; break;
					case 2: mapping.fragment_index_or_workgroup_x = index; break;
					case 4:
						// A compute record is longer than the others: three workgroup sizes follow
						// the index, the first of them sharing its field with the fragment index.
						mapping.vertex_or_compute_index = index;
						mapping.fragment_index_or_workgroup_x = reader.read_u32();
						mapping.workgroup_y = reader.read_u32();
						mapping.workgroup_z = reader.read_u32();
						break;
					default: GFX_ABORT("Invalid shader stage!");
					}
				}
				set.mappings.push_back(mapping);
			}
		}
		m_mapping_sets.push_back(std::move(set));
	}
}

// A file that is not there is fatal at once, while one that cannot be opened as an archive is
// fatal only when a shader is read from it. The digest is recorded and logged, not compared with
// an expected one, so an archive rebuilt on disk can be picked up by a reload.
void gfx_shader_module::reload_ysa_archive()
{
	m_archive.reset();
	std::string path = get_ysa_path();
	ymap_class view(path, 0, 0);
	if (!view.exists())
	{
		skyvane_log_write(LOG_ERROR, "GFX", "Could not load shader archive %s\n", path.c_str());
		fatal_file_alert(m_module_name + ".ysa", "Skyvane cannot run without this file!");
	}
	m_archive_digest = digest_of(view.begin, size_t(view.end - view.begin));
	try
	{
		m_archive = std::make_unique<UTL_zip_archive_ymap>(&view);
	}
	catch (int)
	{
		// A damaged archive behaves like an empty one: reading any shader from it reports the member.
		m_archive.reset();
	}
	skyvane_log_write(LOG_INFO, "GFX", "Loaded archive %s with hash: %s\n",
		(m_shader_directory + m_module_name + ".ysa").c_str(), gfx_digest_to_string(m_archive_digest).c_str());
	skyvane_log_flush();
}

// Only the archive is replaced; the mapping is not read again, so the new archive has to fit the
// indices and layouts already loaded.
void gfx_shader_module::recreate_shaders() { reload_ysa_archive(); }

void gfx_shader_module::reload_shaders()
{
	// Held for the whole loop, so recreate_shaders() must not take the lock itself.
	scoped_shader_lock lock;
	for (gfx_shader_module* m : s_all_shaders)
		m->recreate_shaders();
}

// The callback runs with the list locked and must not create or destroy a module or call
// reload_shaders(), since each of these takes the same lock.
void gfx_shader_module::for_each_module(const std::function<void(gfx_shader_module*)>& fn)
{
	scoped_shader_lock lock;
	for (gfx_shader_module* m : s_all_shaders)
		fn(m);
}

// Success is judged by the buffer and not by the size. The buffer is passed on to the caller
// through out and is not freed here; without one the call does not return.
unsigned long gfx_shader_module::read_file(const std::string& member, unsigned char** out)
{
	unsigned long size = 0;
	if (m_archive)
	{
		unsigned char* buffer = nullptr;
		if (m_archive->file_exists(member, nullptr))
			size = m_archive->read_file_into_buffer(member, &buffer);
		if (buffer)
		{
			*out = buffer;
			return size;
		}
	}
	skyvane_log_write(LOG_ERROR, "GFX", "Couldn't find shader file %s in shader archive\n", member.c_str());
	skyvane_log_write(LOG_ERROR, "GFX", "You can re-install the shader archive using the Installer\n");
	fatal_file_alert(member, "Skyvane cannot run without this file!");
}

// ---------------------------------------------------------------------------------------------
// Reflection

gfx_descriptor_set_layout_desc gfx_shader_module::parse_descriptor_set_layout(gfx_file_reader& reader)
{
	gfx_descriptor_set_layout_desc desc;
	// These counts cover the whole layout, across all of its sets, and not one set at a time.
	uint32_t dyn_uniform = 0, dyn_storage = 0, dyn_total = 0;
	const gfx_device_capabilities* caps = m_device;

	uint8_t count = reader.read_u8();
	for (uint32_t i = 0; i < count; ++i)
	{
		gfx_binding_desc b;
		b.set = reader.read_u8();
		b.slot = reader.read_u8();
		b.bind_point = reader.read_u8();
		b.type = reader.read_u8();
		uint16_t name = reader.read_u16();
		b.first_element = reader.read_u8();
		b.element_count = reader.read_u8();
		b.stage_mask = reader.read_u8();
		b.name = m_string_table.at(name);
		// Must come before the set number is used to index m_descriptor_sets and element_count
		// below. The exception makes load_mapping() report a damaged file, as does a bad name
		// index in at() above.
		if (b.set >= k_gfx_max_descriptor_sets)
			throw std::out_of_range("set index");
		if (b.type >= 5 && b.type <= 8 && !(b.bind_point < k_gfx_max_descriptor_set_buffer_metal_bind_point))
			__gfx_assert_handler("binding_desc.metal_bind_point < k_gfx_max_descriptor_set_buffer_metal_bind_point",
				__FILE__, __LINE__);

		uint32_t kind = m_descriptor_sets[b.set].kind;
		bool push_set = int32_t(b.set) == m_kind1_set && caps->m_push_descriptors;
		// Buffer types 5 and 6 become their dynamic forms 7 and 8 while the device limit for the
		// type and a total of 32 allow it. Bindings are served in file order: with a uniform limit
		// of 8, a ninth type 5 binding keeps its type. Push descriptor sets and sets of kind 5 are
		// left as they are.
		if ((b.type == 5 || b.type == 6) && !push_set && kind != 5)
		{
			bool uniform = b.type == 5;
			uint32_t& counter = uniform ? dyn_uniform : dyn_storage;
			uint32_t limit = uniform ? caps->m_max_dynamic_uniform_buffers : caps->m_max_dynamic_storage_buffers;
			if (counter < limit && dyn_total <= 31)
			{
				b.type = uniform ? 7 : 8;
				++counter;
				++dyn_total;
			}
		}

		// Elements of this set are 8 bytes apart whatever their type, so element 3 lies at byte
		// 24.
		if (int32_t(b.set) == m_kind1_set)
			b.data_offset = int32_t(8 * b.first_element);
		else
		{
			// Walk the members up to the one whose counts add up to the first element exactly, or
			// to the last member.
			uint32_t offset = 0, elements = 0;
			// With two elements of type 1 followed by one of type 6, first element 2 gives offset
			// 16 and first element 3 gives 16 + 32 = 48. First element 0 needs no walk and stays
			// at 0.
			if (b.first_element > 0)
				for (const auto& m : m_descriptor_sets[b.set].members)
				{
					offset = (offset + 7) & ~7u;
					offset += bytes_per_element(m.type) * m.count;
					elements += m.count;
					if (elements == b.first_element)
						break;
				}
			b.data_offset = int32_t(offset);
		}

		b.dynamic_index = -1;
		// Ends up as one past the highest element used in the set: a binding of 3 elements
		// starting at 2 raises it to at least 5.
		desc.element_count[b.set] = std::max(desc.element_count[b.set], b.first_element + b.element_count);
		desc.bindings.push_back(std::move(b));
	}

	std::stable_sort(desc.bindings.begin(), desc.bindings.end(), [](const gfx_binding_desc& x, const gfx_binding_desc& y) {
		return x.set != y.set ? x.set < y.set : x.slot < y.slot;
	});
	// Numbered only after sorting, so the dynamic bindings of a set count up from 0 in slot order.
	// Slots 1, 4 and 6 with types 7, 5 and 8 get 0, -1 and 1.
	for (gfx_binding_desc& b : desc.bindings)
		if (b.type == 7 || b.type == 8)
			b.dynamic_index = int32_t(desc.dynamic_binding_count[b.set]++);
	return desc;
}

std::vector<bool> gfx_shader_module::get_immediate_flags(uint32_t bits) const
{
	std::vector<bool> out;
	// Shifting a 32-bit value by 32 or more is undefined, so groups from 32 on are reported as not
	// immediate. With three groups, bits 2 gives false, true, false.
	for (size_t j = 0; j < m_descriptor.immediate_groups.size(); ++j)
		out.push_back(j < 32 && ((bits >> j) & 1));
	return out;
}

// Packs the component counts into four bits per attribute, at the position given by its gfx_attr
// number; attributes that are ignored, immediate or absent stay 0. If a name occurs twice, the
// later count replaces the earlier one. A name outside the known five throws.
gfx_vertex_layout gfx_shader_module::parse_vertex_format(const std::vector<attribute_record>& attributes,
	const std::vector<bool>& immediate, const std::vector<std::string>& strings) const
{
	uint32_t value = 0;
	for (const attribute_record& a : attributes)
	{
		const std::string& name = strings.at(a.name);
		auto listed = [&](const std::vector<std::string>& names) {
			return std::find(names.begin(), names.end(), name) != names.end();
		};
		if (listed(m_descriptor.ignored_attributes))
			continue;
		bool skip = false;
		for (size_t j = 0; j < immediate.size() && j < m_descriptor.immediate_groups.size(); ++j)
			if (immediate[j] && listed(m_descriptor.immediate_groups[j].attributes))
				skip = true;
		if (skip)
			continue;

		unsigned attr;
		if (name == "a_vertex")
			attr = gfx_attr_v;
		else if (name == "a_normal")
			attr = gfx_attr_n;
		else if (name == "a_color")
			attr = gfx_attr_c;
		else if (name == "a_texcoord0")
			attr = gfx_attr_t0;
		else if (name == "a_texcoord1")
			attr = gfx_attr_t1;
		else
			throw std::invalid_argument("Unknown attribute name " + name);
		value = (value & ~(0xFu << (4 * attr))) | (uint32_t(a.components & 0xF) << (4 * attr));
	}
	return gfx_vertex_layout(value);
}

// Mixed-radix number whose digits must follow the order in which the mapping sets were written.
// For pipeline type 0, fat adds 1, variant adds 2 and the specializations start at 4: fat, no
// variant and values 1 and 2 with value counts 3 and 4 give 1 + 4 * 1 + 12 * 2 = 29. Other
// pipelines start at 1, giving 1 + 3 * 2 = 7. Each value must be below its value count, or the
// result names another combination.
uint32_t gfx_shader_module::calculate_index_for_specialization(const gfx_shader_specialization_info& info,
	bool fat) const
{
	uint32_t index = 0, multiplier = 1;
	if (m_pipeline_type == 0)
	{
		index = (fat ? 1 : 0) + 2 * (info.variant ? 1 : 0);
		multiplier = 4;
	}
	for (size_t i = 0; i < m_specializations.size() && i < info.specializations.size(); ++i)
	{
		index += multiplier * info.specializations[i];
		multiplier *= m_specializations[i].value_count;
	}
	return index;
}

const gfx_shader_module::gfx_shader_mapping_set& gfx_shader_module::get_mapping_for_shader_for_build(
	const gfx_shader_specialization_info& info, bool fat) const
{
	// calculate_index_for_specialization() stops at the shorter of the two lists, so a wrong
	// length would yield a plausible but wrong index; it is caught here first.
	if (m_specializations.size() != info.specializations.size())
	{
		skyvane_log_write(LOG_ERROR, "GFX", "Shader module %s has wrong-sized specialization list\n",
			m_module_name.c_str());
		GFX_ASSERT_MSG(m_specializations.size() == info.specializations.size(),
			"Passed specializations must match in size to compile time specializations");
	}
	uint32_t index = calculate_index_for_specialization(info, fat);
	// Being in range does not mean that the set is present; an absent one has no mappings and is
	// caught in get_shader_set().
	if (index < m_mapping_sets.size())
		return m_mapping_sets[index];

	skyvane_log_write(LOG_ERROR, "GFX", "Shader index %u is out of range (%zu)!\n", index, m_mapping_sets.size());
	log_specialization(info, fat);
	skyvane_log_flush();
	MACIBM_alert(UTL_translate_string("Failed to find instance of shader: ") + m_module_name,
		UTL_translate_string("See the Log.txt file for detailed error information."), "",
		UTL_translate_string("Please report this to Orrinth."), 5);
	std::abort();
}

// Without a pass, the one of the current command buffer decides; if there is none either, the fat
// form is chosen.
bool gfx_shader_module::wants_multi_array_for_rp(gfx_render_pass* render_pass) const
{
	if (!render_pass)
	{
		gfx_command_buffer* cb = gfx_descriptor_set_streaming::get_command_buffer();
		render_pass = cb ? cb->get_render_pass() : nullptr;
		if (!render_pass)
			return true;
	}
	return render_pass->needs_fat_transform_ubo();
}

const gfx_shader_module::gfx_shader_mapping_set& gfx_shader_module::get_mapping_for_shader_for_render(
	const gfx_shader_specialization_info& info, gfx_render_pass* render_pass) const
{
	// Pipeline type 1 has no fat form, and its index ignores the flag.
	bool fat = m_pipeline_type == 1 ? false : wants_multi_array_for_rp(render_pass);
	return get_mapping_for_shader_for_build(info, fat);
}

// The reference points into m_mapping_sets and is valid only while the module lives.
const gfx_descriptor_set_pipeline_layout_desc& gfx_shader_module::get_pipeline_layout(
	const gfx_shader_specialization_info& info, gfx_render_pass* render_pass) const
{
	return get_mapping_for_shader_for_render(info, render_pass).layout;
}

const gfx_shader_module::gfx_shader_mapping& gfx_shader_module::get_shader_set(const gfx_shader_mapping_set& mapping,
	const gfx_shader_specialization_info& info) const
{
	// The test for an empty list must come first, since the second test reads element 0.
	if (mapping.mappings.empty() || mapping.mappings[0].vertex_or_compute_index == (4294967295U))
		__gfx_assert_handler("set->graphics_primitive.vertex_index != (4294967295U)", __FILE__, __LINE__, "%s",
			"Requested ID for an invalid shader!");
	return mapping.mappings[0];
}

void gfx_shader_module::log_specialization(const gfx_shader_specialization_info& info, bool fat) const
{
	// The loops below run over the module's own lists and index the caller's with the same
	// position, so the sizes have to agree.
	GFX_ASSERT(info.specializations.size() == m_specializations.size());
	GFX_ASSERT(info.spec_constants.size() == m_descriptor.spec_constants.size());
	skyvane_log_write(LOG_ERROR, "GFX", "Shader %s specialization:\n", m_module_name.c_str());
	if (!m_specializations.empty())
	{
		skyvane_log_write(LOG_ERROR, "GFX", "\tSpecializations:\n");
		for (size_t i = 0; i < m_specializations.size(); ++i)
			skyvane_log_write(LOG_ERROR, "GFX", "\t\t%s: %i (%u)\n", m_specializations[i].name.c_str(),
				(int)info.specializations[i], m_specializations[i].value_count);
	}
	if (!m_descriptor.spec_constants.empty())
	{
		skyvane_log_write(LOG_ERROR, "GFX", "\tSpec constants:\n");
		for (size_t i = 0; i < m_descriptor.spec_constants.size(); ++i)
			skyvane_log_write(LOG_ERROR, "GFX", "\t\t%s: %i\n", m_descriptor.spec_constants[i].name.c_str(),
				info.spec_constants[i]);
	}
	skyvane_log_write(LOG_ERROR, "GFX", "\tShader index: %u\n", calculate_index_for_specialization(info, fat));
}

// Widens the stage masks in a with those of the matching bindings in b: masks 1 and 2 become 3.
// Bindings of b without a partner of the same set, slot and element count are not added.
void merge_descriptor_set_stages(gfx_descriptor_set_layout_desc& a, const gfx_descriptor_set_layout_desc& b)
{
	for (const gfx_binding_desc& y : b.bindings)
		for (gfx_binding_desc& x : a.bindings)
			if (x.set == y.set && x.slot == y.slot && x.element_count == y.element_count)
			{
				x.stage_mask |= y.stage_mask;
				break;
			}
}

// True when each binding of b is also in a and a has no dynamic binding that b lacks. Strict also
// demands equal stage masks and names for the first part.
bool gfx_shader_module::descriptor_set_is_superset(const gfx_descriptor_set_layout_desc& a,
	const gfx_descriptor_set_layout_desc& b, bool strict)
{
	if (a.bindings.size() < b.bindings.size())
		return false;
	auto same = [](const gfx_binding_desc& x, const gfx_binding_desc& y) {
		return x.set == y.set && x.slot == y.slot && x.type == y.type && x.element_count == y.element_count;
	};
	for (const gfx_binding_desc& y : b.bindings)
	{
		bool found = false;
		for (const gfx_binding_desc& x : a.bindings)
			if (same(x, y) && (!strict || (x.stage_mask == y.stage_mask && x.name == y.name)))
				found = true;
		if (!found)
			return false;
	}
	// Extra ordinary bindings in a do no harm, but an extra dynamic one would shift the
	// dynamic_index of those after it in the set, so the two layouts would number their dynamic
	// buffers differently.
	for (const gfx_binding_desc& x : a.bindings)
	{
		if (x.type != 7 && x.type != 8)
			continue;
		bool found = false;
		for (const gfx_binding_desc& y : b.bindings)
			if (same(x, y))
				found = true;
		if (!found)
			return false;
	}
	return true;
}

// Flushes the log before the alert that refers to it; the abort ends the process even if the alert
// returns.
void gfx_shader_module::die_with_missing_shader() const
{
	skyvane_log_flush();
	MACIBM_alert(UTL_translate_string("Error loading a shader file for shader: ") + m_module_name,
		UTL_translate_string("Skyvane cannot run without this file!"),
		UTL_translate_string("Please report this to Orrinth"),
		UTL_translate_string("See the Log.txt file for detailed error information."), 5);
	std::abort();
}

// The same ending for shaders with art controls, with a message that points to plugins as the
// likely cause.
void gfx_shader_module::die_with_missing_shader_with_art_controls() const
{
	skyvane_log_flush();
	MACIBM_alert(UTL_translate_string("Error loading a shader file for shader: ") + m_module_name,
		UTL_translate_string("This is most likely caused by a plugin modifying art controls"),
		UTL_translate_string("Please try running without plugins and see if the problem persists"),
		UTL_translate_string("See the Log.txt file for detailed error information."), 5);
	std::abort();
}
