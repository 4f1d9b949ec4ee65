// Every factory slot of the Vulkan device answers on Mesa's software driver, and the decisions
// the slots take themselves: buffer kinds by allocation behaviour, alignments, shared samplers,
// the depth formats, the shader-cache fingerprint and the memory diagnostics.
#include <gtest/gtest.h>

#include <functional>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/gfx_assert.h"
#include "kit/death.h"
#include "kit/environment.h"
#include "vk_device_test.h"

namespace {

class VkDeviceFactory : public skv_test::vk_device_test
{
protected:
	// A skip or a fatal failure inside the base SetUp only returns from that function, so this one
	// has to look at device itself before it goes on.
	void SetUp() override
	{
		vk_device_test::SetUp();
		if (!device)
			return;
		bring_to_life();
	}
};

using VkDeviceFactoryDeathTest = VkDeviceFactory;

// Describes a 4x4 texture; every field not set here keeps its default. The requirements test below
// counts on this size when it works out its lower bound for rgba8.
gfx_texture_desc small_texture(gfx_render_surface_format format, gfx_texture_usage usage)
{
	gfx_texture_desc d;
	d.format = format;
	d.width = d.height = 4;
	d.usage = usage;
	return d;
}

TEST_F(VkDeviceFactory, EverySlotAnswers)
{
	// The rows only store their lambdas; nothing is created until the loop calls them. A handle
	// made in a row is a temporary that is released when its return statement ends, so no row
	// depends on an object from another.
	const struct
	{
		const char* slot;
		// One type for closures that each have a type of their own, so that they fit in one array.
		// They capture by reference, which holds because the table is not used after the test
		// body.
		std::function<bool()> answers;
	} rows[] = {
		{"get_api_name", [&] { return device->get_api_name() == "vulkan"; }},
		{"get_all_queues", [&] { return !device->get_all_queues().empty(); }},
		{"get_preferred_depth_format",
			[&] { return device->get_preferred_depth_format() == gfx_render_surface_format::depth32f; }},
		{"get_preferred_depth_stencil_format",
			[&] { return device->get_preferred_depth_stencil_format() == gfx_render_surface_format::depth32f_stencil8; }},
		{"create_event", [&] { return bool(device->create_event("slot event")); }},
		{"create_timeline_semaphore", [&] { return bool(device->create_timeline_semaphore("slot semaphore")); }},
		{"create_query timestamps", [&] { return bool(device->create_query("slot stamps", gfx_query_timestamp, 4)); }},
		{"create_query occlusion", [&] { return bool(device->create_query("slot samples", gfx_query_occlusion, 4)); }},
		{"create_depth_probe", [&] { return bool(device->create_depth_probe(2, gfx_render_surface_format::depth32f)); }},
		{"create_render_pass", [&] { return bool(device->create_render_pass(gfx_render_pass_desc{}, "slot pass")); }},
		{"create_sampler", [&] { return bool(device->create_sampler(gfx_sampler_desc{})); }},
		{"create_buffer", [&] { return bool(device->create_buffer(256, gfx_buffer_usage_vertex, 0, "slot buffer", gfx_allocation_device)); }},
		{"create_readback_buffer", [&] { return bool(device->create_readback_buffer(256, gfx_buffer_usage_storage, "slot readback")); }},
		{"get_host_buffer_allocator", [&] { return device->get_host_buffer_allocator(gfx_buffer_usage_vertex) != nullptr; }},
		{"get_device_buffer_allocator", [&] { return device->get_device_buffer_allocator(gfx_buffer_usage_index) != nullptr; }},
		{"create_command_buffer graphics", [&] { return bool(device->create_command_buffer(gfx_queue_type_graphics, "slot cb")); }},
		{"create_command_buffer transfer", [&] { return bool(device->create_command_buffer(gfx_queue_type_transfer, "slot cb")); }},
		{"create_texture_with_desc",
			[&] {
				return bool(device->create_texture_with_desc(small_texture(gfx_render_surface_format::rgba8, gfx_texusage_sampler),
					gfx_sampler_desc{}, "slot texture", nullptr, false));
			}},
		{"get_texture_format_info",
			[&] { return device->get_texture_format_info(gfx_render_surface_format::rgba8).format == gfx_render_surface_format::rgba8; }},
		{"create_framebuffer_attachment",
			[&] {
				return bool(device->create_framebuffer_attachment(
					small_texture(gfx_render_surface_format::rgba8, gfx_texusage_render_target), "slot attachment"));
			}},
		{"create_memory_perf_report", [&] { return bool(device->create_memory_perf_report()); }},
		{"calculate_memory_diagnostics", [&] { return device->calculate_memory_diagnostics().device_budget > 0; }},
		{"get_shader_cache_fingerprint", [&] { return !device->get_shader_cache_fingerprint().empty(); }},
		// Pipeline layouts come from the shader modules: the factory makes none.
		{"create_pipeline_layout",
			[&] { return !device->create_pipeline_layout(nullptr); }},
		{"get_alignment_for_buffer_usage", [&] { return device->get_alignment_for_buffer_usage(gfx_buffer_usage_vertex) == 4; }},
	};
	// A row that fails is reported by its slot name, and since EXPECT_TRUE does not return, the
	// remaining rows still run.
	for (const auto& r : rows)
		EXPECT_TRUE(r.answers()) << r.slot;
	drain();
}

TEST_F(VkDeviceFactory, BuffersFollowTheirAllocationBehaviour)
{
	// The concrete class behind the handle is the thing under test: dynamic_cast gives null when
	// the object is of another class.
	auto device_local = device->create_buffer(256, gfx_buffer_usage_vertex, 3, "static", gfx_allocation_device);
	EXPECT_NE(dynamic_cast<gfx_vk_buffer_static*>(device_local.get()), nullptr);
	auto managed = device->create_buffer(256, gfx_buffer_usage_vertex, 3, "managed", gfx_allocation_managed);
	EXPECT_NE(dynamic_cast<gfx_vk_managed_buffer*>(managed.get()), nullptr);
	auto host = device->create_buffer(256, gfx_buffer_usage_vertex, 3, "host copy", gfx_allocation_host);
	EXPECT_NE(dynamic_cast<gfx_vk_buffer_static*>(host.get()), nullptr);

	// Without managed buffers the managed behaviour makes a static buffer.
	const bool saved = device->m_no_managed_buffers;
	// create_buffer is expected to consult this flag at the call, so it is changed around a single
	// creation and put back before the checks.
	device->m_no_managed_buffers = true;
	auto fallback = device->create_buffer(256, gfx_buffer_usage_vertex, 3, "no managed", gfx_allocation_managed);
	device->m_no_managed_buffers = saved;
	EXPECT_NE(dynamic_cast<gfx_vk_buffer_static*>(fallback.get()), nullptr);
	// The first check alone would also pass for a managed buffer if that class derived from the
	// static one; this one rules it out.
	EXPECT_EQ(dynamic_cast<gfx_vk_managed_buffer*>(fallback.get()), nullptr);
	// A managed buffer is handed to the resource pool for deletion, which its frame work does.
	managed.reset();
	// Comes after the handle is dropped, because the pool can only delete what it has already been
	// given.
	device->get_resource_pool()->do_per_frame_work();
	drain();
}

TEST_F(VkDeviceFactoryDeathTest, AnUnknownAllocationBehaviourIsFatal)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The comma expression turns the alerts to stderr first and then makes the failing call;
	// EXPECT_DEATH matches its pattern against the child's stderr. The cast forces the value 3
	// into the enum.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(),
					 device->create_buffer(256, gfx_buffer_usage_vertex, 0, "bad", gfx_allocation_behavior(3))),
		"Invalid buffer allocation behavior");
}

TEST_F(VkDeviceFactoryDeathTest, AnAliasingViewNeedsAProvider)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_aliasing_storage_view_desc desc;
	// Puts one buffer into phase 0, so the description is not empty and the null provider is what
	// is left to object to.
	desc.set_object_phase(desc.add_buffer(256, gfx_buffer_usage_storage, "transient"), 0);
	// The two dots in the pattern stand for any two characters, such as a pair of parentheses,
	// which would otherwise need escaping.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), device->create_aliasing_storage_with_desc(desc, nullptr, "alone")),
		"create_aliasing_textures_with_desc.. requires a provider");
}

TEST_F(VkDeviceFactory, AlignmentsRoundUpPerUsage)
{
	const VkPhysicalDeviceLimits& limits = device->get_vk_physical_device()->m_properties.limits;
	const uint64_t storage = limits.minStorageBufferOffsetAlignment;
	// Vertex data asks for 4, so the storage limit is raised to at least 4 and rounded up to a
	// multiple of it. A limit of 1 gives 4; a limit of 64 gives (64 + 3) / 4 * 4 = 64, as the
	// integer division drops the remainder.
	const uint64_t expected = storage < 4 ? 4 : (storage + 3) / 4 * 4;
	EXPECT_EQ(device->get_alignment_for_buffer_usage(gfx_buffer_usage(gfx_buffer_usage_vertex | gfx_buffer_usage_storage)),
		expected);
	EXPECT_EQ(device->get_alignment_for_buffer_usage(gfx_buffer_usage_constant), limits.minUniformBufferOffsetAlignment);
	// With no usage there is no constraint, and 1 is the neutral answer: rounding an offset up to
	// it changes nothing.
	EXPECT_EQ(device->get_alignment_for_buffer_usage(gfx_buffer_usage_none), 1u);
	// Indirect arguments are read as 32-bit words.
	EXPECT_EQ(device->get_alignment_for_buffer_usage(gfx_buffer_usage_indirect), 4u);
}

TEST_F(VkDeviceFactory, EqualSamplerDescriptionsShareOneSampler)
{
	// The same description is passed twice, then once more with a single field changed, so that
	// wrap_t alone must be enough to get another sampler.
	gfx_sampler_desc desc;
	desc.min_filter = desc.mag_filter = 1;
	desc.wrap_s = 2;
	auto a = device->create_sampler(desc);
	auto b = device->create_sampler(desc);
	EXPECT_EQ(a.get(), b.get());
	desc.wrap_t = 2;
	// The handle a is still held here, so its address cannot have been reused and a different
	// pointer does mean a different sampler.
	EXPECT_NE(device->create_sampler(desc).get(), a.get());
}

TEST_F(VkDeviceFactoryDeathTest, LinearSamplersNeedAFormatThatFiltersLinearly)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_sampler_desc linear;
	// Only the minifying filter is set; that alone must count as a linear sampler.
	linear.min_filter = 1;
	gfx_render_surface_format unfilterable = gfx_render_surface_format::none;
	// Tries the values 1 to 63 and stops at the first match. Which format that is depends on the
	// driver, so none is named here.
	for (uint32_t f = 1; f < 64 && unfilterable == gfx_render_surface_format::none; ++f)
	{
		const gfx_texture_format_info& info = device->get_texture_format_info(gfx_render_surface_format(f));
		// The format must be renderable and sampleable, so that the missing linear filtering is
		// the one reason left to refuse the attachment.
		if ((info.capabilities & gfx_texcap_render_target) && (info.capabilities & gfx_texcap_sampling) &&
			!(info.capabilities & gfx_texcap_sampling_linear))
			unfilterable = gfx_render_surface_format(f);
	}
	// Going on with none would make the call fail for some other reason than the one tested.
	if (unfilterable == gfx_render_surface_format::none)
		GTEST_SKIP() << "every renderable format filters linearly here";
	// The pattern joins two pieces with .*, the alert's message and then the text of the failed
	// condition, so rewording either in the device code breaks this test.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(),
					 device->create_framebuffer_attachment(
						 small_texture(unfilterable, gfx_texusage_render_target | gfx_texusage_sampler), linear, "linear")),
		"a linear sampler, but format doesn't support linear sampling.*"
		"format_info\\.capabilities & gfx_texture_capability::sampling_linear");
}

TEST_F(VkDeviceFactory, ShaderCacheFingerprintOfTheSoftwareDriver)
{
	const VkPhysicalDeviceProperties& props = device->get_vk_physical_device()->m_properties;
	// The expected string holds for one driver's device only, so any other device name leaves the
	// test here.
	if (std::string(props.deviceName).find("llvmpipe") == std::string::npos)
		SKV_SKIP_WITHOUT("not lavapipe (tools/test.sh selects it)");
	// Bytes below 0x10 are written with one digit.
	EXPECT_EQ(device->get_shader_cache_fingerprint(), "7280fe41149e71acbd32d93b44a6714");
}

// The hooks are plain function pointers and cannot carry captured state, so their counters and the
// driver's entry points live at file level.
int s_images_made = 0;
int s_buffers_made = 0;
PFN_vkCreateImage s_real_create_image;
PFN_vkCreateBuffer s_real_create_buffer;

// The VKAPI macros give the hook the calling convention of the real entry point, which it must
// share to be assigned to the volk pointer.
VKAPI_ATTR VkResult VKAPI_CALL counting_create_image(VkDevice device, const VkImageCreateInfo* info,
	const VkAllocationCallbacks* callbacks, VkImage* image)
{
	++s_images_made;
	return s_real_create_image(device, info, callbacks, image);
}

VKAPI_ATTR VkResult VKAPI_CALL counting_create_buffer(VkDevice device, const VkBufferCreateInfo* info,
	const VkAllocationCallbacks* callbacks, VkBuffer* buffer)
{
	++s_buffers_made;
	return s_real_create_buffer(device, info, callbacks, buffer);
}

TEST_F(VkDeviceFactory, RequirementsAreReadFromATemporaryImageOrBuffer)
{
	s_images_made = s_buffers_made = 0;
	// The real pointers are saved before the hooks go in: a hook called earlier would forward
	// through null.
	s_real_create_image = vkCreateImage;
	s_real_create_buffer = vkCreateBuffer;
	vkCreateImage = counting_create_image;
	vkCreateBuffer = counting_create_buffer;
	const gfx_memory_requirements texture =
		device->calculate_texture_requirements(small_texture(gfx_render_surface_format::rgba8, gfx_texusage_sampler));
	const gfx_memory_requirements buffer = device->calculate_buffer_requirements(4096, gfx_buffer_usage_storage);
	// Restored before the checks, so the counts cover the two calculate calls and nothing else.
	vkCreateImage = s_real_create_image;
	vkCreateBuffer = s_real_create_buffer;
	EXPECT_EQ(s_images_made, 1);
	EXPECT_EQ(s_buffers_made, 1);
	// 4 x 4 pixels of 4 bytes make 64 bytes. The driver may pad or align beyond that, so this is
	// only a lower bound.
	EXPECT_GE(texture.size, 4u * 4u * 4u);
	EXPECT_NE(texture.alignment, 0u);
	// One bit for each memory type the resource may live in; zero would leave nowhere to allocate
	// it.
	EXPECT_NE(texture.memory_type_bits, 0u);
	EXPECT_GE(buffer.size, 4096u);
	EXPECT_NE(buffer.memory_type_bits, 0u);
}

TEST_F(VkDeviceFactory, HostBudgetNeedsTheMemoryBudgetExtension)
{
	// Without the extension both host figures must be exactly zero, while the device budget has to
	// be filled in either way. With it, the host figures are left unchecked.
	const gfx_memory_diagnostics d = device->calculate_memory_diagnostics();
	if (!device->has_extension_enabled(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME))
	{
		EXPECT_EQ(d.host_budget, 0u);
		EXPECT_EQ(d.host_in_use, 0u);
	}
	EXPECT_GT(d.device_budget, 0u);
}

} // namespace
