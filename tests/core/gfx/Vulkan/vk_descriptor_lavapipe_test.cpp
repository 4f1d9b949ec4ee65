// Descriptor layouts, update templates and descriptor pools on Mesa's software driver under
// validation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/TEX/TEX_obj.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "core/types/UTL_stat.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"
#include "kit/own_threadpool.h"
#include "shaders/vk_coloured_digest.h"
#include "shaders/vk_fill_digest.h"
#include "vk_raw_objects.h"
#include "vk_device_test.h"

namespace {

// Checks how binding descriptions become Vulkan set layouts, pipeline layouts, update templates
// and pooled descriptor sets, by comparing create infos, stored slots and statistics with
// worked-out values. The fixture replaces four global Vulkan entry points with recorders that log
// into one shared object and forward to the saved pointers. Tests build a layout, then a template
// from it, then write a static or streaming set through the template and inspect the wrapper
// behind the set's handle. The pool tests go to the container directly and steer load and queue
// generations by hand. Teardown drains the queue before it releases what the sets may still refer
// to.
struct hooks
{
	std::vector<VkDescriptorSetLayoutCreateFlags> layout_flags;
	// One inner vector per call, indexed by set number. The handles are copied because the array
	// behind pSetLayouts need not outlive the call.
	std::vector<std::vector<VkDescriptorSetLayout>> pipeline_layout_sets;
	std::vector<uint32_t> push_constant_ranges;
	std::vector<VkDescriptorSetLayout> destroyed_layouts;
	// Shallow copies: pDescriptorUpdateEntries in them may dangle once the create call has
	// returned. Read the entries from template_entries at the same index instead.
	std::vector<VkDescriptorUpdateTemplateCreateInfo> templates;
	std::vector<std::vector<VkDescriptorUpdateTemplateEntry>> template_entries;
};
hooks g_hooks;
// These four hold the driver's real entry points while the recorders are installed. SetUp fills
// them, and the recorders must not run before that.
PFN_vkCreateDescriptorSetLayout s_create_layout;
PFN_vkCreatePipelineLayout s_create_pipeline_layout;
PFN_vkDestroyDescriptorSetLayout s_destroy_layout;
PFN_vkCreateDescriptorUpdateTemplate s_create_template;

// The driver has no descriptor buffers: their flag is recorded, then left out.
VKAPI_ATTR VkResult VKAPI_CALL record_create_layout(VkDevice d, const VkDescriptorSetLayoutCreateInfo* info,
	const VkAllocationCallbacks* a, VkDescriptorSetLayout* out)
{
	g_hooks.layout_flags.push_back(info->flags);
	// The create info is const and belongs to the caller, so the flag is cleared in a copy. The
	// copy still points to the caller's bindings and pNext chain, which live for the length of the
	// call.
	VkDescriptorSetLayoutCreateInfo copy = *info;
	copy.flags &= ~VkDescriptorSetLayoutCreateFlags(VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT);
	return s_create_layout(d, &copy, a, out);
}

VKAPI_ATTR VkResult VKAPI_CALL record_create_pipeline_layout(VkDevice d, const VkPipelineLayoutCreateInfo* info,
	const VkAllocationCallbacks* a, VkPipelineLayout* out)
{
	// An entry is added even when setLayoutCount is 0, so the index here stays equal to the number
	// of the call and matches push_constant_ranges.
	g_hooks.pipeline_layout_sets.emplace_back(info->pSetLayouts, info->pSetLayouts + info->setLayoutCount);
	g_hooks.push_constant_ranges.push_back(info->pushConstantRangeCount);
	return s_create_pipeline_layout(d, info, a, out);
}

VKAPI_ATTR void VKAPI_CALL record_destroy_layout(VkDevice d, VkDescriptorSetLayout l, const VkAllocationCallbacks* a)
{
	// Noted in call order, so a test can compare the whole list and thereby also prove that no
	// other layout was destroyed.
	g_hooks.destroyed_layouts.push_back(l);
	s_destroy_layout(d, l, a);
}

VKAPI_ATTR VkResult VKAPI_CALL record_create_template(VkDevice d, const VkDescriptorUpdateTemplateCreateInfo* info,
	const VkAllocationCallbacks* a, VkDescriptorUpdateTemplate* out)
{
	g_hooks.templates.push_back(*info);
	g_hooks.template_entries.emplace_back(info->pDescriptorUpdateEntries,
		info->pDescriptorUpdateEntries + info->descriptorUpdateEntryCount);
	return s_create_template(d, info, a, out);
}

// Here first is the binding's first element in the set's slot array, while offset is the byte
// position of its data in the block passed to a write. The default stage mask 3 is vertex (1) plus
// fragment (2); a dynamic index of -1 marks a binding without a dynamic offset.
gfx_binding_desc binding(const char* name, int32_t type, uint32_t set, uint32_t slot, uint32_t count,
	uint32_t first, int32_t offset, uint8_t stages = 3, int32_t dynamic_index = -1)
{
	gfx_binding_desc b;
	b.name = name;
	b.type = type;
	b.set = set;
	b.slot = slot;
	b.element_count = count;
	b.first_element = first;
	b.data_offset = offset;
	b.stage_mask = stages;
	b.dynamic_index = dynamic_index;
	return b;
}

// A uniform buffer whose reference the test chooses.
class ref_buffer : public skv_test::fake_buffer_static
{
public:
	ref_buffer(gfx_logical_device* device, gfx_memory_ref r)
		: fake_buffer_static(device, "uniform", gfx_buffer_usage_none, r.size, gfx_memory_pool(0),
			  gfx_allocation_behavior(0)),
		  ref(r)
	{
	}
	// Returns the member as it is at the time of the call, so a test may change ref between two
	// writes.
	gfx_memory_ref fetch_ref() override { return ref; }
	gfx_memory_ref ref;
};

float stat(const char* name)
{
	// A missing statistic gives -1, not 0, so a check for 0 also proves that the name is
	// registered. A comparison of two readings cannot tell: -1 equals -1 when no change is
	// expected.
	UTL_stat* s = UTL_stat::find(name);
	return s ? s->m_value : -1.0f;
}

class VkDescriptors : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// Without a device nothing is hooked. TearDown tests the same condition, so it never
		// writes unset pointers back over the global entry points.
		if (!device)
			return;
		raw = std::make_unique<skv_test::vk_raw_objects>(device);
		// Cleared for each test, because the tests index the records from 0, as in templates[0]
		// for their first template.
		g_hooks = hooks();
		// The pointers must be saved before they are replaced. Saved afterwards, they would name
		// the recorders, and each recorder would call itself without end.
		s_create_layout = vkCreateDescriptorSetLayout;
		s_create_pipeline_layout = vkCreatePipelineLayout;
		s_destroy_layout = vkDestroyDescriptorSetLayout;
		s_create_template = vkCreateDescriptorUpdateTemplate;
		vkCreateDescriptorSetLayout = record_create_layout;
		vkCreatePipelineLayout = record_create_pipeline_layout;
		vkDestroyDescriptorSetLayout = record_destroy_layout;
		vkCreateDescriptorUpdateTemplate = record_create_template;
		module = std::make_unique<skv_test::fake_shader_module>(device, "descriptors");
		// Several tests switch push descriptors on or off on the device; TearDown puts this value
		// back.
		saved_push = device->m_push_descriptors;
	}

	void TearDown() override
	{
		if (device)
		{
			// Work in flight may still use the sets and textures of the test, so the queue is
			// drained before anything is released.
			drain();
			// The placeholder was set from a plain pointer to blank, so it is cleared before blank
			// gives up its reference.
			TEX_obj::set_placeholder(nullptr);
			blank.reset();
			module.reset();
			// The second drain lets releases started by the two resets finish. It comes before raw
			// goes, because the blank texture's image view was made by raw.
			drain();
			raw.reset();
			device->m_push_descriptors = saved_push;
			device->m_uses_descriptor_buffers = false;
			// Restored after the drains, so layouts whose destruction was delayed until then still
			// pass through the recorder.
			vkCreateDescriptorSetLayout = s_create_layout;
			vkCreatePipelineLayout = s_create_pipeline_layout;
			vkDestroyDescriptorSetLayout = s_destroy_layout;
			vkCreateDescriptorUpdateTemplate = s_create_template;
		}
		vk_device_test::TearDown();
	}

	// Describes the sets on the shared fake module and then builds the layout from it. Each call
	// overwrites the module's three fields, so they hold the values of the latest layout. A
	// push_set of -1 means that no set is pushed.
	gfx_object_handle<gfx_vk_descriptor_set_layout> make_layout(const gfx_descriptor_set_layout_desc& desc,
		uint32_t sets, int32_t push_set = -1, uint32_t pipeline_type = 0)
	{
		module->m_num_descriptor_sets = sets;
		module->m_kind1_set = push_set;
		module->m_pipeline_type = pipeline_type;
		return gfx_object_handle<gfx_vk_descriptor_set_layout>::adopt(
			new gfx_vk_descriptor_set_layout(device, desc, module.get()));
	}

	// Builds a template for one set. The slots are binding slots, not element numbers: slot 1 of
	// set 1 in mixed_desc is tex_plain, whose first element is 2. Each entry's second field stays
	// 0.
	gfx_object_handle<gfx_vk_descriptor_set_update_template> make_template(gfx_descriptor_set_layout* layout,
		uint32_t set, std::vector<uint32_t> slots)
	{
		gfx_descriptor_set_update_template_desc desc;
		desc.set = set;
		for (uint32_t s : slots)
			desc.entries.push_back({s, 0});
		return gfx_object_handle<gfx_vk_descriptor_set_update_template>::adopt(
			new gfx_vk_descriptor_set_update_template(device, layout, desc));
	}

	// A texture with a real view and sampler, in the given layout.
	gfx_object_handle<skv_test::fake_texture> make_texture(VkImageLayout layout)
	{
		gfx_texture_desc desc;
		desc.format = gfx_render_surface_format::rgba8;
		desc.width = desc.height = 2;
		auto tex = gfx_object_handle<skv_test::fake_texture>::adopt(
			new skv_test::fake_texture(device, "texture", desc, gfx_null_sampler_desc));
		// Both usages are asked for because tests present the image in the general layout as well
		// as in the read-only one.
		skv_test::vk_raw_image image = raw->make_image(VK_FORMAT_R8G8B8A8_UNORM, 2, 2, 1, VK_SAMPLE_COUNT_1_BIT,
			VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT);
		tex->m_image_view = image.view;
		// This sets just the fake's field and records no barrier here. Tests change it later to
		// imitate a texture whose layout has moved on since a write.
		tex->m_layout = uint32_t(layout);
		tex->m_sampler = gfx_object_handle<gfx_sampler>::adopt(new gfx_vk_sampler(device, gfx_null_sampler_desc));
		return tex;
	}

	// Must run before a write whose data holds null images, since those entries take their view
	// and sampler from the placeholder.
	void install_blank()
	{
		blank = make_texture(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		TEX_obj::set_placeholder(blank.get());
	}

	std::unique_ptr<skv_test::vk_raw_objects> raw;
	std::unique_ptr<skv_test::fake_shader_module> module;
	gfx_object_handle<skv_test::fake_texture> blank;
	bool saved_push = false;
};

// The separate suite name matters: GoogleTest runs suites whose names end in DeathTest before the
// others, while few threads exist.
class VkDescriptorsDeathTest : public VkDescriptors
{
};

// Set 0: a uniform buffer (slot 0) and a storage buffer; set 1: two combined image samplers
// and a sampled image; set 2: a dynamic storage buffer.
gfx_descriptor_set_layout_desc mixed_desc()
{
	// The numbers have to agree with each other. In set 1, tex_pair takes elements 0 and 1, so
	// tex_plain starts at element 2, and at byte 16 because two 8-byte pointers come first. In set
	// 0 one pointer precedes b_data, hence byte 8.
	gfx_descriptor_set_layout_desc d;
	d.bindings = {
		binding("u_block", 5, 0, 0, 1, 0, 0),
		binding("b_data", 6, 0, 1, 1, 1, 8),
		binding("tex_pair", 1, 1, 0, 2, 0, 0, 2),
		binding("tex_plain", 3, 1, 1, 1, 2, 16, 2),
		binding("b_stream", 8, 2, 0, 1, 0, 0, 4, 0),
	};
	// Each count is the sum over the set's bindings: 1 + 1 for set 0, 2 + 1 for set 1 and 1 for
	// set 2.
	d.element_count[0] = 2;
	d.element_count[1] = 3;
	d.element_count[2] = 1;
	// Matches b_stream, the one binding given a dynamic index; the index 0 is its place in the
	// set's offset array.
	d.dynamic_binding_count[2] = 1;
	return d;
}

} // namespace

TEST(VkDescriptorTables, BindingTypesAndStages)
{
	const VkDescriptorType types[] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_SAMPLER,
		VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
		VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC,
		VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC};
	// The engine's type numbers start at 1, so type t is found at t - 1. The neighbours 0 and 9
	// belong to the death test below.
	for (int32_t t = 1; t <= 8; ++t)
		EXPECT_EQ(GFX_vk_descriptor_type(t), types[t - 1]) << t;

	// Three low bits select stages and the rest are ignored: 0xF8 has none of the three and gives
	// 0, and 0xFF gives exactly vertex, fragment and compute.
	const struct
	{
		uint8_t bits;
		VkShaderStageFlags stages;
	} stages[] = {
		{0, 0},
		{1, VK_SHADER_STAGE_VERTEX_BIT},
		{2, VK_SHADER_STAGE_FRAGMENT_BIT},
		{4, VK_SHADER_STAGE_COMPUTE_BIT},
		{0xF8, 0},
		{0xFF, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT},
	};
	for (const auto& s : stages)
		EXPECT_EQ(GFX_vk_shader_stages(s.bits), s.stages) << int(s.bits);

	EXPECT_STREQ(GFX_vk_image_layout_name(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL),
		"VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL");
	EXPECT_STREQ(GFX_vk_image_layout_name(VkImageLayout(1000299001)), "VK_IMAGE_LAYOUT_VIDEO_ENCODE_SRC_KHR");
	// A number outside the known layouts gives a fixed text rather than null, so the result can be
	// printed as it is.
	EXPECT_STREQ(GFX_vk_image_layout_name(VkImageLayout(12345)), "Unhandled VkImageLayout");

	// The fields are the buffer handle, size 64, offset 256 and an identifier. For a dynamic
	// binding the descriptor keeps offset 0, because the real offset is supplied when the set is
	// bound; adding it in both places would count it twice.
	gfx_memory_ref ref{0x1000, 64, 256, 0xABC};
	VkDescriptorBufferInfo fixed = GFX_vk_get_descriptor_buffer_info(ref, false);
	VkDescriptorBufferInfo dynamic = GFX_vk_get_descriptor_buffer_info(ref, true);
	EXPECT_EQ(fixed.offset, 256u);
	EXPECT_EQ(dynamic.offset, 0u);
	EXPECT_EQ(dynamic.range, 64u);
}

TEST(VkDescriptorTablesDeathTest, UnknownBindingTypeEndsTheProgram)
{
	// Other tests of this program may have started the driver's threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The two values just outside the valid range 1 to 8.
	for (int32_t t : {0, 9})
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				GFX_vk_descriptor_type(t);
			},
			"Unknown descriptor type");
}

TEST_F(VkDescriptors, SetLayoutFlagsFollowPushDescriptorsAndDescriptorBuffers)
{
	// In Vulkan the push descriptor flag is 1 and the descriptor buffer flag is 16, so a push set
	// on a device with both has 17. The push flag needs the device setting as well as the module's
	// push set: with push_device false, set 0 gets the same flags as set 1.
	const struct
	{
		bool push_device;
		bool buffers;
		VkDescriptorSetLayoutCreateFlags push_set;	// flags of the module's push set
		VkDescriptorSetLayoutCreateFlags other_set;
	} rows[] = {
		{true, true, 17, 16},
		{true, false, 1, 0},
		{false, true, 16, 16},
		{false, false, 0, 0},
	};
	gfx_descriptor_set_layout_desc desc;
	desc.bindings = {binding("a", 6, 0, 0, 1, 0, 0), binding("b", 6, 1, 0, 1, 0, 0)};
	desc.element_count[0] = desc.element_count[1] = 1;
	for (const auto& r : rows)
	{
		device->m_push_descriptors = r.push_device;
		device->m_uses_descriptor_buffers = r.buffers;
		// Leaves just this row's two layouts in the record, which are compared in set order, 0 and
		// then 1.
		g_hooks.layout_flags.clear();
		auto layout = make_layout(desc, 2, 0);
		EXPECT_EQ(g_hooks.layout_flags, (std::vector<VkDescriptorSetLayoutCreateFlags>{r.push_set, r.other_set}))
			<< r.push_device << r.buffers;
		EXPECT_EQ(layout->is_push_descriptor_set(0), r.push_device);
	}
}

TEST_F(VkDescriptors, EmptyMiddleSetTakesTheDevicesEmptyLayoutAndIsSkippedAtDestruction)
{
	gfx_descriptor_set_layout_desc desc;
	desc.bindings = {binding("a", 5, 0, 0, 1, 0, 0), binding("c", 1, 2, 3, 1, 0, 0)};
	desc.element_count[0] = desc.element_count[2] = 1;
	const float layouts_before = stat("gfx/vulkan/descriptors/num_descriptor_layouts");
	auto layout = make_layout(desc, 3);
	// The layout object keeps null for the set without bindings, although the pipeline layout
	// receives a real handle in that place.
	EXPECT_EQ(layout->get_set_layout(1), VK_NULL_HANDLE);
	ASSERT_EQ(g_hooks.pipeline_layout_sets.size(), 1u);
	// Refers into the record, so it stays valid only as long as no further pipeline layout is
	// created in this test.
	const std::vector<VkDescriptorSetLayout>& sets = g_hooks.pipeline_layout_sets[0];
	ASSERT_EQ(sets.size(), 3u);
	EXPECT_EQ(sets[0], layout->get_set_layout(0));
	EXPECT_EQ(sets[1], device->m_empty_descriptor_layout);
	EXPECT_EQ(sets[2], layout->get_set_layout(2));
	// One pipeline layout was made, and it has no push constant range.
	EXPECT_EQ(g_hooks.push_constant_ranges, std::vector<uint32_t>{0});
	// Two and not three: the shared empty layout belongs to the device and is not counted for this
	// object.
	EXPECT_EQ(stat("gfx/vulkan/descriptors/num_descriptor_layouts"), layouts_before + 2);

	const VkDescriptorSetLayout made[] = {sets[0], sets[2]};
	layout.reset();
	drain();
	// The list holds sets 0 and 2 and nothing else. Destroying the empty layout here would break
	// other pipeline layouts that use it.
	EXPECT_EQ(g_hooks.destroyed_layouts, std::vector<VkDescriptorSetLayout>(made, made + 2));
	EXPECT_EQ(stat("gfx/vulkan/descriptors/num_descriptor_layouts"), layouts_before);
}

TEST_F(VkDescriptors, TemplateEntriesUseTheSlotStrideAndPushSetsPushForTheirBindPoint)
{
	device->m_push_descriptors = true;
	// Set 0 is the push set, and pipeline type 1 makes this a compute layout, which decides the
	// bind point checked below.
	auto layout = make_layout(mixed_desc(), 3, 0, 1);
	auto images = make_template(layout.get(), 1, {0, 1});
	ASSERT_EQ(g_hooks.template_entries.size(), 1u);
	const auto& e = g_hooks.template_entries[0];
	ASSERT_EQ(e.size(), 2u);
	// Offsets are counted in whole slots, not in tightly packed Vulkan infos. With a stride of 32
	// bytes, tex_pair starts at 0 x 32 = 0 and its two descriptors end at 64, where tex_plain
	// starts as element 2.
	EXPECT_EQ(e[0].offset, 0u);
	EXPECT_EQ(e[0].descriptorCount, 2u);
	EXPECT_EQ(e[1].offset, 64u);  // first slot 2
	EXPECT_EQ(e[1].descriptorType, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
	for (const auto& entry : e)
		EXPECT_EQ(entry.stride, 32u);
	EXPECT_EQ(g_hooks.templates[0].templateType, VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET);
	EXPECT_EQ(g_hooks.templates[0].descriptorSetLayout, layout->get_set_layout(1));

	auto pushed = make_template(layout.get(), 0, {0, 1});
	// Same layout, but set 0 is pushed, so the template type changes. Vulkan reads the bind point,
	// pipeline layout and set number for push templates only, which is why they are checked here
	// and not for the first template.
	EXPECT_EQ(g_hooks.templates[1].templateType, VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_PUSH_DESCRIPTORS_KHR);
	EXPECT_EQ(g_hooks.templates[1].pipelineBindPoint, VK_PIPELINE_BIND_POINT_COMPUTE);
	EXPECT_EQ(g_hooks.templates[1].pipelineLayout, layout->get_pipeline_layout());
	EXPECT_EQ(g_hooks.templates[1].set, 0u);
}

TEST_F(VkDescriptors, NullImagesWriteTheBlankTextureAndRetainNothing)
{
	install_blank();
	auto layout = make_layout(mixed_desc(), 3);
	auto update = make_template(layout.get(), 1, {0, 1});
	auto texture = make_texture(VK_IMAGE_LAYOUT_GENERAL);
	auto set = device->create_descriptor_set(layout.get(), 1);
	// Both counts are taken after the set exists but before the write, so the differences below
	// come from the write alone.
	const int32_t blank_refs = blank->get_ref_count();
	const int32_t texture_refs = texture->get_ref_count();

	// Elements 0 and 1 are the two halves of tex_pair and element 2 is tex_plain, so the one real
	// texture sits in the middle of an array with a null on either side.
	gfx_bindable_image* data[3] = {nullptr, texture.get(), nullptr};
	update->write_descriptor_set(set.get(), data);
	auto* w = reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(set->m_handle);
	ASSERT_NE(w, nullptr);
	ASSERT_TRUE(w->m_pool->is_static());
	EXPECT_EQ(w->m_slots[0].image.imageView, static_cast<VkImageView>(blank->m_image_view));
	EXPECT_EQ(w->m_slots[0].image.sampler,
		static_cast<gfx_vk_sampler*>(blank->m_sampler.get())->get_vk_sampler());
	// A null image is remembered as 0, not as the placeholder's address. That lets the reuse check
	// below match a null entry with a null entry.
	EXPECT_EQ(w->m_slots[0].bound_object, 0u);
	EXPECT_EQ(w->m_slots[2].image.sampler, VK_NULL_HANDLE);	 // a sampled image has none
	// Static sets are written for sampling, whatever the image's layout now.
	for (int i : {0, 1, 2})
		EXPECT_EQ(w->m_slots[i].image.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) << i;
	EXPECT_EQ(w->m_slots[1].bound_object, reinterpret_cast<uint64_t>(texture.get()));
	EXPECT_EQ(blank->get_ref_count(), blank_refs);
	// The wrapper holds one reference to the real texture, so it stays alive while the set may be
	// read.
	EXPECT_EQ(texture->get_ref_count(), texture_refs + 1);
	EXPECT_FALSE(w->m_handles[0]);
	EXPECT_TRUE(update->can_reuse_descriptor_set(set.get(), data));
	set.reset();
	// The reference is given back once the queue has finished with the set, so the count is
	// compared after the drain.
	drain();
	EXPECT_EQ(texture->get_ref_count(), texture_refs);
}

TEST_F(VkDescriptors, ReuseCheckCountsEveryKindOfMissAndTheHits)
{
	install_blank();
	auto layout = make_layout(mixed_desc(), 3);
	auto other_layout = make_layout(mixed_desc(), 3);
	auto images = make_template(layout.get(), 1, {0, 1});
	auto only_first = make_template(layout.get(), 1, {0});
	auto buffers = make_template(layout.get(), 0, {0, 1});
	auto foreign = make_template(other_layout.get(), 1, {0, 1});
	auto texture = make_texture(VK_IMAGE_LAYOUT_GENERAL);

	// A streaming set: its pool is not static, and its writes keep the image's current layout
	// instead of assuming the read-only one.
	gfx_descriptor_set_streaming set(nullptr, queue);
	gfx_bindable_image* data[3] = {texture.get(), nullptr, nullptr};
	EXPECT_FALSE(images->can_reuse_descriptor_set(&set, data));	 // no wrapper: nothing counted
	images->write_descriptor_set(&set, data);
	auto* w = reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(set.m_handle);
	ASSERT_NE(w, nullptr);
	EXPECT_FALSE(w->m_pool->is_static());
	EXPECT_EQ(w->m_slots[0].image.imageLayout, VK_IMAGE_LAYOUT_GENERAL);
	EXPECT_EQ(w->m_generation, 1u);

	const char* names[] = {"gfx/vulkan/descriptors/write/miss/layout", "gfx/vulkan/descriptors/write/miss/set",
		"gfx/vulkan/descriptors/write/miss/template", "gfx/vulkan/descriptors/write/miss/compatible",
		"gfx/vulkan/descriptors/write/hit"};
	// Each row fails one step later than the row before. The foreign template also differs as a
	// template, yet only the layout miss is counted, so the checks stop at the first mismatch. The
	// fourth row has the right template and fails on the changed image layout.
	struct
	{
		gfx_vk_descriptor_set_update_template* update;
		bool change_layout;
		int counted;  // index into names
		bool reused;
	} rows[] = {
		{foreign.get(), false, 0, false},
		{buffers.get(), false, 1, false},
		{only_first.get(), false, 2, false},
		{images.get(), true, 3, false},
		{images.get(), false, 4, true},
	};
	for (const auto& r : rows)
	{
		float before[5];
		for (int i = 0; i < 5; ++i)
			before[i] = stat(names[i]);
		// Set in every row, so the layout changed in the fourth row is back to general when the
		// last row expects a hit.
		texture->m_layout = r.change_layout ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
		EXPECT_EQ(r.update->can_reuse_descriptor_set(&set, data), r.reused) << names[r.counted];
		// Compares all five counters, not just the expected one, so a miss counted twice under
		// different names would fail.
		for (int i = 0; i < 5; ++i)
			EXPECT_EQ(stat(names[i]), before[i] + (i == r.counted ? 1 : 0)) << names[r.counted] << " / " << names[i];
	}
	// Registered, never changed.
	for (const char* n : {"gfx/vulkan/descriptors/write/miss/fresh", "gfx/vulkan/descriptors/write/miss/generation",
			 "gfx/vulkan/descriptors/write/count_no_set"})
		EXPECT_EQ(stat(n), 0.0f) << n;
}

TEST_F(VkDescriptors, ChangedDynamicOffsetAloneIsAHitThatBumpsTheGeneration)
{
	void* mapped = nullptr;
	VkBuffer buffer = raw->make_buffer(4096, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, &mapped);
	auto layout = make_layout(mixed_desc(), 3);
	auto update = make_template(layout.get(), 2, {0});
	gfx_descriptor_set_streaming set(nullptr, queue);
	// Size 256 at offset 512. The write below takes this reference itself as its data, since
	// b_stream reads a memory reference in place at byte 0.
	gfx_memory_ref ref{reinterpret_cast<uint64_t>(buffer), 256, 512, 0};
	update->write_descriptor_set(&set, &ref);
	auto* w = reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(set.m_handle);
	ASSERT_NE(w->m_dynamic_offsets, nullptr);
	// The offset lives beside the set and the descriptor stays at 0, so the same descriptor can
	// serve other offsets.
	EXPECT_EQ(w->m_dynamic_offsets[0], 512u);
	EXPECT_EQ(w->m_slots[0].buffer.offset, 0u);
	const uint32_t generation = w->m_generation;

	ref.offset = 1024;
	// The check is not read-only: on a match it stores the new offset in the wrapper. It raises
	// the generation just when an offset has changed, so the identical call further down leaves it
	// alone.
	EXPECT_TRUE(update->can_reuse_descriptor_set(&set, &ref));
	EXPECT_EQ(w->m_dynamic_offsets[0], 1024u);
	EXPECT_EQ(w->m_generation, generation + 1);
	EXPECT_TRUE(update->can_reuse_descriptor_set(&set, &ref));
	EXPECT_EQ(w->m_generation, generation + 1);
	// The size is part of the descriptor itself, so a different size needs a new write even with
	// the offset unchanged.
	ref.size = 128;
	EXPECT_FALSE(update->can_reuse_descriptor_set(&set, &ref));
}

TEST_F(VkDescriptors, BuffersAreFetchedOrReadInlineAndStaticUniformsAreRetained)
{
	VkBuffer uniform = raw->make_buffer(1024, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
	VkBuffer storage = raw->make_buffer(1024, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
	auto layout = make_layout(mixed_desc(), 3);
	auto update = make_template(layout.get(), 0, {0, 1});
	auto ubo = gfx_object_handle<ref_buffer>::adopt(
		new ref_buffer(device, gfx_memory_ref{reinterpret_cast<uint64_t>(uniform), 256, 0, 0x77}));
	// Laid out as the template reads it: a pointer to the uniform buffer at byte 0 and the storage
	// reference itself at byte 8. The assertion ties this to the data offsets in mixed_desc.
	struct
	{
		ref_buffer* u;
		gfx_memory_ref s;
	} data{ubo.get(), {reinterpret_cast<uint64_t>(storage), 128, 256, 0x99}};
	static_assert(offsetof(decltype(data), s) == 8);
	auto set = device->create_descriptor_set(layout.get(), 0);
	update->write_descriptor_set(set.get(), &data);
	auto* w = reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(set->m_handle);
	EXPECT_EQ(w->m_slots[0].buffer.buffer, uniform);
	EXPECT_EQ(w->m_slots[0].buffer.range, 256u);
	// The identity comes from the fetched reference, not from the buffer object's address.
	EXPECT_EQ(w->m_slots[0].bound_object, 0x77u);
	EXPECT_EQ(w->m_slots[1].buffer.offset, 256u);
	EXPECT_EQ(w->m_slots[1].bound_object, 0x99u);
	// The uniform buffer came as an object and is retained by the static set. The storage buffer
	// came as a bare reference, so there is no object to hold and its handle stays empty.
	EXPECT_EQ(w->m_handles[0].get(), static_cast<gfx_object*>(ubo.get()));
	EXPECT_FALSE(w->m_handles[1]);
	EXPECT_TRUE(update->can_reuse_descriptor_set(set.get(), &data));
	// b_data is not a dynamic binding, so its offset is inside the descriptor; going from 256 to 0
	// is a miss, unlike the dynamic case.
	data.s.offset = 0;
	EXPECT_FALSE(update->can_reuse_descriptor_set(set.get(), &data));
}

TEST_F(VkDescriptorsDeathTest, DumpLogsEverySlotAndShowsTheCrashAlert)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	install_blank();
	auto layout = make_layout(mixed_desc(), 3);
	auto update = make_template(layout.get(), 1, {0, 1});
	gfx_descriptor_set_streaming set(nullptr, queue);
	gfx_bindable_image* data[3] = {};
	update->write_descriptor_set(&set, data);
	auto* w = reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(set.m_handle);
	// The pattern allows any text, line breaks included, between the parts but fixes their order.
	// The offsets are element numbers: 1 is the second half of tex_pair and 2 is tex_plain. The
	// layout name is that of the placeholder, as the data was all null.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			update->dump_descriptor_data_and_die(w);
		},
		"Descriptor update failed for descriptor set 1. Here is what we got:(.|\n)*"
		"Binding tex_pair for layout is at offset 1 with type 1 at binding index 0(.|\n)*"
		"Layout: VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL(.|\n)*"
		"Binding tex_plain for layout is at offset 2 with type 3 at binding index 1(.|\n)*"
		"Skyvane has encountered a crash in the graphics driver and has to quit(.|\n)*"
		"Please report this to Orrinth.");
}

// ---- pools

TEST_F(VkDescriptors, DynamicPoolSizeFollowsTheLoad)
{
	auto layout = make_layout(mixed_desc(), 3);
	// Growth goes to the next power of two: 100 sets give 128. Shrinking is more reluctant: from
	// 64, a load of 12 rounds to 16 and is taken, but 20 rounds to 32, just half the size, and 64
	// stays. That gap stops the size from swinging with small changes in load.
	const struct
	{
		uint32_t start;
		uint32_t per_frame;
		uint32_t expected;
	} rows[] = {
		{8, 100, 128},
		{8, 3, 8},
		{64, 12, 16},
		{64, 16, 16},
		{64, 8, 8},
		{64, 20, 64},
		{64, 32, 64},
		{16, 3, 16},  // never shrinks at 16 or below
	};
	for (const auto& r : rows)
	{
		// A new container for each row, so no usage history from the previous row enters the
		// result.
		gfx_vk_descriptor_set_pool_container container(device, layout.get(), queue);
		gfx_vk_descriptor_set_pool_dynamic* pool = container.m_dynamic[1];
		ASSERT_NE(pool, nullptr);
		pool->m_sets_per_new_pool = r.start;
		for (uint32_t i = 0; i < r.per_frame; ++i)
			ASSERT_NE(container.allocate_set(1), nullptr);
		container.do_per_frame_maintenance();
		EXPECT_EQ(pool->m_sets_per_new_pool, r.expected) << r.start << " " << r.per_frame;
	}
}

TEST_F(VkDescriptors, RetiredPoolsWaitForTheirGenerationAndSmallOnesAreDestroyed)
{
	auto layout = make_layout(mixed_desc(), 3);
	gfx_vk_descriptor_set_pool_container container(device, layout.get(), queue);
	gfx_vk_descriptor_set_pool_dynamic* pool = container.m_dynamic[0];
	// A pool starts with room for 8 sets, so the ninth allocation retires the full pool and opens
	// another.
	for (int i = 0; i < 9; ++i)
		container.allocate_set(0);
	ASSERT_EQ(pool->m_retired_pools.size(), 1u);
	gfx_vk_descriptor_pool* retired = pool->m_retired_pools[0];
	// A retired pool is stamped with the next generation, because work not yet submitted may still
	// use its sets.
	EXPECT_EQ(retired->get_generation(), queue->get_next_generation());

	// One past what the queue has finished, so the pool still counts as in use and maintenance
	// must leave it alone.
	retired->set_generation(queue->get_committed_generation() + 1);
	container.do_per_frame_maintenance();
	EXPECT_EQ(pool->m_retired_pools.size(), 1u);
	EXPECT_EQ(pool->m_in_use.values[0], 9u);  // the current pool's one set and the retired eight

	// Done now, and the pool size has grown past it: destroyed, not recycled.
	const float pools = stat("gfx/vulkan/descriptors/dynamic/num_pools");
	retired->set_generation(queue->get_committed_generation());
	// The retired pool holds 8 sets, fewer than the new size of 32. The history is then filled
	// with loads of 32, so that maintenance does not shrink the size again and find the old pool
	// worth keeping.
	pool->m_sets_per_new_pool = 32;
	pool->m_allocations = gfx_vk_usage_ring();
	for (int i = 0; i < 32; ++i)
		pool->m_allocations.push(32);
	container.do_per_frame_maintenance();
	EXPECT_TRUE(pool->m_retired_pools.empty());
	EXPECT_TRUE(pool->m_free_pools.empty());
	EXPECT_EQ(stat("gfx/vulkan/descriptors/dynamic/num_pools"), pools - 1);
}

TEST_F(VkDescriptors, DonePoolsAreRecycledAndFreePoolsTrimmedToTheWorkingSet)
{
	auto layout = make_layout(mixed_desc(), 3);
	gfx_vk_descriptor_set_pool_container container(device, layout.get(), queue);
	gfx_vk_descriptor_set_pool_dynamic* pool = container.m_dynamic[0];
	for (int i = 0; i < 9; ++i)
		container.allocate_set(0);
	// A light load keeps the pool size at 8, so the done pool is worth keeping.
	pool->m_allocations_this_frame = 0;
	// Marks the pool as finished, so the next maintenance may reset it and put it on the free
	// list.
	pool->m_retired_pools[0]->set_generation(queue->get_committed_generation());
	container.do_per_frame_maintenance();
	ASSERT_EQ(pool->m_free_pools.size(), 1u);
	// A recycled pool hands out sets from its start again.
	EXPECT_EQ(pool->m_free_pools[0]->m_cursor, 0u);

	// In use 8 of the current pool: the limit is 1.5 x the average plus 8.
	for (int i = 0; i < 7; ++i)
		container.allocate_set(0);
	// With the recycled pool this makes four free pools of 8. The current pool and the first free
	// one come to 16 of the allowed 20; a second free one would make 24, so the last three go.
	for (int i = 0; i < 3; ++i)
		pool->m_free_pools.push_back(new gfx_vk_descriptor_pool(&container, 0, false, 8));
	gfx_vk_descriptor_pool* kept = pool->m_free_pools[0];
	// Drops the earlier sample from the average, which would otherwise move the limit.
	pool->m_in_use = gfx_vk_usage_ring();
	pool->m_allocations_this_frame = 0;
	container.do_per_frame_maintenance();
	// Working set 8: limit 20; the current pool's 8 and the first free pool's 8 fit.
	ASSERT_EQ(pool->m_free_pools.size(), 1u);
	EXPECT_EQ(pool->m_free_pools[0], kept);
}

TEST_F(VkDescriptors, ModulesPushSetPoolsHoldSlotsOnly)
{
	device->m_push_descriptors = true;
	gfx_shader_module_desc desc;
	desc.name = "vk_coloured";
	desc.expected_mapping_digest = k_vk_coloured_mapping_digest;
	desc.stages = {1, 2};
	skv_test::fake_shader_module coloured(device, desc);
	// The vertex and fragment stages share a single layout object.
	ASSERT_EQ(coloured.m_layouts.size(), 1u);
	auto* layout = static_cast<gfx_vk_descriptor_set_layout*>(coloured.m_layouts[0].get());
	EXPECT_EQ(coloured.m_kind1_set, 0);
	EXPECT_TRUE(layout->is_push_descriptor_set(0));
	gfx_vk_descriptor_set_pool_container* container = layout->get_container(queue);
	// One container per queue: asking again returns the same one, so its pools are reused.
	EXPECT_EQ(layout->get_container(queue), container);
	// A push set is written straight into the command buffer, so its wrapper has slots to remember
	// the contents but no Vulkan set. The texture set beside it is an ordinary one.
	gfx_vk_descriptor_set_wrapper* pushed = container->allocate_set(0);
	gfx_vk_descriptor_set_wrapper* textured = container->allocate_set(1);
	EXPECT_FALSE(pushed->m_pool->has_sets());
	EXPECT_NE(pushed->m_pool->m_pool, VK_NULL_HANDLE);	// the pool exists, it only hands out no sets
	EXPECT_EQ(pushed->m_set, VK_NULL_HANDLE);
	EXPECT_NE(pushed->m_slots, nullptr);
	EXPECT_EQ(pushed->m_dynamic_offsets, nullptr);
	EXPECT_NE(textured->m_set, VK_NULL_HANDLE);

	// The compute module's storage buffer became dynamic; its set has an offset array.
	desc.name = "vk_fill";
	desc.expected_mapping_digest = k_vk_fill_mapping_digest;
	desc.stages = {4};
	device->m_push_descriptors = false;
	// Reads the limits again, because the number of dynamic storage buffers the device allows must
	// be above 0 for the conversion to type 8.
	device->parse_device_capabilities();
	ASSERT_GT(device->m_max_dynamic_storage_buffers, 0u);
	skv_test::fake_shader_module fill(device, desc);
	auto* fill_layout = static_cast<gfx_vk_descriptor_set_layout*>(fill.m_layouts[0].get());
	ASSERT_EQ(fill_layout->m_desc.bindings.size(), 1u);
	EXPECT_EQ(fill_layout->m_desc.bindings[0].type, 8);
	// Each call here takes a fresh wrapper, so this check and the next look at two different sets;
	// the offsets start at 0.
	EXPECT_NE(fill_layout->get_container(queue)->allocate_set(0)->m_dynamic_offsets, nullptr);
	EXPECT_EQ(fill_layout->get_container(queue)->allocate_set(0)->m_dynamic_offsets[0], 0u);
}

TEST_F(VkDescriptors, StaticSetsFillPoolsOf128AndComeBackAfterTheGpu)
{
	install_blank();
	auto layout = make_layout(mixed_desc(), 3);
	auto update = make_template(layout.get(), 1, {0, 1});
	gfx_bindable_image* data[3] = {};
	std::vector<gfx_object_handle<gfx_descriptor_set_static>> sets;
	// One set more than a pool holds: the first pool ends up full and the second has 128 - 1 = 127
	// free.
	for (int i = 0; i < 129; ++i)
	{
		sets.push_back(device->create_descriptor_set(layout.get(), 1));
		update->write_descriptor_set(sets.back().get(), data);
	}
	gfx_vk_descriptor_set_pool_container* container = layout->get_container(queue);
	ASSERT_NE(container->m_static[1], nullptr);
	ASSERT_EQ(container->m_static[1]->m_pools.size(), 2u);
	EXPECT_EQ(container->m_static[1]->m_pools[0]->get_free_count(), 0u);
	EXPECT_EQ(container->m_static[1]->m_pools[1]->get_free_count(), 127u);

	// With work in flight a second write takes another wrapper; the first is free once the
	// queue has finished that work.
	auto busy = gfx_object_handle<gfx_vk_command_buffer>::adopt(static_cast<gfx_vk_command_buffer*>(
		device->create_command_buffer(gfx_queue_type_graphics, "busy").detach()));
	// An empty command buffer is enough: submitting it moves the next generation past the finished
	// one, and the queue then counts as busy.
	busy->begin();
	busy->end();
	busy->submit(false);
	ASSERT_GT(queue->get_next_generation(), queue->get_committed_generation());
	auto* first = reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(sets[0]->m_handle);
	// The set may still be read by the work in flight, so it cannot be rewritten in place. The new
	// wrapper comes from the second pool, which drops from 127 to 126 free.
	update->write_descriptor_set(sets[0].get(), data);
	EXPECT_NE(reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(sets[0]->m_handle), first);
	EXPECT_EQ(first->m_generation, 2u);
	EXPECT_EQ(container->m_static[1]->m_pools[1]->get_free_count(), 126u);
	drain();
	// Once the queue is done the old wrapper is back in the first pool, with its generation reset
	// and one place free there.
	EXPECT_EQ(first->m_generation, 0u);
	EXPECT_EQ(container->m_static[1]->m_pools[0]->get_free_count(), 1u);

	gfx_vk_descriptor_set_pool_container::prepare_per_frame_maintenance();
	container->do_per_frame_maintenance();
	// Two pools of 128 give 256 places. 129 are taken, since the second write traded one wrapper
	// for another, and 1 + 126 = 127 are free.
	EXPECT_EQ(stat("gfx/vulkan/descriptors/static/sets/allocated"), 129.0f);
	EXPECT_EQ(stat("gfx/vulkan/descriptors/static/sets/free"), 127.0f);
	sets.clear();
	drain();
}

TEST_F(VkDescriptors, TextureViewsAndTheirSamplersFillTheColouredTextureSet)
{
	install_blank();
	gfx_shader_module_desc module_desc;
	module_desc.name = "vk_coloured";
	module_desc.expected_mapping_digest = k_vk_coloured_mapping_digest;
	module_desc.stages = {1, 2};
	skv_test::fake_shader_module coloured(device, module_desc);
	ASSERT_EQ(coloured.m_layouts.size(), 1u);
	auto* layout = static_cast<gfx_vk_descriptor_set_layout*>(coloured.m_layouts[0].get());
	const gfx_binding_desc* tex = nullptr;
	// Looks the binding up by set instead of assuming a slot, because the layout comes from the
	// shader's mapping.
	for (const gfx_binding_desc& b : layout->m_desc.bindings)
		if (b.set == 1)
			tex = &b;
	ASSERT_NE(tex, nullptr);
	ASSERT_EQ(tex->type, 1);
	auto update = make_template(layout, 1, {tex->slot});

	gfx_sampler_desc linear;
	linear.min_filter = 1;
	linear.mag_filter = 1;
	linear.wrap_s = 1;
	gfx_texture_desc texture_desc;
	texture_desc.format = gfx_render_surface_format::rgba8;
	texture_desc.usage = gfx_texusage_sampler;
	texture_desc.width = texture_desc.height = 4;
	auto texture = gfx_object_handle<gfx_vk_texture>::adopt(
		new gfx_vk_texture(device, "coloured texture", nullptr, texture_desc, linear));
	// Storage has to exist before a view of the texture is made.
	texture->allocate_storage(false, nullptr);
	// A swizzled view: its own VkImageView, the texture's sampler.
	auto view = texture->create_texture_view(gfx_render_surface_format::none, 3 | 3 << 8 | 3 << 16 | 1 << 24, 0, 1,
		0, 1, false, 0);
	auto set = device->create_descriptor_set(layout, 1);
	// Sized to reach the binding's first element; the entries before it stay null.
	std::vector<gfx_bindable_image*> data(tex->first_element + 1, nullptr);
	data[tex->first_element] = view.get();
	update->write_descriptor_set(set.get(), data.data());

	auto* w = reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(set->m_handle);
	ASSERT_NE(w, nullptr);
	const VkDescriptorImageInfo& written = w->m_slots[tex->first_element].image;
	EXPECT_EQ(written.imageView, static_cast<gfx_vk_texture_view*>(view.get())->get_view());
	EXPECT_NE(written.imageView, texture->get_current_image()->get_view());
	// Asking the device for the same sampler description yields the same Vulkan sampler, which
	// shows that the view brings its texture's sampler along.
	EXPECT_EQ(written.sampler, static_cast<gfx_vk_sampler*>(device->create_sampler(linear).get())->get_vk_sampler());
	EXPECT_EQ(written.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	EXPECT_TRUE(update->can_reuse_descriptor_set(set.get(), data.data()));

	// Released from the user down to what it uses: the set refers to the view, and the view to the
	// texture.
	set.reset();
	view.reset();
	texture.reset();
	// Repeated because an object freed in one pass may let go of others that a later pass can then
	// free.
	for (int pass = 0; pass < 3; ++pass)
	{
		device->wait_idle();
		device->get_resource_pool()->clean_up();
	}
	device->wait_idle();
}

TEST_F(VkDescriptors, PoolsResetOnWorkersWhileTheRecorderWritesLeaveEverySetValid)
{
	// Frames of streaming writes over several layouts: the workers reset the done pools while
	// this thread goes on making pools and writing sets. The driver hands a freed set's memory
	// out again at once, so a reset that overlaps an allocation shows as a write of a set that
	// the validation layer no longer knows.
	install_blank();
	drain();
	ASSERT_EQ(queue->get_next_generation(), queue->get_committed_generation());  // every full pool is done
	// The pool is started before the layouts exist, so the first maintenance already finds workers
	// to reset pools on.
	skv_test::own_threadpool workers;
	workers.start();
	std::vector<gfx_object_handle<gfx_vk_descriptor_set_layout>> layouts;
	std::vector<gfx_object_handle<gfx_vk_descriptor_set_update_template>> updates;
	for (int i = 0; i < 4; ++i)
	{
		layouts.push_back(make_layout(mixed_desc(), 3));
		updates.push_back(make_template(layouts.back().get(), 1, {0, 1}));
	}
	gfx_bindable_image* data[3] = {};
	for (int frame = 0; frame < 20 && !HasFailure(); ++frame)
	{
		for (size_t l = 0; l < layouts.size(); ++l)
		{
			// A new streaming set for each layout and frame, so no wrapper is carried over from
			// the frame before.
			gfx_descriptor_set_streaming set(nullptr, queue);
			// A load that changes from frame to frame: pools are made, recycled and trimmed.
			for (int i = 0; i < 32 * int(1 + (frame + l) % 3); ++i)
				updates[l]->write_descriptor_set(&set, data);
		}
		// Maintenance passes the finished pools to the workers, and the next frame's writes begin
		// without waiting for them. That overlap is what the test is about.
		for (auto& layout : layouts)
			layout->get_container(queue)->do_per_frame_maintenance();
	}
	// The free lists are read below without a lock, so the workers must have stopped first.
	workers.stop();
	// Only a worker's reset puts a pool on the free lists here.
	size_t recycled = 0;
	for (auto& layout : layouts)
		recycled += layout->get_container(queue)->m_dynamic[1]->m_free_pools.size();
	// Guards against a test that proves nothing: with 0 here, no reset would have run beside the
	// writes.
	EXPECT_GT(recycled, 0u);
	// The templates were built from plain pointers to the layouts, so they go first.
	updates.clear();
	layouts.clear();
	drain();
}
