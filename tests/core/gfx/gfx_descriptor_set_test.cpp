/*
 * Checks how a descriptor set layout answers lookups, how update templates are cut from it, and
 * when descriptor sets write or record anything, against a fake device. One layout of five
 * bindings over sets 0 and 1 feeds the tests. Templates made from it go into a pipeline layout
 * indexed by set number, and a streaming set writes through the template at that index. Reference
 * counts show who holds whom: the template holds the layout, the set does not.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_shader_module.h"
#include "kit/gfx_fake.h"

namespace {

gfx_binding_desc binding(const char* name, uint32_t set, uint32_t slot, int32_t offset = 0)
{
	gfx_binding_desc b;
	b.name = name;
	b.type = 5;
	b.set = set;
	b.slot = slot;
	b.element_count = 1;
	b.data_offset = offset;
	b.stage_mask = 3;
	return b;
}

struct layout_fixture : testing::Test
{
	// The order matters: the module takes the device's address, and the layout handle, declared
	// last, is released before the module and device it was made from.
	skv_test::fake_device device;
	skv_test::fake_shader_module module{&device, "terrain"};
	gfx_object_handle<gfx_descriptor_set_layout> layout;

	layout_fixture()
	{
		gfx_descriptor_set_layout_desc desc;
		// The name "tint" is in both sets, so a lookup by name has to choose: it gives set 0, slot
		// 1, the earlier entry. Set 2 has no binding.
		desc.bindings = {binding("globals", 0, 0), binding("tint", 0, 1, 8), binding("albedo", 0, 2, 16),
			binding("tint", 1, 0), binding("shadow", 1, 3, 8)};
		layout = device.create_descriptor_set_layout(&module, desc);
	}
};

typedef layout_fixture GfxDescriptorSetLayout;

} // namespace

TEST_F(GfxDescriptorSetLayout, LookupFindsTheFirstMatch)
{
	const gfx_binding_desc* tint = layout->lookup_binding_desc("tint");
	ASSERT_NE(tint, nullptr);
	EXPECT_EQ(tint->set, 0u);
	EXPECT_EQ(tint->slot, 1u);
	EXPECT_EQ(layout->lookup_binding_desc("missing"), nullptr);
	ASSERT_NE(layout->lookup_binding_desc(1, 3), nullptr);
	EXPECT_EQ(layout->lookup_binding_desc(1, 3)->name, "shadow");
	EXPECT_EQ(layout->lookup_binding_desc(2, 0), nullptr);
	EXPECT_EQ(layout->get_module(), &module);
}

TEST_F(GfxDescriptorSetLayout, TemplateKeepsTheNamedBindingsInLayoutOrder)
{
	gfx_descriptor_set_update_template_desc desc;
	desc.flag = 1;
	desc.set = 0;
	// Out of order, and slot 1 is named twice. The bindings still come out as slots 0 and 1, while
	// the entry list keeps its three items.
	desc.entries = {{1, 5}, {0, 5}, {1, 5}};
	skv_test::fake_update_template t(layout.get(), desc);
	ASSERT_EQ(t.m_bindings.size(), 2u);
	EXPECT_EQ(t.m_bindings[0].slot, 0u);
	EXPECT_EQ(t.m_bindings[1].slot, 1u);
	EXPECT_EQ(t.m_bindings[1].data_offset, 8);
	EXPECT_EQ(t.m_bindings[1].set, 0u);
	EXPECT_EQ(t.m_flag, 1);
	EXPECT_EQ(t.m_entries.size(), 3u);
	// The template holds the layout.
	EXPECT_EQ(layout->get_ref_count(), 2);
}

TEST_F(GfxDescriptorSetLayout, TemplateForASetCoversAllItsBindings)
{
	EXPECT_FALSE(layout->create_update_template_for_set(2));
	EXPECT_EQ(device.templates_made, 0);

	auto t = layout->create_update_template_for_set(1);
	ASSERT_TRUE(t);
	EXPECT_EQ(device.templates_made, 1);
	EXPECT_EQ(t->m_flag, 0);
	EXPECT_EQ(t->m_set, 1u);
	ASSERT_EQ(t->m_entries.size(), 2u);
	EXPECT_EQ(t->m_entries[0].slot, 0u);
	EXPECT_EQ(t->m_entries[1].slot, 3u);
	// Entries made for a whole set carry type 0, not the 5 of the layout's bindings.
	EXPECT_EQ(t->m_entries[1].type, 0u);
	ASSERT_EQ(t->m_bindings.size(), 2u);
	EXPECT_EQ(t->m_bindings[1].name, "shadow");
}

TEST_F(GfxDescriptorSetLayout, StreamingSetIsWrittenOncePerGenerationUnlessChanged)
{
	gfx_descriptor_set_pipeline_layout_desc pdesc;
	pdesc.layout = layout;
	pdesc.templates[1] = layout->create_update_template_for_set(1);
	const gfx_descriptor_set_pipeline_layout pipeline_layout(pdesc);
	// Clearing the description drops its own references, so the count of 1 below is the pipeline
	// layout's hold on the template.
	pdesc = gfx_descriptor_set_pipeline_layout_desc{};
	auto* t = static_cast<skv_test::fake_update_template*>(pipeline_layout.m_templates[1].get());
	EXPECT_EQ(t->get_ref_count(), 1);

	gfx_descriptor_set_streaming set(&device, device.get_root_queue());
	EXPECT_EQ(set.m_static, 0u);
	const char data[16] = {};
	skv_test::fake_command_buffer cb(device.get_root_queue(), &device);
	cb.begin();
	set.write_descriptor_set(&cb, &pipeline_layout, data, 1);
	EXPECT_EQ(t->reuse_questions, 0);  // never written in this generation: no question asked
	set.write_descriptor_set(&cb, &pipeline_layout, data, 1);
	EXPECT_EQ(t->writes.size(), 1u);
	// With reuse refused, the same data is written again in the same generation: the count goes
	// from 1 to 2.
	t->reuse = false;
	set.write_descriptor_set(&cb, &pipeline_layout, data, 1);
	EXPECT_EQ(t->writes.size(), 2u);
	EXPECT_EQ(t->writes[1].first, &set);
	EXPECT_EQ(t->writes[1].second, data);

	// The next command buffer generation writes again.
	t->reuse = true;
	skv_test::fake_command_buffer next(device.get_root_queue(), &device);
	next.begin();
	set.write_descriptor_set(&next, &pipeline_layout, data, 1);
	EXPECT_EQ(t->writes.size(), 3u);
	EXPECT_EQ(set.m_generation, next.get_generation());

	cb.complete();
	next.complete();
	device.get_root_queue()->complete_inflight_buffers();
}

TEST_F(GfxDescriptorSetLayout, BindEncodesTheSetRecord)
{
	gfx_descriptor_set_streaming set(&device, device.get_root_queue());
	skv_test::fake_command_buffer cb(device.get_root_queue(), &device);
	EXPECT_EQ(gfx_descriptor_set_streaming::get_command_buffer(), nullptr);
	set.bind(&cb, nullptr);
	ASSERT_EQ(cb.records.size(), 1u);
	// Sixteen bytes: the opcode in byte 0, zeros in bytes 1 to 7, the set's address in bytes 8 to
	// 15. The whole vector is compared, so the padding has to be zero too.
	std::vector<uint8_t> expected(16, 0);
	expected[0] = gfx_op_bind_descriptor_set;
	gfx_descriptor_set* p = &set;
	std::memcpy(&expected[8], &p, 8);
	EXPECT_EQ(cb.records[0], expected);
}

TEST_F(GfxDescriptorSetLayout, StaticSetAndHandles)
{
	auto s = device.create_descriptor_set(layout.get(), 2);
	EXPECT_EQ(s->m_static, 1u);
	EXPECT_EQ(s->m_queue, device.get_root_queue());
	EXPECT_EQ(s->m_layout, layout.get());
	EXPECT_EQ(s->m_set, 2u);
	EXPECT_EQ(s->get_device(), &device);
	EXPECT_EQ(s->get_ref_count(), 1);
	EXPECT_EQ(layout->get_ref_count(), 1);  // not held by the set
	EXPECT_EQ(s->m_handle, 0u);
	auto t = layout->create_update_template_for_set(0);
	// This template is for set 0 while s was made for set 2; the handle is stored all the same.
	t->set_descriptor_set_handle(s.get(), 77);
	EXPECT_EQ(s->m_handle, 77u);
}
