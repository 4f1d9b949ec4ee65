/*
 * Checks shader modules from loading to reuse: mapping files and their fatal failures, reflection
 * of bindings into layouts, the choice of a mapping set, pipeline requests, the cache folders and
 * the console commands. writer and compute_module produce mapping bytes by hand, desc_for gives
 * them a matching digest, and fake_shader_module loads them together with an archive. Fatal paths
 * run in death-test child processes, so the parent's state survives. Reflection reads the device
 * limits while a module is constructed, so tests set them first. Statistics and commands reach
 * across modules, which is why modules are kept local to a test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_parser.h"
#include "core/types/md5_utils.h"
#include "core/files/UTL_resource.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/types/UTL_stat.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"
#include "kit/temp_dir.h"
#include "shaders/gfx_fixture_digest.h"
#include "shaders/in_place_blur_digest.h"

namespace {

using skv_test::fake_shader_module;
typedef std::vector<uint8_t> bytes;

// Little-endian writer for hand-made mapping files.
struct writer
{
	bytes b;
	// Keeps the low 8 bits of v and returns the writer, so fields can be chained in file order.
	// u16 and u32 are built from this and send the low byte first: u16(0x0130) writes 0x30, then
	// 0x01.
	writer& u8(unsigned v)
	{
		b.push_back(uint8_t(v));
		return *this;
	}
	writer& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
	writer& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
	// One length byte followed by the characters without a terminator, so s may be at most 255
	// bytes long. raw writes no length at all and serves for the magic at the start.
	writer& str(const std::string& s)
	{
		u8(unsigned(s.size()));
		b.insert(b.end(), s.begin(), s.end());
		return *this;
	}
	writer& raw(const char* s)
	{
		b.insert(b.end(), s, s + std::strlen(s));
		return *this;
	}
};

// The in-place blur mapping file, field by field; every binding record takes 9 bytes.
bytes in_place_blur_bytes()
{
	writer w;
	w.raw("YSV6").u16(2).str("img_image").str("u_in_place_data");
	w.u32(2).u32(1).u8(4).str("main");
	w.u8(1).u8(4).u8(2).u8(4).u8(1).u8(5).u8(1);  // one set of kind 4: (storage image, 1), (uniform buffer, 1)
	w.u32(1).u8(2);
	w.u8(0).u8(0).u8(0).u8(4).u16(0).u8(0).u8(1).u8(4);
	w.u8(0).u8(1).u8(1).u8(5).u16(1).u8(1).u8(1).u8(4);
	w.u16(1).u8(0).u8(2).u8(0).u8(4).u8(0).u8(0).u8(0).u8(1).u8(5);
	// One 30-byte record per DIRECTION value: present flag, 32-bit layout index, four 16-bit
	// template indices where 0xFFFF means none, one more byte, then the shader index and the
	// workgroup size 16 x 1 x 1.
	for (uint32_t shader = 0; shader < 2; ++shader)
		w.u8(1).u32(0).u16(0).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u8(4).u32(shader).u32(16).u32(1).u32(1);
	return w.b;
}

// A missing resource gives an empty vector, so a comparison fails in the test instead of reading
// through null.
bytes resource_bytes(const std::string& name)
{
	int len = 0;
	const char* p = UTL_resource_get_memory(name, len);
	return p ? bytes(p, p + len) : bytes();
}

std::array<uint8_t, 16> digest(const bytes& b)
{
	md5_digest d = md5sum(b.data(), (unsigned long)b.size());
	std::array<uint8_t, 16> out;
	std::copy(d.begin(), d.end(), out.begin());
	return out;
}

gfx_shader_module_desc in_place_blur_desc()
{
	gfx_shader_module_desc d;
	d.name = "in_place_blur";
	d.expected_mapping_digest = k_in_place_blur_mapping_digest;
	d.stages = {4};
	d.specializations = {{"DIRECTION", 2}};
	return d;
}

// Two stages, two LIGHTS values and one immediate group. The loaded module has 8 mapping sets: 2
// for LIGHTS, times 2 for the variant flag, times 2 for skinny or fat transforms. The immediate
// group adds no sets; it adds a second mapping inside a set.
gfx_shader_module_desc fixture_desc()
{
	gfx_shader_module_desc d;
	d.name = "gfx_fixture";
	d.expected_mapping_digest = k_gfx_fixture_mapping_digest;
	d.stages = {1, 2};
	d.specializations = {{"LIGHTS", 2}};
	d.immediate_groups = {{"flat", {"a_color"}}};
	return d;
}

// A compute module with one set of the given kind and members and one layout of the given
// binding records (set, slot, type, first element), all for one mapping set.
struct binding_record
{
	unsigned set, slot, type, first;
};
bytes compute_module(const std::vector<std::pair<unsigned, std::vector<std::pair<unsigned, unsigned>>>>& sets,
	const std::vector<binding_record>& bindings)
{
	writer w;
	w.raw("YSV6").u16(1).str("b").u32(1).u32(1).u8(4).str("main");
	w.u8(unsigned(sets.size()));
	for (const auto& s : sets)
	{
		w.u8(s.first).u8(unsigned(s.second.size()));
		for (auto m : s.second)
			w.u8(m.first).u8(m.second);
	}
	w.u32(1).u8(unsigned(bindings.size()));
	// The buffer bind point is slot % 32, which keeps it below the limit of 32 that reflection
	// asserts, even for 40 slots: slot 39 gets 7. The records share string 0, one element and
	// stage 4.
	for (const binding_record& r : bindings)
		w.u8(r.set).u8(r.slot).u8(r.slot % 32).u8(r.type).u16(0).u8(r.first).u8(1).u8(4);
	// No templates are written, so the single mapping set refers to layout 0 and gives 0xFFFF for
	// each of its four templates.
	w.u16(0).u8(1).u32(0).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u8(4).u32(0).u32(1).u32(1).u32(1);
	return w.b;
}

gfx_shader_module_desc desc_for(const std::string& name, const bytes& mapping)
{
	gfx_shader_module_desc d;
	d.name = name;
	// Taking the digest from the same bytes lets deliberately damaged files pass the digest check
	// and reach the parser.
	d.expected_mapping_digest = digest(mapping);
	return d;
}

struct shader_fixture : testing::Test
{
	skv_test::fake_device device;
	// Archives of hand-made modules; their shaders are never read.
	skv_test::temp_dir archives;
	// Initialised from archives, so it must stay declared after it. The trailing slash is needed
	// because the archive name is appended directly to the directory.
	std::string archive_dir = archives.path() + "/";

	// The name has to match the "reflect" that tests pass to desc_for, since the archive is looked
	// up as the module name plus .ysa.
	shader_fixture() { archives.write("reflect.ysa", "no shaders"); }
};

// ------------------------------------------------------------------------------------------------
// Mapping files and loading

typedef shader_fixture GfxShaderMapping;

TEST_F(GfxShaderMapping, InPlaceBlurFileIsTheListedBytes)
{
	bytes expected = in_place_blur_bytes();
	// 87 bytes of header, strings, sets, layouts and templates, then two mapping sets of 30 bytes
	// each: 87 + 60 = 147.
	ASSERT_EQ(expected.size(), 147u);
	EXPECT_EQ(resource_bytes("in_place_blur_mapping.ysv"), expected);
}

TEST_F(GfxShaderMapping, InPlaceBlurLoadsAsListed)
{
	fake_shader_module m(&device, in_place_blur_desc());
	EXPECT_EQ(m.m_string_table, (std::vector<std::string>{"img_image", "u_in_place_data"}));
	EXPECT_EQ(m.m_stage_flags, 4);
	EXPECT_EQ(m.m_pipeline_type, 1u);
	EXPECT_EQ(m.m_entry_point, "main");
	ASSERT_EQ(m.m_num_descriptor_sets, 1u);
	EXPECT_EQ(m.m_descriptor_sets[0].kind, 4u);
	ASSERT_EQ(m.m_descriptor_sets[0].members.size(), 2u);
	EXPECT_EQ(m.m_descriptor_sets[0].members[1].type, 5u);
	EXPECT_EQ(m.m_kind1_set, -1);
	EXPECT_EQ(m.m_kind3_set, -1);

	ASSERT_EQ(m.m_layouts.size(), 1u);
	const auto& b = m.m_layouts[0]->get_desc().bindings;
	ASSERT_EQ(b.size(), 2u);
	EXPECT_EQ(b[0].name, "img_image");
	EXPECT_EQ(b[0].type, 4);
	EXPECT_EQ(b[0].data_offset, 0);
	EXPECT_EQ(b[1].name, "u_in_place_data");
	EXPECT_EQ(b[1].type, 5);  // the fake device allows no dynamic buffers
	EXPECT_EQ(b[1].bind_point, 1u);
	EXPECT_EQ(b[1].first_element, 1u);
	// Its first element is 1, so the storage image before it counts towards the offset, and that
	// takes 8 bytes.
	EXPECT_EQ(b[1].data_offset, 8);
	EXPECT_EQ(b[1].stage_mask, 4);

	ASSERT_EQ(m.m_mapping_sets.size(), 2u);
	for (uint32_t k = 0; k < 2; ++k)
	{
		const auto& set = m.m_mapping_sets[k];
		EXPECT_EQ(set.index, k);
		EXPECT_TRUE(set.present);
		EXPECT_EQ(set.layout.layout.get(), m.m_layouts[0].get());
		EXPECT_FALSE(set.layout.templates[1]);
		ASSERT_EQ(set.mappings.size(), 1u);
		EXPECT_EQ(set.mappings[0].vertex_or_compute_index, k);
		// Graphics mappings use this same field for the fragment shader's index; for compute it
		// holds the first workgroup dimension.
		EXPECT_EQ(set.mappings[0].fragment_index_or_workgroup_x, 16u);
		EXPECT_EQ(set.mappings[0].workgroup_y, 1u);
		EXPECT_EQ(set.mappings[0].workgroup_z, 1u);
	}
	// Both records name layout 0 and template 0: one object.
	ASSERT_TRUE(m.m_mapping_sets[0].layout.templates[0]);
	EXPECT_EQ(m.m_mapping_sets[0].layout.templates[0].get(), m.m_mapping_sets[1].layout.templates[0].get());
	EXPECT_EQ(m.m_mapping_sets[0].layout.templates[0]->m_entries.size(), 2u);

	// The archive holds both kernels as SPIR-V.
	EXPECT_EQ(m.m_archive_digest, digest(resource_bytes("in_place_blur.ysa")));
	for (const char* member : {"in_place_blur_0.spv", "in_place_blur_1.spv"})
	{
		// read_file returns the size and hands over a buffer that the caller releases with free.
		// The size check comes before the copy so that four bytes are sure to exist, and
		// 0x07230203 is the SPIR-V magic number.
		unsigned char* spv = nullptr;
		unsigned long n = m.read_file(member, &spv);
		ASSERT_GE(n, 4u);
		uint32_t magic;
		std::memcpy(&magic, spv, 4);
		EXPECT_EQ(magic, 0x07230203u);
		std::free(spv);
	}
}

TEST_F(GfxShaderMapping, GraphicsFixtureLoads)
{
	// Must be set before the module is built, because reflection turns uniform buffers (type 5)
	// into dynamic ones (type 7) during construction.
	device.m_max_dynamic_uniform_buffers = 64;
	fake_shader_module m(&device, fixture_desc());
	EXPECT_EQ(m.m_pipeline_type, 0u);
	// With more than 256 strings a name index needs its second byte: u_material is at 304 =
	// 0x0130, and the low byte alone would give 48.
	ASSERT_EQ(m.m_string_table.size(), 307u);
	EXPECT_EQ(m.get_string_table_entry(304), "u_material");
	EXPECT_THROW(m.get_string_table_entry(m.m_string_table.size()), std::out_of_range);
	EXPECT_EQ(m.m_kind1_set, 0);
	EXPECT_EQ(m.m_kind3_set, 1);
	EXPECT_EQ(m.m_max_binding_slot, 2u);

	const auto& layout = m.m_layouts[0]->get_desc();
	ASSERT_EQ(layout.bindings.size(), 3u);
	EXPECT_EQ(layout.bindings[0].name, "u_transform");
	EXPECT_EQ(layout.bindings[1].name, "u_material");
	EXPECT_EQ(layout.bindings[1].data_offset, 16);  // per-draw set: 8 x first element
	EXPECT_EQ(layout.bindings[1].type, 7);
	EXPECT_EQ(layout.bindings[1].dynamic_index, 1);
	EXPECT_EQ(layout.dynamic_binding_count[0], 2u);
	EXPECT_EQ(layout.element_count[0], 3u);
	EXPECT_EQ(layout.element_count[1], 2u);

	ASSERT_EQ(m.m_mapping_sets.size(), 8u);
	// Even indices are the skinny sets, which the fixture lacks. They keep their place and their
	// index, so lookups by position still work, but they have no mappings.
	for (uint32_t k = 0; k < 8; k += 2)
	{
		EXPECT_FALSE(m.m_mapping_sets[k].present);
		EXPECT_EQ(m.m_mapping_sets[k].index, k);
		EXPECT_TRUE(m.m_mapping_sets[k].mappings.empty());
	}
	const auto& s1 = m.m_mapping_sets[1];
	const auto& s3 = m.m_mapping_sets[3];
	const auto& s5 = m.m_mapping_sets[5];
	const auto& s7 = m.m_mapping_sets[7];
	EXPECT_EQ(s1.layout.templates[0].get(), s3.layout.templates[0].get());
	EXPECT_EQ(s1.layout.templates[1].get(), s3.layout.templates[1].get());
	EXPECT_NE(s1.layout.templates[0].get(), s5.layout.templates[0].get());  // another layout
	EXPECT_FALSE(s5.layout.templates[1]);
	EXPECT_TRUE(s7.layout.templates[3]);

	ASSERT_EQ(s3.mappings.size(), 2u);
	EXPECT_EQ(s3.mappings[1].vertex_or_compute_index, 6u);
	EXPECT_EQ(s3.mappings[1].fragment_index_or_workgroup_x, 7u);
	// This layout and the next differ in bit 0x0400, the colour attribute's part of the value:
	// 0x2403 with the attribute and 0x2003 without.
	EXPECT_EQ(s1.mappings[0].vertex_layout.to_string(), gfx_vertex_layout(0x2403).to_string());
	// Variant 1 switches the "flat" group on: the colour comes as an immediate value.
	EXPECT_EQ(s1.mappings[1].vertex_layout, gfx_vertex_layout(0x2003));
	EXPECT_EQ(s5.mappings[0].vertex_layout, gfx_vertex_layout(0x32));
	EXPECT_EQ(&m.get_shader_set(s3, gfx_shader_specialization_info{}), &s3.mappings[0]);
}

TEST(GfxShaderDigest, PrintsEachByteWithoutPadding)
{
	std::array<uint8_t, 16> d{};
	d[0] = 0x0A;
	// 0x0A prints as "a" and each of the 15 zero bytes as a single "0", so this text has 16
	// characters. The length ranges from 16 to 32.
	EXPECT_EQ(gfx_digest_to_string(d), "a0" + std::string(14, '0'));
	d.fill(0xFF);
	EXPECT_EQ(gfx_digest_to_string(d), std::string(32, 'f'));
}

TEST(GfxShaderDigest, SpecializationText)
{
	gfx_shader_specialization_info info{{1, 0, 2}, {7}, false};
	EXPECT_EQ(info.to_string(), "[1 0 2], [7]");
	EXPECT_EQ(gfx_shader_specialization_info().to_string(), "[], []");
}

// ------------------------------------------------------------------------------------------------
// Fatal loading failures

typedef shader_fixture GfxShaderMappingDeathTest;

// Builds the module in a child process and expects exit code 1 with the pattern on standard error.
// With a null mapping the module fetches the file by its name; otherwise it parses the given
// bytes. Alerts are redirected first because the pattern is matched against standard error.
void expect_load_exit(skv_test::fake_device& device, const gfx_shader_module_desc& desc, const bytes* mapping,
	const std::string& pattern, const std::string& directory = gfx_shader_module::get_shader_directory())
{
	EXPECT_EXIT(
		{
			skv_test::show_alerts_on_stderr();
			if (mapping)
				fake_shader_module m(&device, desc, *mapping, directory);
			else
				fake_shader_module m(&device, desc, directory);
		},
		testing::ExitedWithCode(1), pattern);
}

TEST_F(GfxShaderMappingDeathTest, MissingFileThenDigestThenMagic)
{
	gfx_shader_module_desc missing = in_place_blur_desc();
	missing.name = "no_such_module";
	expect_load_exit(device, missing, nullptr,
		"Couldn't find YSV file RESOURCE:no_such_module_mapping.ysv on disk(.|\n)*Error loading the file:"
		"(.|\n)*Skyvane cannot run without this file!");

	gfx_shader_module_desc wrong = in_place_blur_desc();
	wrong.expected_mapping_digest[0] ^= 1;
	expect_load_exit(device, wrong, nullptr,
		"but expected hash to be(.|\n)*Skyvane expected a different file on disk!");

	// desc_for digests the changed bytes, so the digest check passes and the version check is the
	// one that fails.
	bytes magic = in_place_blur_bytes();
	magic[3] = '5';
	expect_load_exit(device, desc_for("in_place_blur", magic), &magic,
		"Unsupported YSV version found: RESOURCE:in_place_blur_mapping.ysv(.|\n)*Skyvane failed to parse the file!");
}

TEST_F(GfxShaderMappingDeathTest, DamagedFilesFailToParse)
{
	// Offsets used below: the strings start at 4, the counts at 32, the stage flags at 40, the
	// entry point at 41, sets at 46, layouts at 53, templates at 76, and mapping sets at 87 and
	// 117.
	const bytes good = in_place_blur_bytes();
	std::vector<std::pair<std::string, bytes>> cases;
	// Cut inside every section: string count, strings, counts, stage flags, entry point,
	// sets, layouts, templates, first and second mapping set, last byte.
	for (size_t cut : {5, 20, 33, 38, 40, 44, 50, 60, 70, 80, 95, 120, 146})
		cases.push_back({"cut at " + std::to_string(cut), bytes(good.begin(), good.begin() + cut)});
	bytes longer = good;
	longer.push_back(0);
	cases.push_back({"one byte too many", longer});
	bytes bad_name = good;
	// Two strings exist, so index 9 is past the end. Layout index 3 and template index 5 below
	// likewise exceed a table of one layout and one template.
	bad_name[62] = 9;  // name index of the first binding
	cases.push_back({"string index", bad_name});
	bytes bad_layout = good;
	bad_layout[88] = 3;  // layout index of the first mapping set
	cases.push_back({"layout index", bad_layout});
	bytes bad_template = good;
	bad_template[92] = 5;  // template of slot 0
	cases.push_back({"template index", bad_template});

	// Pins two of the offsets, so that a change in the file's layout fails here instead of
	// silently damaging a different field.
	ASSERT_EQ(good[62], 0);
	ASSERT_EQ(good[87], 1);  // present flag of the first mapping set
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.first);
		expect_load_exit(device, desc_for("in_place_blur", c.second), &c.second,
			"Damaged YSV file(.|\n)*Skyvane failed to parse the file!");
	}
}

TEST_F(GfxShaderMappingDeathTest, MissingArchiveAndMember)
{
	// The directory is empty, so the mapping still loads from the resources and the failure comes
	// from the archive.
	skv_test::temp_dir dir;
	expect_load_exit(device, in_place_blur_desc(), nullptr,
		"Could not load shader archive " + dir.path() + "/in_place_blur.ysa(.|\n)*in_place_blur.ysa"
		"(.|\n)*Skyvane cannot run without this file!",
		dir.path() + "/");

	fake_shader_module m(&device, in_place_blur_desc());
	EXPECT_EXIT(
		{
			skv_test::show_alerts_on_stderr();
			unsigned char* out = nullptr;
			m.read_file("in_place_blur_9.spv", &out);
		},
		testing::ExitedWithCode(1),
		"Couldn't find shader file in_place_blur_9.spv in shader archive(.|\n)*Skyvane cannot run without this file!");
}

// ------------------------------------------------------------------------------------------------
// Reflection

typedef shader_fixture GfxShaderReflection;

TEST_F(GfxShaderReflection, AtMost32BuffersOfALayoutBecomeDynamic)
{
	// The device would allow 64, so the switch after 32 comes from the limit per layout. Later
	// buffers stay type 5 with dynamic_index -1.
	device.m_max_dynamic_uniform_buffers = 64;
	std::vector<binding_record> records;
	for (unsigned i = 0; i < 40; ++i)
		records.push_back({0, i, 5, 0});
	bytes file = compute_module({{2, {}}}, records);
	fake_shader_module m(&device, desc_for("reflect", file), file, archive_dir);
	const auto& b = m.m_layouts[0]->get_desc().bindings;
	ASSERT_EQ(b.size(), 40u);
	for (unsigned i = 0; i < 40; ++i)
	{
		EXPECT_EQ(b[i].type, i < 32 ? 7 : 5) << i;
		EXPECT_EQ(b[i].dynamic_index, i < 32 ? int(i) : -1) << i;
	}
	EXPECT_EQ(m.m_layouts[0]->get_desc().dynamic_binding_count[0], 32u);
}

TEST_F(GfxShaderReflection, KindsThatKeepBuffersStatic)
{
	device.m_max_dynamic_uniform_buffers = 8;
	device.m_max_dynamic_storage_buffers = 8;
	struct row
	{
		// Kind 2 makes buffers dynamic (5 becomes 7, 6 becomes 8), kind 5 leaves them static, and
		// kind 1 leaves its uniform buffer static only when push descriptors are on.
		unsigned kind;
		bool push;
		unsigned type;
		int expected;
	} rows[] = {{2, false, 5, 7}, {2, false, 6, 8}, {5, false, 5, 5}, {5, false, 6, 6}, {1, true, 5, 5},
		{1, false, 5, 7}};
	for (const row& r : rows)
	{
		device.m_push_descriptors = r.push;
		bytes file = compute_module({{r.kind, {{r.type, 1}}}}, {{0, 0, r.type, 0}});
		fake_shader_module m(&device, desc_for("reflect", file), file, archive_dir);
		EXPECT_EQ(m.m_layouts[0]->get_desc().bindings[0].type, r.expected) << r.kind << " " << r.push;
	}
}

TEST_F(GfxShaderReflection, BindingsSortBySetThenSlotWithOffsets)
{
	// Set 0 of kind 2: (sampled image, 2), (storage buffer, 1), (uniform buffer, 1).
	bytes file = compute_module({{2, {{3, 2}, {6, 1}, {5, 1}}}, {0, {}}, {2, {}}},
		{{0, 2, 5, 3}, {0, 0, 3, 0}, {2, 0, 3, 0}, {0, 1, 6, 2}});
	fake_shader_module m(&device, desc_for("reflect", file), file, archive_dir);
	const auto& b = m.m_layouts[0]->get_desc().bindings;
	ASSERT_EQ(b.size(), 4u);
	std::vector<std::pair<uint32_t, uint32_t>> order;
	for (const auto& x : b)
		order.push_back({x.set, x.slot});
	EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}, {0, 2}, {2, 0}}));
	EXPECT_EQ(b[0].data_offset, 0);
	EXPECT_EQ(b[1].data_offset, 16);		   // after two 8-byte images
	EXPECT_EQ(b[2].data_offset, 16 + 32);  // and one 32-byte storage buffer

	// A first element that no run of whole members adds up to walks to the last member.
	file = compute_module({{2, {{3, 2}, {6, 1}, {5, 1}}}}, {{0, 0, 3, 1}});
	fake_shader_module inside(&device, desc_for("reflect", file), file, archive_dir);
	// The two images span elements 0 and 1, so a start at 1 never meets a member boundary; the
	// walk adds 16, 32 and 8 and gives 56.
	EXPECT_EQ(inside.m_layouts[0]->get_desc().bindings[0].data_offset, 16 + 32 + 8);
}

typedef shader_fixture GfxShaderReflectionDeathTest;

TEST_F(GfxShaderReflectionDeathTest, AssertionsNameTheirConditions)
{
	// A uniform buffer whose buffer bind point is 32.
	writer w;
	// Written by hand because compute_module takes the bind point modulo 32 and could not produce
	// 32, the first value out of range.
	w.raw("YSV6").u16(1).str("b").u32(1).u32(1).u8(4).str("main");
	w.u8(1).u8(2).u8(1).u8(5).u8(1);
	w.u32(1).u8(1).u8(0).u8(0).u8(32).u8(5).u16(0).u8(0).u8(1).u8(4);
	w.u16(0).u8(1).u32(0).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u8(4).u32(0).u32(1).u32(1).u32(1);
	const bytes file = w.b;
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			fake_shader_module m(&device, desc_for("reflect", file), file, archive_dir);
		},
		"binding_desc\\.metal_bind_point < k_gfx_max_descriptor_set_buffer_metal_bind_point");

	// An absent mapping set has no shader to ask for.
	fake_shader_module g(&device, fixture_desc());
	const gfx_shader_specialization_info skinny{{1}, {}, false};
	// The lookup itself succeeds: LIGHTS 1 with skinny transforms is set 4, which has an entry in
	// the table but is marked absent. The assertion comes only when a shader is requested from it.
	const auto& absent = g.get_mapping_for_shader_for_build(skinny, false);
	ASSERT_FALSE(absent.present);
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			g.get_shader_set(absent, skinny);
		},
		"Requested ID for an invalid shader!(.|\n)*set->graphics_primitive\\.vertex_index != \\(4294967295U\\)");
}

TEST_F(GfxShaderReflection, UnknownAttributeEndsConstruction)
{
	fake_shader_module m(&device, fixture_desc());
	std::vector<gfx_shader_module::attribute_record> attrs = {{0, 3, 0}};
	std::vector<std::string> strings = {"a_tangent"};
	EXPECT_THROW(m.parse_vertex_format(attrs, {}, strings), std::invalid_argument);
}

TEST_F(GfxShaderReflection, MappingSetIndex)
{
	fake_shader_module g(&device, fixture_desc());
	gfx_shader_specialization_info lights1{{1}, {}, false};
	// LIGHTS counts 4, the variant flag 2 and the fat flag 1: LIGHTS 1 with fat gives 5, adding
	// the variant gives 7, and LIGHTS 1 with skinny gives 4.
	EXPECT_EQ(g.calculate_index_for_specialization(lights1, true), 5u);
	EXPECT_TRUE(g.get_mapping_for_shader_for_build(lights1, true).present);
	EXPECT_FALSE(g.get_mapping_for_shader_for_build(lights1, false).present);  // skinny sets were not built
	gfx_shader_specialization_info variant{{1}, {}, true};
	EXPECT_EQ(g.get_mapping_for_shader_for_build(variant, true).index, 7u);
	// No render pass anywhere: the fat sets.
	EXPECT_EQ(g.get_mapping_for_shader_for_render(lights1, nullptr).index, 5u);
	// A pass picks by the device's rule: without viewport or layer arrays the skinny set.
	gfx_render_pass pass(&device, "pass", gfx_rendering_pipeline_info(0));
	device.m_viewport_arrays = false;
	device.m_layer_arrays = false;
	EXPECT_EQ(g.get_mapping_for_shader_for_render(lights1, &pass).index, 4u);
	device.m_viewport_arrays = true;
	EXPECT_EQ(g.get_pipeline_layout(lights1, &pass).layout.get(), g.m_mapping_sets[5].layout.layout.get());

	fake_shader_module c(&device, in_place_blur_desc());
	// Compute sets are not split by transform kind, so the index is the DIRECTION value itself.
	// With two values, 2 is the first index out of range.
	EXPECT_EQ(c.get_mapping_for_shader_for_render({{1}, {}, false}, nullptr).index, 1u);
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			c.get_mapping_for_shader_for_build({{2}, {}, false}, false);
		},
		"Shader index 2 is out of range \\(2\\)!(.|\n)*DIRECTION: 2 \\(2\\)(.|\n)*Failed to find instance of shader: "
		"in_place_blur");
	// The in-place blur declares one specialization, so a list of two values is rejected even
	// though both are 0.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			c.get_mapping_for_shader_for_build({{0, 0}, {}, false}, false);
		},
		"wrong-sized specialization list");
}

TEST(GfxShaderLayouts, SupersetAndMerge)
{
	auto binding = [](uint32_t set, uint32_t slot, int32_t type, uint8_t stages, const char* name) {
		gfx_binding_desc b;
		b.set = set;
		b.slot = slot;
		b.type = type;
		b.element_count = 1;
		b.stage_mask = stages;
		b.name = name;
		return b;
	};
	gfx_descriptor_set_layout_desc a, b, empty;
	a.bindings = {binding(0, 0, 5, 1, "x"), binding(0, 1, 3, 2, "t")};
	b.bindings = {binding(0, 0, 5, 2, "x")};
	// a may hold static bindings that b lacks. The last argument asks for equal stage masks as
	// well, and x has mask 1 in a and 2 in b.
	EXPECT_TRUE(gfx_shader_module::descriptor_set_is_superset(a, b, false));
	EXPECT_FALSE(gfx_shader_module::descriptor_set_is_superset(a, b, true));  // stage masks differ
	EXPECT_FALSE(gfx_shader_module::descriptor_set_is_superset(b, a, false));
	EXPECT_TRUE(gfx_shader_module::descriptor_set_is_superset(empty, empty, true));
	EXPECT_TRUE(gfx_shader_module::descriptor_set_is_superset(a, empty, true));
	gfx_descriptor_set_layout_desc dyn = a;
	// Extra dynamic bindings are treated more strictly than extra static ones: this one must be
	// present on both sides.
	dyn.bindings[1].type = 7;  // a dynamic binding b lacks
	EXPECT_FALSE(gfx_shader_module::descriptor_set_is_superset(dyn, b, false));
	gfx_descriptor_set_layout_desc dyn_both = b;
	dyn_both.bindings.push_back(dyn.bindings[1]);
	EXPECT_TRUE(gfx_shader_module::descriptor_set_is_superset(dyn, dyn_both, false)) << "a dynamic binding b has too";

	// Merges into a by combining the masks of matching bindings: x gets 1 | 2 = 3, while t has no
	// partner in b and keeps 2.
	merge_descriptor_set_stages(a, b);
	EXPECT_EQ(a.bindings[0].stage_mask, 3);
	EXPECT_EQ(a.bindings[1].stage_mask, 2);
	EXPECT_TRUE(gfx_shader_module::descriptor_set_is_superset(a, b, false));
}

// ------------------------------------------------------------------------------------------------
// Pipeline building

struct GfxShaderBuild : shader_fixture
{
	fake_shader_module module{&device, "builder"};
	gfx_graphics_pipeline_allowed_state allowed;
	gfx_shader_pipeline_desc request;
	int done = 0;

	GfxShaderBuild()
	{
		// Each state needs at least one allowed value. Only blend mode has two here, so the
		// product is 2 pipelines for each of the two rendering infos.
		allowed.add_primitive_type(0);
		allowed.add_cull_face(0);
		allowed.add_blend_mode(0);
		allowed.add_blend_mode(1);
		allowed.add_depth_mode(0);
		allowed.add_stencil_op(0);
		allowed.add_polygon_mode(0);
		allowed.add_color_mask(0);
		allowed.add_alpha_mask(0);
		request.rendering_infos = {0x11, 0x22};
	}
	UTL_continuation count_done()
	{
		return UTL_make_continuation(ctx_inline, [this] { ++done; });
	}
};

TEST_F(GfxShaderBuild, EmptyAllowedStateRunsTheContinuationAtOnce)
{
	gfx_graphics_pipeline_allowed_state none;
	none.add_primitive_type(0);
	// The other states have no allowed value, so there are no combinations. The continuation still
	// has to run, or a caller waiting on it would never go on.
	module.build_pipelines(none, request, count_done());
	EXPECT_EQ(done, 1);
	EXPECT_TRUE(module.requests.empty());
}

TEST_F(GfxShaderBuild, OneBuildPerRenderPass)
{
	module.build_pipelines(allowed, request, count_done());
	ASSERT_EQ(module.requests.size(), 2u);
	for (size_t i = 0; i < 2; ++i)
	{
		ASSERT_EQ(module.requests[i].rendering_infos.size(), 1u);
		EXPECT_EQ(uint64_t(module.requests[i].rendering_infos[0]), i == 0 ? 0x11u : 0x22u);
		EXPECT_EQ(module.requests[i].pipelines.size(), 2u);
	}
	// The caller's request serves as a template: the split leaves it unchanged. The continuation
	// waits for both builds and then runs once, not once per build.
	EXPECT_EQ(request.rendering_infos.size(), 2u);
	EXPECT_TRUE(request.pipelines.empty());
	EXPECT_EQ(done, 0);
	module.finish_builds();
	EXPECT_EQ(done, 1);
}

TEST_F(GfxShaderBuild, FilterSkipsARenderPass)
{
	// Rejecting both pipelines for 0x22 leaves that pass without work, so no request is made for
	// it and the continuation depends on the one remaining build.
	module.build_pipelines(allowed, request, count_done(),
		[](const gfx_graphics_pipeline_desc&, gfx_rendering_pipeline_info info) { return uint64_t(info) == 0x11; });
	ASSERT_EQ(module.requests.size(), 1u);
	EXPECT_EQ(uint64_t(module.requests[0].rendering_infos[0]), 0x11u);
	module.finish_builds();
	EXPECT_EQ(done, 1);
}

// ------------------------------------------------------------------------------------------------
// Cache folders, statistics and console commands

struct GfxShaderCache : shader_fixture
{
	skv_test::temp_dir dir;
	// Read before the constructor body changes directory. The destructor body goes back first and
	// members are destroyed afterwards, so dir never goes away while it is the current directory.
	std::string cwd = std::filesystem::current_path();

	GfxShaderCache() { std::filesystem::current_path(dir.path()); }
	~GfxShaderCache() override { std::filesystem::current_path(cwd); }
};

TEST_F(GfxShaderCache, ShutdownKeepsOnlyTheCurrentFingerprint)
{
	device.shader_cache_fingerprint = "abc";
	dir.write("Output/shadercache/vulkan/abd/x.pipeline", "1");
	dir.write("Output/shadercache/vulkan/old/y/z.pipeline", "2");
	dir.write("Output/shadercache/vulkan/abc/keep.pipeline", "3");
	fake_shader_module m(&device, in_place_blur_desc());

	// With keeping off, saving neither writes nor deletes. With it on, the other fingerprints'
	// folders go, even the similar abd and the nested old, while an existing file under abc stays.
	device.m_keep_shader_cache = false;
	gfx_shader_module::save_shader_cache();
	EXPECT_TRUE(m.cache_writes.empty());
	EXPECT_TRUE(std::filesystem::exists("Output/shadercache/vulkan/old"));

	device.m_keep_shader_cache = true;
	gfx_shader_module::save_shader_cache();
	std::string folder = "Output/shadercache/vulkan/abc/" + gfx_digest_to_string(m.m_archive_digest) + "/";
	EXPECT_EQ(m.cache_writes, std::vector<std::string>{folder});
	EXPECT_TRUE(std::filesystem::is_directory(folder));
	EXPECT_FALSE(std::filesystem::exists("Output/shadercache/vulkan/abd"));
	EXPECT_FALSE(std::filesystem::exists("Output/shadercache/vulkan/old"));
	EXPECT_EQ(dir.read("Output/shadercache/vulkan/abc/keep.pipeline"), "3");
	EXPECT_EQ(m.get_cache_directory(), folder);
}

TEST_F(GfxShaderCache, EmptyFingerprintIsFatal)
{
	device.shader_cache_fingerprint = "";
	fake_shader_module m(&device, in_place_blur_desc());
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			m.get_cache_base_path(false);
		},
		"Shader fingerprint is empty!");
}

std::string stats_text()
{
	testing::internal::CaptureStdout();
	gfx_shader_module::dump_stats();
	return testing::internal::GetCapturedStdout();
}

TEST_F(GfxShaderCache, Stats)
{
	EXPECT_EQ(stats_text(), "Just in time pipelines: 0\nTotal pipelines: 0\n");
	fake_shader_module a(&device, in_place_blur_desc());
	fake_shader_module b(&device, fixture_desc());
	// Each module prints its own count, in order of creation, and the total is their sum: 3 + 4 =
	// 7.
	a.m_pipeline_count->m_value = 3;
	b.m_pipeline_count->m_value = 4;
	EXPECT_EQ(stats_text(),
		"in_place_blur: 3 pipelines\ngfx_fixture: 4 pipelines\nJust in time pipelines: 0\nTotal pipelines: 7\n");
}

// Runs the console command registered with these words, as the console does.
void run_command(const std::string& text)
{
	std::vector<std::string> words;
	CLI_tokenize_line(text, words);
	const command_info_t* found = nullptr;
	for (const command_info_t& c : CLI_command_list())
		if (c.words == words)
			found = &c;  // the latest registration
	ASSERT_TRUE(found) << text;
	CLI_command_list_t commands = found->factory->build(nullptr, words);
	for (auto& c : commands)
	{
		c->per_frame();
		EXPECT_TRUE(c->retire());
	}
}

TEST_F(GfxShaderCache, ReloadCommandRunsOnlyItsModulesHooks)
{
	int hooks_a = 0, hooks_b = 0;
	{
		fake_shader_module a(&device, in_place_blur_desc());
		fake_shader_module b(&device, fixture_desc());
		auto group = UTL_continuation_group::create();
		// Both calls run their hook at once and keep it for later reloads. The counters live
		// outside the block because the hooks hold references to them.
		a.build_compute_kernels([&](UTL_continuation_group*) { ++hooks_a; }, group.get());
		hook_list_base::hook_handle handle =
			b.build_pipelines_reloadable([&](UTL_continuation_group*) { ++hooks_b; }, group.get());
		EXPECT_TRUE(handle);
		EXPECT_EQ(hooks_a, 1);
		EXPECT_EQ(hooks_b, 1);

		run_command("shader reload in_place_blur");
		EXPECT_EQ(a.recreations, 1);
		EXPECT_EQ(b.recreations, 0);
		EXPECT_EQ(hooks_a, 2);
		EXPECT_EQ(hooks_b, 1);

		// Reloading through the static function recreates both modules but runs no hooks, unlike
		// the command for a named module.
		gfx_shader_module::reload_shaders();
		EXPECT_EQ(a.recreations, 2);
		EXPECT_EQ(b.recreations, 1);
		EXPECT_EQ(hooks_b, 1);

		run_command("shader reload gfx_fixture");
		EXPECT_EQ(hooks_b, 2);
		// A destroyed handle takes its hook with it; the moved-from handle owns nothing.
		hook_list_base::hook_handle moved = std::move(handle);
		EXPECT_FALSE(handle);
		// Assigning an empty handle destroys the hook that moved owned. The command still
		// recreates b, for the third time, but hooks_b stays at 2.
		moved = hook_list_base::hook_handle();
		run_command("shader reload gfx_fixture");
		EXPECT_EQ(b.recreations, 3);
		EXPECT_EQ(hooks_b, 2);

		// A handle that outlives its module is harmless.
		auto late = std::make_unique<fake_shader_module>(&device, fixture_desc());
		handle = late->build_pipelines_reloadable([](UTL_continuation_group*) {}, group.get());
		late.reset();
	}
	// The module is gone: the command says so and touches nothing.
	testing::internal::CaptureStdout();
	run_command("shader reload in_place_blur");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Shader module in_place_blur no longer exists\n");
	EXPECT_EQ(hooks_a, 2);
}

// The two commands registered at start-up: every module is recreated without running its hooks,
// and the statistics go to standard output.
TEST_F(GfxShaderCache, StartUpCommandsReloadEveryModuleAndPrintStats)
{
	CLI_register_base::do_global_registered_commands();
	{
		fake_shader_module a(&device, in_place_blur_desc());
		fake_shader_module b(&device, fixture_desc());
		int hooks = 0;
		auto group = UTL_continuation_group::create();
		a.build_compute_kernels([&](UTL_continuation_group*) { ++hooks; }, group.get());
		run_command("shader_module reload all");
		EXPECT_EQ(a.recreations, 1);
		EXPECT_EQ(b.recreations, 1);
		EXPECT_EQ(hooks, 1);
		a.m_pipeline_count->m_value = 2;
		testing::internal::CaptureStdout();
		run_command("shader_module stats");
		EXPECT_EQ(testing::internal::GetCapturedStdout(),
			"in_place_blur: 2 pipelines\ngfx_fixture: 0 pipelines\nJust in time pipelines: 0\nTotal pipelines: 2\n");
	}
	// Undoes the registration at the top of the test, so these commands are not left in the list
	// for later tests.
	CLI_unregister_builtins();
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Build requests made from render passes

struct GfxShaderBuildInfo : shader_fixture
{
	fake_shader_module module{&device, "requests"};

	// Each pass gets its own info value, 0x100 + i, so that order can be checked. adopt takes over
	// the reference a new object starts with, and the returned handles must stay alive while raw
	// pointers to the passes are in use.
	std::vector<gfx_object_handle<gfx_render_pass>> passes(size_t n)
	{
		std::vector<gfx_object_handle<gfx_render_pass>> out;
		for (size_t i = 0; i < n; ++i)
			out.push_back(gfx_object_handle<gfx_render_pass>::adopt(
				new gfx_render_pass(&device, "pass", gfx_rendering_pipeline_info(0x100 + i))));
		return out;
	}
};

TEST_F(GfxShaderBuildInfo, KeepsThePassesInOrderBeyondTheInlineRoom)
{
	// One more than the eight infos a request can hold inline, so this covers the move to separate
	// storage.
	auto owned = passes(9);
	gfx_shader_pipeline_pass_list list;
	for (auto& p : owned)
		list.push_back(p.get());
	const int key = 0;
	const gfx_shader_pipeline_build_info request(&key, list);
	EXPECT_EQ(request.owner, &key);
	EXPECT_EQ(request.value, 0u);
	EXPECT_TRUE(request.pipelines.empty());
	EXPECT_TRUE(request.specialization.specializations.empty());
	EXPECT_TRUE(request.specialization.spec_constants.empty());
	EXPECT_FALSE(request.specialization.variant);
	ASSERT_EQ(request.rendering_infos.size(), 9u);
	for (size_t i = 0; i < 9; ++i)
		EXPECT_EQ(uint64_t(request.rendering_infos[i]), 0x100 + i);

	const gfx_shader_pipeline_build_info none(nullptr, {}, {});
	EXPECT_TRUE(none.rendering_infos.empty());
	EXPECT_TRUE(none.pipelines.empty());
}

// Key and flags first, then the states, the targets and the specialisation; eight targets stay
// inside the request and a ninth spills.
TEST_F(GfxShaderBuildInfo, LaysOutKeyFlagsStatesTargetsSpecialisation)
{
	gfx_shader_pipeline_desc request;
	auto at = [&](const void* field) { return static_cast<const char*>(field) - reinterpret_cast<const char*>(&request); };
	EXPECT_EQ(at(&request.owner), 0);
	EXPECT_LT(at(&request.owner), at(&request.value));
	EXPECT_LT(at(&request.value), at(&request.pipelines));
	EXPECT_LT(at(&request.pipelines), at(&request.rendering_infos));
	EXPECT_LT(at(&request.rendering_infos), at(&request.specialization));

	// True while the data pointer lies within the request object itself; storage on either side of
	// it fails one of the two comparisons.
	auto inline_storage = [&] {
		const ptrdiff_t offset = at(request.rendering_infos.data());
		return offset > 0 && size_t(offset) < sizeof(request);
	};
	for (uint64_t i = 0; i < 8; ++i)
		request.rendering_infos.push_back(0x100 + i);
	EXPECT_TRUE(inline_storage());
	request.rendering_infos.push_back(0x108);
	EXPECT_FALSE(inline_storage());

	gfx_shader_pipeline_desc moved(std::move(request));
	ASSERT_EQ(moved.rendering_infos.size(), 9u);
	EXPECT_EQ(uint64_t(moved.rendering_infos[8]), 0x108u);
}

TEST_F(GfxShaderBuildInfo, OneRequestReusedForEveryOptionPairBuildsEachOnce)
{
	auto owned = passes(1);
	// Triangle strip with all four colour channels, every other field 0.
	gfx_shader_pipeline_build_info request(nullptr, {owned[0].get()}, {gfx_graphics_pipeline_desc(0x1E0004)});
	int done = 0;
	const std::vector<std::vector<uint32_t>> pairs = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
	for (const auto& values : pairs)
	{
		// The same request is changed between builds that have not finished, so build_pipelines
		// has to keep its own copy; the checks below find all four pairs intact.
		request.specialization.specializations.clear();
		request.specialization.specializations = values;
		module.build_pipelines(request, UTL_make_continuation(ctx_inline, [&done] { ++done; }));
	}
	ASSERT_EQ(module.requests.size(), 4u);
	for (size_t i = 0; i < 4; ++i)
	{
		EXPECT_EQ(module.requests[i].specialization.specializations, pairs[i]);
		ASSERT_EQ(module.requests[i].pipelines.size(), 1u);
		EXPECT_EQ(module.requests[i].pipelines[0].value, 0x1E0004u);
		ASSERT_EQ(module.requests[i].rendering_infos.size(), 1u);
		EXPECT_EQ(uint64_t(module.requests[i].rendering_infos[0]), 0x100u);
	}
	module.finish_builds();
	EXPECT_EQ(done, 4);
}

// The backends count their pipelines into the one statistic that carries the total's name.
TEST(GfxPipelineStats, TheTotalIsTheNamedStatistic)
{
	// Comparing addresses shows that the lookup finds this very object. A separate statistic under
	// the same name would miss the counts added to the global one.
	EXPECT_EQ(UTL_stat::find("gfx/pipelines/total_pipelines"), &g_gfx_total_pipeline_stat);
}
