// Descriptor buffers over the software driver, which has none: the driver's descriptor calls are
// stood in by fakes that record what was asked and write recognisable bytes; set layouts, buffers
// and streaming memory are real (the descriptor-buffer bits are stripped on the way).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "kit/gfx_fake.h"
#include "kit/runloop_owner.h"
#include "vk_raw_objects.h"
#include "vk_device_test.h"

namespace {

// Both masks hold the bits the software driver does not know. The two create hooks clear them from
// a copy of the request, so the code under test can ask for descriptor buffers as usual.
constexpr VkDescriptorSetLayoutCreateFlags k_buffer_flag = VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
constexpr VkBufferUsageFlags k_descriptor_usage =
	VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT | VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT;

// One record per get_descriptor call. Samplers and images leave address and range at 0; only the
// two buffer kinds fill them.
struct got
{
	VkDescriptorType type;
	size_t size;
	uint64_t address;
	VkDeviceSize range;
};

std::vector<got> g_got;
// Sizes the fake driver reports, keyed by the real layout handle. create_layout fills it and
// layout_size reads it.
std::map<VkDescriptorSetLayout, VkDeviceSize> g_sizes;
// A queue: each set layout created takes the front entry. With it empty, layouts are still made,
// but no size is recorded for them.
std::vector<VkDeviceSize> g_next_sizes;
// The driver's own entry points, which the create hooks forward to. SetUp must fill them before it
// installs the hooks, or a hook would end up calling itself.
PFN_vkCreateDescriptorSetLayout s_real_create_layout;
PFN_vkCreateBuffer s_create_buffer;

VKAPI_ATTR VkResult VKAPI_CALL create_layout(VkDevice d, const VkDescriptorSetLayoutCreateInfo* info,
	const VkAllocationCallbacks* a, VkDescriptorSetLayout* out)
{
	// A shallow copy is enough, since only the flags change. The caller's struct is const and
	// stays as it was.
	VkDescriptorSetLayoutCreateInfo copy = *info;
	copy.flags &= ~k_buffer_flag;
	const VkResult r = s_real_create_layout(d, &copy, a, out);
	// The size can only be filed after the real call, because the handle that serves as its key
	// does not exist before.
	if (!g_next_sizes.empty())
	{
		g_sizes[*out] = g_next_sizes.front();
		g_next_sizes.erase(g_next_sizes.begin());
	}
	return r;
}

VKAPI_ATTR VkResult VKAPI_CALL create_buffer(VkDevice d, const VkBufferCreateInfo* info,
	const VkAllocationCallbacks* a, VkBuffer* out)
{
	VkBufferCreateInfo copy = *info;
	copy.usage &= ~k_descriptor_usage;
	return s_create_buffer(d, &copy, a, out);
}

// The map's operator[] gives 0 for a layout that had no queued size, and adds it to the map.
VKAPI_ATTR void VKAPI_CALL layout_size(VkDevice, VkDescriptorSetLayout layout, VkDeviceSize* size)
{
	*size = g_sizes[layout];
}

// Every binding starts on its own 64-byte step, whatever its type or count: binding 2 is at 128. A
// test's set size has to leave room for that, so bindings 0 to 2 go with 192 or more.
VKAPI_ATTR void VKAPI_CALL binding_offset(VkDevice, VkDescriptorSetLayout, uint32_t binding, VkDeviceSize* offset)
{
	*offset = binding * 64;
}

// Writes the descriptor's size in bytes of one value: the low byte of what it describes.
VKAPI_ATTR void VKAPI_CALL get_descriptor(VkDevice, const VkDescriptorGetInfoEXT* info, size_t size, void* out)
{
	// The size is kept as asked, so it shows which descriptor size the caller took from the device
	// properties.
	got g{info->type, size, 0, 0};
	uint64_t what = 0;
	switch (info->type)
	{
	case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
		g.address = info->data.pUniformBuffer->address;
		g.range = info->data.pUniformBuffer->range;
		what = g.address;
		break;
	case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
		g.address = info->data.pStorageBuffer->address;
		g.range = info->data.pStorageBuffer->range;
		what = g.address;
		break;
	case VK_DESCRIPTOR_TYPE_SAMPLER: what = reinterpret_cast<uint64_t>(*info->data.pSampler); break;
	// Any other type is read as an image through pSampledImage. The image members of this union
	// all point to the same struct type, so one case serves them all; a texel buffer type would
	// not fit here.
	default: what = reinterpret_cast<uint64_t>(info->data.pSampledImage->imageView); break;
	}
	g_got.push_back(g);
	// Setting the low bit keeps the byte from ever being 0, so a written descriptor stands out
	// from zeroed memory even when the low byte is 0: 0x10200 gives 0x01, 0x400A6 gives 0xA7. The
	// price is that two addresses differing only in bit 0 look alike.
	std::memset(out, int(what & 0xff) | 1, size);
}

// What the command buffer sent; the driver never sees these calls.
struct offsets_call
{
	uint32_t first_set;
	std::vector<uint32_t> indices;
	std::vector<VkDeviceSize> offsets;
};
// One inner list per bind call, in the order the buffers were passed; the indices in offsets_call
// count into such a list.
std::vector<std::vector<VkDeviceAddress>> g_buffer_binds;
std::vector<offsets_call> g_offsets;

VKAPI_ATTR void VKAPI_CALL bind_buffers(VkCommandBuffer, uint32_t count, const VkDescriptorBufferBindingInfoEXT* infos)
{
	std::vector<VkDeviceAddress> addresses;
	for (uint32_t i = 0; i < count; ++i)
		addresses.push_back(infos[i].address);
	g_buffer_binds.push_back(addresses);
}

VKAPI_ATTR void VKAPI_CALL set_offsets(VkCommandBuffer, VkPipelineBindPoint, VkPipelineLayout, uint32_t first,
	uint32_t count, const uint32_t* indices, const VkDeviceSize* offsets)
{
	// The arrays are copied because the caller owns them and may reuse them once the call returns.
	g_offsets.push_back({first, {indices, indices + count}, {offsets, offsets + count}});
}

// The offset is where the binding's value starts in the data block handed to a template, not where
// its descriptor goes; the latter comes from binding_offset.
gfx_binding_desc binding(int32_t type, uint32_t set, uint32_t slot, uint32_t count, int32_t offset)
{
	gfx_binding_desc b;
	b.name = "b";
	b.type = type;
	b.set = set;
	b.slot = slot;
	b.element_count = count;
	b.data_offset = offset;
	b.stage_mask = 3;
	return b;
}

// Swaps process-wide Vulkan function pointers and edits the shared device, so all of it has to be
// put back after each test. Tests build layouts and templates through the helpers, then look at
// the records the fakes left in the globals.
class VkDescriptorBuffers : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// The base may leave no device; then nothing is hooked, and TearDown makes the same check
		// before restoring.
		if (!device)
			return;
		bring_to_life();
		// The records are globals and would otherwise carry over from the test before.
		g_got.clear();
		g_sizes.clear();
		g_next_sizes.clear();
		s_real_create_layout = vkCreateDescriptorSetLayout;
		s_create_buffer = vkCreateBuffer;
		saved_get = vkGetDescriptorEXT;
		saved_size = vkGetDescriptorSetLayoutSizeEXT;
		saved_offset = vkGetDescriptorSetLayoutBindingOffsetEXT;
		saved_bind_buffers = vkCmdBindDescriptorBuffersEXT;
		saved_set_offsets = vkCmdSetDescriptorBufferOffsetsEXT;
		// From here on the pointers lead to the fakes. Each one was saved above first, including
		// those the driver may have left null.
		vkCmdBindDescriptorBuffersEXT = bind_buffers;
		vkCmdSetDescriptorBufferOffsetsEXT = set_offsets;
		g_buffer_binds.clear();
		g_offsets.clear();
		vkCreateDescriptorSetLayout = create_layout;
		vkCreateBuffer = create_buffer;
		vkGetDescriptorEXT = get_descriptor;
		vkGetDescriptorSetLayoutSizeEXT = layout_size;
		vkGetDescriptorSetLayoutBindingOffsetEXT = binding_offset;
		// A reference into the physical device, so the writes below change what the code under
		// test reads. The copy in saved_properties has to be taken before the first of them.
		auto& p = device->get_vk_physical_device()->m_descriptor_buffer_properties;
		saved_properties = p;
		// Sizes are kept small and differ between buffers, samplers and images, so an entry built
		// with the wrong kind's size shows up in the tests.
		p.uniformBufferDescriptorSize = 16;
		p.storageBufferDescriptorSize = 16;
		p.samplerDescriptorSize = 8;
		p.combinedImageSamplerDescriptorSize = 32;
		p.sampledImageDescriptorSize = 32;
		p.storageImageDescriptorSize = 32;
		p.descriptorBufferOffsetAlignment = 64;
		// The device's factory functions and new command buffers follow this flag, so it is set
		// once the hooks and sizes are ready for them.
		device->m_uses_descriptor_buffers = true;
		module = std::make_unique<skv_test::fake_shader_module>(device, "descriptor buffers");
		// Static sets learn their uploaded memory on the main run loop.
		runloop.start();
	}

	void TearDown() override
	{
		if (device)
		{
			// The thread's streaming allocators go with its record (the device outlives the tests);
			// deferred destruction runs with the hooks still in place.
			drain();
			device->exit_thread();
			device->enter_thread();
			device->flush_async_work();
			device->wait_idle();
			drain();
			// Released while the hooks and the flag still stand, like everything else made under
			// them.
			module.reset();
			device->m_uses_descriptor_buffers = false;
			device->get_vk_physical_device()->m_descriptor_buffer_properties = saved_properties;
			vkCreateDescriptorSetLayout = s_real_create_layout;
			vkCreateBuffer = s_create_buffer;
			vkGetDescriptorEXT = saved_get;
			vkGetDescriptorSetLayoutSizeEXT = saved_size;
			vkGetDescriptorSetLayoutBindingOffsetEXT = saved_offset;
			vkCmdBindDescriptorBuffersEXT = saved_bind_buffers;
			vkCmdSetDescriptorBufferOffsetsEXT = saved_set_offsets;
		}
		runloop.stop();
		vk_device_test::TearDown();
	}

	// Sets 0..sets-1; each set layout made gets the next size.
	gfx_object_handle<gfx_vk_descriptor_buffer_layout> make_layout(const std::vector<gfx_binding_desc>& bindings,
		uint32_t sets, std::vector<VkDeviceSize> sizes)
	{
		gfx_descriptor_set_layout_desc desc;
		desc.bindings = bindings;
		// The layout's constructor takes the module, so the set count has to be in place before it
		// runs.
		module->m_num_descriptor_sets = sets;
		// Assignment replaces whatever an earlier layout left unused. A set without bindings makes
		// no layout and takes no size, so the list has one entry per set that has bindings.
		g_next_sizes = std::move(sizes);
		return gfx_object_handle<gfx_vk_descriptor_buffer_layout>::adopt(
			new gfx_vk_descriptor_buffer_layout(device, desc, module.get()));
	}

	// The slots become entries in the order given, repeats included; the template itself puts them
	// in the layout's order.
	gfx_object_handle<gfx_vk_descriptor_buffer_update_template> make_template(gfx_descriptor_set_layout* layout,
		uint32_t set, std::vector<uint32_t> slots)
	{
		gfx_descriptor_set_update_template_desc desc;
		desc.set = set;
		for (uint32_t s : slots)
			desc.entries.push_back({s, 0});
		return gfx_object_handle<gfx_vk_descriptor_buffer_update_template>::adopt(
			new gfx_vk_descriptor_buffer_update_template(device, layout, desc));
	}

	std::unique_ptr<skv_test::fake_shader_module> module;
	skv_test::runloop_owner runloop;
	VkPhysicalDeviceDescriptorBufferPropertiesEXT saved_properties{};
	PFN_vkGetDescriptorEXT saved_get = nullptr;
	PFN_vkGetDescriptorSetLayoutSizeEXT saved_size = nullptr;
	PFN_vkGetDescriptorSetLayoutBindingOffsetEXT saved_offset = nullptr;
	PFN_vkCmdBindDescriptorBuffersEXT saved_bind_buffers = nullptr;
	PFN_vkCmdSetDescriptorBufferOffsetsEXT saved_set_offsets = nullptr;
};

// A uniform buffer whose reference the test chooses.
class ref_descriptor_buffer : public skv_test::fake_buffer_static
{
public:
	// The base gets its size from the reference, so the buffer's size and the one in its reference
	// agree.
	ref_descriptor_buffer(gfx_logical_device* device, gfx_memory_ref r)
		: fake_buffer_static(device, "uniform", gfx_buffer_usage_none, r.size, gfx_memory_pool(0),
			  gfx_allocation_behavior(0)),
		  ref(r)
	{
	}
	gfx_memory_ref fetch_ref() override { return ref; }
	// The members are, in order, buffer, size, offset and address; the tests fill them by
	// position.
	gfx_memory_ref ref;
};

} // namespace

TEST(VkDescriptorBufferRings, RecordsRecycleByFrameStamp)
{
	// 192 is the step: the number of host bytes each record gets for its descriptors.
	gfx_vk_descriptor_buffer_allocator allocator(192);
	std::vector<gfx_vk_descriptor_buffer_wrapper*> first;
	for (int i = 0; i < 1024; ++i)
		first.push_back(allocator.allocate_wrapper(10));
	EXPECT_EQ(allocator.get_ring_count(), 1u);
	// Records handed out in turn have adjoining host blocks.
	EXPECT_EQ(first[1]->host - first[0]->host, 192);
	// All ones marks a record that has not been given a place in GPU memory yet.
	EXPECT_EQ(first[0]->ref.buffer, ~uint64_t(0));
	// All 1024 records of the first ring carry stamp 10, the frame being asked for, so none of
	// them may be taken again.
	gfx_vk_descriptor_buffer_wrapper* overflow = allocator.allocate_wrapper(10);
	EXPECT_EQ(allocator.get_ring_count(), 2u) << "the 1025th write of a frame opens a second ring";
	EXPECT_EQ(overflow->frame, 10u);
	// The next frame takes the first ring's oldest records again.
	EXPECT_EQ(allocator.allocate_wrapper(11), first[0]);
	EXPECT_EQ(allocator.allocate_wrapper(11), first[1]);
	// Taking a record stamps it anew, which protects it for the rest of frame 11.
	EXPECT_EQ(first[0]->frame, 11u);
	EXPECT_EQ(allocator.get_ring_count(), 2u);
}

TEST_F(VkDescriptorBuffers, StepIsTheLargestSetAndEntriesTakeTheirOffsets)
{
	// Sets 0 and 2 have bindings and set 1 has none, so the two sizes go to sets 0 and 2. The step
	// must fit the largest set, here 192, because one allocator serves them all.
	auto layout = make_layout({binding(5, 0, 0, 1, 0), binding(1, 2, 1, 2, 0), binding(2, 2, 2, 1, 16)}, 3,
		{64, 192});
	EXPECT_EQ(layout->get_set_size(0), 64u);
	EXPECT_EQ(layout->get_set_size(1), 0u) << "no bindings, no layout";
	EXPECT_EQ(layout->get_set_size(2), 192u);
	EXPECT_EQ(layout->get_allocator()->get_step(), 192u);
	gfx_vk_descriptor_buffer_wrapper* a = layout->allocate_descriptor_buffer_wrapper(1);
	gfx_vk_descriptor_buffer_wrapper* b = layout->allocate_descriptor_buffer_wrapper(1);
	EXPECT_EQ(b->host - a->host, 192);

	auto t = make_template(layout.get(), 2, {1, 2});
	// One entry per named slot, not per element: slot 1 holds two elements and still gives a
	// single entry.
	ASSERT_EQ(t->m_buffer_entries.size(), 2u);
	EXPECT_EQ(t->m_buffer_entries[0].offset, 64u);
	EXPECT_EQ(t->m_buffer_entries[0].descriptor_size, 32u);
	EXPECT_EQ(t->m_buffer_entries[1].offset, 128u);
	EXPECT_EQ(t->m_buffer_entries[1].descriptor_size, 8u);

	// A binding named twice gets an entry per naming, still in the layout's order.
	auto twice = make_template(layout.get(), 2, {1, 2, 1});
	ASSERT_EQ(twice->m_buffer_entries.size(), 3u);
	// Slot 1 at 1 * 64 comes twice, then slot 2 at 2 * 64, although the slots were named 1, 2, 1.
	const uint64_t offsets[] = {64, 64, 128};
	for (size_t i = 0; i < 3; ++i)
		EXPECT_EQ(twice->m_buffer_entries[i].offset, offsets[i]) << i;
}

TEST_F(VkDescriptorBuffers, WritesEveryKindAtItsOffset)
{
	// Set 0: a dynamic uniform buffer (binding 0), a storage buffer inline (1), two samplers (2).
	auto layout = make_layout({binding(7, 0, 0, 1, 0), binding(6, 0, 1, 1, 8), binding(2, 0, 2, 2, 40)}, 1, {256});
	auto t = make_template(layout.get(), 0, {0, 1, 2});
	// Made with the hooks in place, so the sampler's stored bytes come from get_descriptor.
	auto sampler = gfx_object_handle<gfx_vk_sampler>::adopt(new gfx_vk_sampler(device, gfx_null_sampler_desc));
	ASSERT_NE(sampler->get_descriptor(), nullptr) << "samplers keep their descriptor bytes";
	EXPECT_EQ(sampler->get_descriptor()[0], uint8_t(reinterpret_cast<uint64_t>(sampler->m_sampler) & 0xff) | 1);

	ref_descriptor_buffer uniform(device, {1, 256, 512, 0x10000});
	const gfx_memory_ref storage{2, 64, 128, 0x20000};
	// Bytes 0 to 7 hold a pointer to the uniform buffer, the storage reference sits by value from
	// 8, and two sampler pointers fill 40 to 55. These match the data offsets in the layout above.
	uint8_t data[56] = {};
	gfx_buffer_static* uniform_ptr = &uniform;
	gfx_sampler* samplers[2] = {sampler.get(), sampler.get()};
	std::memcpy(data, &uniform_ptr, 8);
	std::memcpy(data + 8, &storage, sizeof(storage));
	std::memcpy(data + 40, samplers, sizeof(samplers));

	// Creating the sampler already left a record; without this the count below would include it.
	g_got.clear();
	// Zero filled, so any byte no descriptor reached still reads 0.
	std::vector<uint8_t> block(256, 0);
	t->write_descriptor_buffer(layout.get(), data, block.data());
	ASSERT_EQ(g_got.size(), 2u) << "the sampler's bytes are copied, not asked for";
	EXPECT_EQ(g_got[0].type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) << "a dynamic uniform buffer is a plain one";
	EXPECT_EQ(g_got[0].address, 0x10000u + 512u) << "its offset is in the address";
	EXPECT_EQ(g_got[0].range, 256u);
	EXPECT_EQ(g_got[1].type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
	EXPECT_EQ(g_got[1].address, 0x20000u + 128u);
	// 0x10200 ends in 0x00, which becomes 0x01; the storage address 0x20080 below gives 0x81.
	EXPECT_EQ(block[0], uint8_t((0x10000 + 512) & 0xff) | 1);
	EXPECT_EQ(block[64], uint8_t((0x20000 + 128) & 0xff) | 1);
	EXPECT_EQ(std::memcmp(block.data() + 128, sampler->get_descriptor(), 8), 0);
	// A second 8-byte sampler descriptor would begin here, at 128 + 8.
	EXPECT_EQ(block[136], 0) << "a sampler binding writes its first descriptor only";
}

TEST_F(VkDescriptorBuffers, StreamingSetsAreReusedInTheirFrameAndTheNext)
{
	auto layout = make_layout({binding(6, 0, 0, 1, 0)}, 1, {64});
	auto t = make_template(layout.get(), 0, {0});
	gfx_memory_ref storage{2, 64, 0, 0x30000};
	gfx_descriptor_set_streaming set(device, device->get_generic_queue());

	t->write_descriptor_set(&set, &storage);
	// The set's handle is not a Vulkan handle in this mode but a pointer to the record.
	auto* record = reinterpret_cast<gfx_vk_descriptor_buffer_wrapper*>(set.m_handle);
	ASSERT_NE(record, nullptr);
	// The stamp is one ahead so that the set stays reusable for one more frame: written in frame 5
	// it carries 6, frames 5 and 6 accept it, and 7 does not.
	EXPECT_EQ(record->frame, device->get_frame() + 1);
	EXPECT_EQ(record->set_index, 0u);
	EXPECT_NE(record->ref.buffer, ~uint64_t(0)) << "placed in streaming memory";
	// 64 is the offset alignment that SetUp put into the properties.
	EXPECT_EQ(record->ref.offset % 64, 0u);
	EXPECT_EQ(record->host[0], uint8_t(0x30000 & 0xff) | 1);

	EXPECT_TRUE(t->can_reuse_descriptor_set(&set, &storage)) << "frame F";
	// The address becomes 0x30010, whose fake byte is 0x11 instead of 0x01. An offset of 1 would
	// not do, as the fake would write the same byte for it.
	storage.offset = 16;
	EXPECT_FALSE(t->can_reuse_descriptor_set(&set, &storage)) << "other bytes";
	storage.offset = 0;
	device->mark_end_of_frame();
	EXPECT_TRUE(t->can_reuse_descriptor_set(&set, &storage)) << "frame F + 1";
	device->mark_end_of_frame();
	EXPECT_FALSE(t->can_reuse_descriptor_set(&set, &storage)) << "frame F + 2 writes again";

	auto fixed = gfx_object_handle<gfx_vk_descriptor_buffer_static>::adopt(
		new gfx_vk_descriptor_buffer_static(device, layout.get(), 0));
	EXPECT_FALSE(t->can_reuse_descriptor_set(fixed.get(), &storage)) << "never written";
	// Gives the set a handle and a fresh stamp by hand, so that the missing host copy is the one
	// reason left to refuse.
	fixed->m_handle = reinterpret_cast<uint64_t>(&fixed->m_wrapper);
	fixed->m_wrapper.frame = device->get_frame() + 1;
	EXPECT_FALSE(t->can_reuse_descriptor_set(fixed.get(), &storage)) << "a static set's record has no host copy";
}

// The driver sizes a set's layout; the reuse check compares whatever size it gave.
TEST_F(VkDescriptorBuffers, TheReuseCheckTakesSetsOfAnySize)
{
	// The set is 131072 bytes, while its single binding writes a 16-byte descriptor at the start.
	auto layout = make_layout({binding(6, 0, 0, 1, 0)}, 1, {128 * 1024});
	auto t = make_template(layout.get(), 0, {0});
	gfx_memory_ref storage{2, 64, 0, 0x30000};
	gfx_descriptor_set_streaming set(device, device->get_generic_queue());

	t->write_descriptor_set(&set, &storage);
	EXPECT_TRUE(t->can_reuse_descriptor_set(&set, &storage));
	storage.offset = 16;
	EXPECT_FALSE(t->can_reuse_descriptor_set(&set, &storage));
}

TEST_F(VkDescriptorBuffers, TheFactoryMakesTheBufferFormsAndStaticWritesTakeANewBufferEachTime)
{
	module->m_num_descriptor_sets = 1;
	gfx_descriptor_set_layout_desc desc;
	desc.bindings = {binding(6, 0, 0, 1, 0)};
	// The layout comes from the device here and not from make_layout, so its size has to be queued
	// by hand.
	g_next_sizes = {64};
	auto layout = device->create_descriptor_set_layout(module.get(), desc);
	ASSERT_NE(dynamic_cast<gfx_vk_descriptor_buffer_layout*>(layout.get()), nullptr);
	gfx_descriptor_set_update_template_desc template_desc;
	template_desc.set = 0;
	template_desc.entries.push_back({0, 0});
	auto t = device->create_descriptor_set_update_template(layout.get(), template_desc);
	ASSERT_NE(dynamic_cast<gfx_vk_descriptor_buffer_update_template*>(t.get()), nullptr);
	auto set = device->create_descriptor_set(layout.get(), 0);
	auto* fixed = dynamic_cast<gfx_vk_descriptor_buffer_static*>(set.get());
	ASSERT_NE(fixed, nullptr);

	// The low byte 0xA6 turns into 0xA7 in the fake, a value the readback below can recognise.
	const gfx_memory_ref storage{2, 64, 0, 0x400A6};
	t->write_descriptor_set(set.get(), &storage);
	// The record is a member of the set, so the handle stays the same through rewrites and only
	// the record's contents change.
	EXPECT_EQ(set->m_handle, reinterpret_cast<uint64_t>(&fixed->m_wrapper));
	// Takes a reference of its own, which keeps the first buffer alive past the rewrite further
	// down.
	gfx_object_handle<gfx_buffer_static> first(fixed->get_buffer());
	ASSERT_TRUE(first);
	EXPECT_EQ(first->m_size, 64u);
	EXPECT_EQ(first->get_name(), "descriptor buffer");
	EXPECT_EQ(fixed->m_wrapper.ref.buffer, first->fetch_ref().buffer) << "the staged contents until the upload";
	EXPECT_EQ(fixed->m_wrapper.set_index, 0u);
	EXPECT_EQ(fixed->m_wrapper.host, nullptr);
	EXPECT_FALSE(t->can_reuse_descriptor_set(set.get(), &storage)) << "static sets are never reused";

	// Once uploaded, the record names the buffer's own memory, which holds the descriptors.
	device->wait_idle();
	UTL_runloop_drain();
	const gfx_memory_ref uploaded = first->fetch_ref();
	EXPECT_EQ(fixed->m_wrapper.ref.buffer, uploaded.buffer);
	EXPECT_EQ(fixed->m_wrapper.ref.address, uploaded.address);
	{
		skv_test::vk_raw_objects raw(device);
		void* mapped = nullptr;
		VkBuffer copy = raw.make_buffer(64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &mapped);
		auto cb = recording("descriptor readback");
		// The source offset is needed because the buffer's memory may start partway into the
		// Vulkan buffer it lives in.
		const VkBufferCopy region{uploaded.offset, 0, 64};
		vkCmdCopyBuffer(cb->get_command_buffer(), reinterpret_cast<VkBuffer>(uploaded.buffer), copy, 1, &region);
		cb->end();
		cb->submit();
		// The copy must have run before the mapped bytes are read.
		drain();
		const auto* bytes = static_cast<const uint8_t*>(mapped);
		// 16 is the storage descriptor size from SetUp; the other 48 bytes of the set are not
		// checked.
		EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(16, 0xA7)) << "the storage descriptor";
	}

	t->write_descriptor_set(set.get(), &storage);
	EXPECT_NE(fixed->get_buffer(), first.get()) << "a rewrite makes a new buffer";
	EXPECT_EQ(first->get_ref_count(), 1) << "and lets the old one go";
	first.reset();
	device->wait_idle();
	UTL_runloop_drain();
	EXPECT_EQ(fixed->m_wrapper.ref.buffer, fixed->get_buffer()->fetch_ref().buffer);
}

TEST_F(VkDescriptorBuffers, DrawsBindEachBufferOnceAndSendOffsetsOnlyWhenTheyChange)
{
	// Sets 0 and 2 are used; set 1 has no template.
	auto layout = make_layout({binding(6, 0, 0, 1, 0), binding(6, 1, 0, 1, 0), binding(6, 2, 0, 1, 0)}, 3,
		{64, 64, 64});
	auto streamed_template = make_template(layout.get(), 0, {0});
	auto static_template = make_template(layout.get(), 2, {0});
	const gfx_memory_ref storage{2, 64, 0, 0x50000};
	gfx_descriptor_set_streaming streamed(device, device->get_generic_queue());
	streamed_template->write_descriptor_set(&streamed, &storage);
	auto fixed = device->create_descriptor_set(layout.get(), 2);
	static_template->write_descriptor_set(fixed.get(), &storage);
	// Lets the static set's upload finish now, so its address does not move in the middle of the
	// checks below.
	device->wait_idle();
	UTL_runloop_drain();
	const auto* streamed_record = reinterpret_cast<const gfx_vk_descriptor_buffer_wrapper*>(streamed.m_handle);
	const auto* static_record = reinterpret_cast<const gfx_vk_descriptor_buffer_wrapper*>(fixed->m_handle);
	ASSERT_NE(streamed_record->ref.address, 0u) << "buffers have device addresses";
	// Two different buffers are needed, or the second would share index 0 and the index check
	// below would mean nothing.
	ASSERT_NE(streamed_record->ref.address, static_record->ref.address);

	auto cb = recording("descriptor buffers");
	ASSERT_TRUE(cb->m_uses_descriptor_buffers);
	// Sets by hand the layout, templates and set count that the bind works from, so no pipeline is
	// needed.
	cb->m_current_layout = layout.get();
	cb->m_templates[0] = streamed_template.get();
	cb->m_templates[2] = static_template.get();
	cb->m_set_count = 3;
	cb->bind_descriptor_set(&streamed);
	cb->bind_descriptor_set(fixed.get());
	cb->bind_descriptor_sets(VK_PIPELINE_BIND_POINT_GRAPHICS);
	ASSERT_EQ(g_buffer_binds.size(), 1u);
	// Buffers are listed in set order: set 0 gets index 0 and set 2 gets index 1.
	EXPECT_EQ(g_buffer_binds[0], (std::vector<VkDeviceAddress>{streamed_record->ref.address, static_record->ref.address}));
	// One call can only cover consecutive sets, so the gap at set 1 splits the offsets into a call
	// from set 0 and another from set 2.
	ASSERT_EQ(g_offsets.size(), 2u) << "set 1 is not used: two runs";
	EXPECT_EQ(g_offsets[0].first_set, 0u);
	EXPECT_EQ(g_offsets[0].offsets, std::vector<VkDeviceSize>{streamed_record->ref.offset});
	EXPECT_EQ(g_offsets[1].first_set, 2u);
	EXPECT_EQ(g_offsets[1].indices, std::vector<uint32_t>{1});
	EXPECT_EQ(g_offsets[1].offsets, std::vector<VkDeviceSize>{static_record->ref.offset});

	cb->bind_descriptor_sets(VK_PIPELINE_BIND_POINT_GRAPHICS);
	EXPECT_EQ(g_buffer_binds.size(), 1u);
	EXPECT_EQ(g_offsets.size(), 2u) << "nothing changed";

	// Binding the same set again marks its offset for sending, while its buffer is already in the
	// bound list.
	cb->bind_descriptor_set(fixed.get());
	cb->bind_descriptor_sets(VK_PIPELINE_BIND_POINT_COMPUTE);
	EXPECT_EQ(g_buffer_binds.size(), 1u);
	ASSERT_EQ(g_offsets.size(), 3u) << "a rebound set sends its own run";
	EXPECT_EQ(g_offsets[2].first_set, 2u);

	cb->invalidate_descriptor_bindings();
	cb->bind_descriptor_sets(VK_PIPELINE_BIND_POINT_GRAPHICS);
	// Three runs so far plus one each for sets 0 and 2.
	EXPECT_EQ(g_offsets.size(), 5u) << "invalidation sends every offset again";

	// A static set rewritten while bound moves to a new buffer (its staging one until the upload
	// is done) without a new bind record.
	static_template->write_descriptor_set(fixed.get(), &storage);
	// static_record still points at the same record; the rewrite changed the address inside it,
	// which the next bind has to notice.
	ASSERT_NE(static_record->ref.address, g_buffer_binds[0][1]);
	cb->bind_descriptor_sets(VK_PIPELINE_BIND_POINT_GRAPHICS);
	ASSERT_EQ(g_buffer_binds.size(), 2u);
	EXPECT_EQ(g_buffer_binds[1][1], static_record->ref.address);
	// With a new buffer list both sets send their offsets again, not just the rewritten one: 5 +
	// 2.
	EXPECT_EQ(g_offsets.size(), 7u);

	cb->reset_descriptor_bindings();
	// After the reset only set 0 is bound again, so the third list is built without the static
	// set.
	cb->bind_descriptor_set(&streamed);
	cb->bind_descriptor_sets(VK_PIPELINE_BIND_POINT_GRAPHICS);
	EXPECT_EQ(g_buffer_binds.size(), 3u) << "a reset forgets the bound buffers";
	cb->end();
	cb->submit();
	drain();
	// The last rewrite left an upload under way; it is finished here, before the sets and
	// templates go out of scope.
	device->wait_idle();
	UTL_runloop_drain();
}
