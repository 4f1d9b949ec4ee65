// Texture objects on the fake device: generations, swaps, signals, binding and the small state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_texture.h"
#include "kit/death.h"
#include "tex_device_fixture.h"

namespace {

using namespace tex_test;
using F = gfx_render_surface_format;

// Objects from these helpers begin with one reference, which the test itself gives up through
// release(). A queued job or a waiting swap adds one more until it is done, so the reference
// counts below also show what is still outstanding.
class TexObj : public TexDevice
{
protected:
	TEX_obj* file_texture(const std::string& path, gfx_channel_mapping mapping = 0, tex_fail_mode fail = tex_fail_quiet)
	{
		return new TEX_obj(-1, path, 0, 1, 1, fail, 0, nullptr, mapping, false);
	}
	// A 2 x 2 rgba8 texture whose upload has not ended yet.
	gfx_object_handle<gfx_texture> pending_image()
	{
		gfx_texture_desc desc;
		desc.format = F::rgba8;
		desc.width = desc.height = 2;
		return device.create_texture_with_desc(desc, gfx_sampler_desc{}, "pending", nullptr, true);
	}
	// Ending the transfer is what completes a waiting swap_in_texture, so a test picks the order
	// in which uploads finish by the order in which it calls this.
	static void finish_upload(gfx_texture* image)
	{
		image->begin_image_transfer(true);
		image->end_image_transfer();
	}
	// Describes the 2 x 2 image of pending_image: 4 texels of 4 bytes make the 16 bytes. Storing
	// the handle takes a second reference on the image, next to the one the caller's handle holds.
	static TEX_obj::swappable_data data_of(const gfx_object_handle<gfx_texture>& image)
	{
		TEX_obj::swappable_data data;
		data.base_image = image;
		data.width = data.height = data.usable_width = data.usable_height = 2;
		data.layers = 1;
		data.bytes = 16;
		data.format = F::rgba8;
		return data;
	}
	// Looks through the list of existing gfx textures, so a name must belong to one test alone. A
	// count of 0 after release() shows that the image went away with its owner.
	static int textures_named(const std::string& name)
	{
		int n = 0;
		for (gfx_texture* t : gfx_texture::get_all_textures())
			n += t->get_name() == name;
		return n;
	}
};

TEST_F(TexObj, OfTwoAsyncRequestsOnlyTheSecondLoads)
{
	const std::string path = write_png("a.png");
	TEX_obj* tex = file_texture(path);
	// The return value is the generation of the request, counted from 1; 0 means that nothing was
	// queued. The flag says whether the load may go past the memory budget.
	EXPECT_EQ(tex->queue_load_async(false), 1u);
	// A page request is a request like any other; it keeps the scale it asked for.
	TEX_page_request page;
	page.scale = 0.5f;
	page.exceed_budget = true;
	EXPECT_EQ(tex->queue_page_request(page), 2u);
	EXPECT_EQ(tex->get_requested_scale(), 0.5f);
	EXPECT_EQ(tex->get_ref_count(), 3);	 // each queued job holds one
	// Both jobs run here, yet one image of that name exists afterwards and the installed
	// generation is 2. The count of 1 shows that the superseded job gave its reference back too.
	run_pool();
	EXPECT_EQ(textures_named(path), 1);
	EXPECT_EQ(tex->get_vram_generation(), 2u);
	EXPECT_EQ(tex->get_ref_count(), 1);
	EXPECT_NE(tex->get_bindable().get(), TEX_obj::get_placeholder());
	tex->release();
	EXPECT_EQ(textures_named(path), 0);
}

// The owner of a loaded texture rewrites a level of its pixels in place.
TEST_F(TexObj, PixelsOfALoadedTextureAreRewrittenInPlace)
{
	TEX_obj* tex = memory_texture(2, 2, 7, 2, "canvas");
	tex->begin_image_transfer();  // nothing loaded yet: nothing to rewrite
	tex->end_image_transfer();
	ASSERT_EQ(tex->load_now_sync(), 1);
	skv_test::fake_texture* image = fake_of(tex->get_bindable().get());
	ASSERT_NE(image, nullptr);
	// One whole level: 2 x 2 texels of 4 bytes.
	const std::vector<uint8_t> pixels(16, 0x42);
	tex->begin_image_transfer();
	tex->change_image_sync(desc(F::rgba8, 2, 2), pixels.data(), 0);
	tex->end_image_transfer();
	// One upload comes from the load and one from the rewrite. The begin and end pair before the
	// load added none.
	ASSERT_EQ(image->uploads.size(), 2u);
	EXPECT_TRUE(image->immediate_at_end);
	EXPECT_EQ(image->staging, pixels);
	tex->release();
}

TEST_F(TexObj, AReloadKeepsTheOldImageUntilItsUploadEndsAndStaleUploadsChangeNothing)
{
	TEX_obj* tex = file_texture(write_png("a.png"));
	ASSERT_EQ(tex->load_now_sync(), 1);
	gfx_bindable_image* first = tex->get_bindable().get();

	// The synchronous load took generation 1, so swaps 2 and 3 are both newer than the installed
	// image and both wait for their uploads.
	auto older = pending_image(), newer = pending_image();
	auto older_data = data_of(older), newer_data = data_of(newer);
	tex->swap_in_texture(2, older_data, 4, 4, OGL_normal_ordinary, 0);
	tex->swap_in_texture(3, newer_data, 4, 4, OGL_normal_ordinary, 0);
	EXPECT_EQ(tex->get_bindable().get(), first);
	EXPECT_EQ(tex->get_ref_count(), 3);	 // each waiting completion holds one

	finish_upload(newer.get());
	EXPECT_EQ(tex->get_bindable().get(), newer.get());
	EXPECT_EQ(tex->get_vram_generation(), 3u);
	// Generation 2 ends after 3 was installed. Its completion leaves image and generation alone
	// but still drops its reference, which is why the count is back at 1.
	finish_upload(older.get());
	EXPECT_EQ(tex->get_bindable().get(), newer.get());
	EXPECT_EQ(tex->get_vram_generation(), 3u);
	EXPECT_EQ(tex->get_ref_count(), 1);

	// A swap older than what is installed is dropped at once.
	auto stale = pending_image();
	auto stale_data = data_of(stale);
	tex->swap_in_texture(1, stale_data, 4, 4, OGL_normal_ordinary, 0);
	EXPECT_EQ(tex->get_ref_count(), 1);
	EXPECT_EQ(stale->get_ref_count(), 2);  // ours and the record's, untouched
	tex->release();
}

TEST_F(TexObj, TheMappingViewAppearsAtTheUploadsEndAndBindUsesTheBaseImage)
{
	// Binding writes its command into the buffer pushed on the device, so the push must come
	// before the first bind and the records are read after the pop.
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	device.push_command_buffer(&cb);
	TEX_obj* tex = file_texture(dir / "never.png", k_blue_alpha);
	// Nothing has been loaded, so this bind records the placeholder. It becomes record 0 below.
	tex->bind(0);

	auto image = pending_image();
	auto data = data_of(image);
	tex->swap_in_texture(1, data, 4, 4, OGL_normal_ordinary, k_blue_alpha);
	// With no earlier image to keep on show, the base image is bindable before its upload ends. In
	// the reload test above the old image stays instead.
	EXPECT_EQ(tex->get_bindable().get(), image.get());
	EXPECT_TRUE(tex->post_disk_fired());
	EXPECT_FALSE(tex->post_vram_fired());

	finish_upload(image.get());
	gfx_object_handle<gfx_bindable_image> shown = tex->get_bindable();
	// Once the upload has ended the bindable is a view that carries the mapping, while the base
	// bindable and the recorded bind still name the image under it.
	auto* view = dynamic_cast<skv_test::fake_texture_view*>(shown.get());
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->m_mapping, k_blue_alpha);
	EXPECT_EQ(view->get_viewed_image(), image.get());
	EXPECT_EQ(tex->get_base_bindable().get(), image.get());
	EXPECT_TRUE(tex->post_vram_fired());
	tex->bind(3);
	device.pop_command_buffer();

	ASSERT_EQ(cb.records.size(), 2u);
	EXPECT_EQ(cb.record<gfx_command_bind_texture>(0).image, TEX_obj::get_placeholder());
	EXPECT_EQ(cb.record<gfx_command_bind_texture>(1).image, image.get());
	EXPECT_EQ(cb.record<gfx_command_bind_texture>(1).slot, 3u);
	// This handle holds a reference on the view, so it is let go before the texture is.
	shown.reset();
	tex->release();
}

TEST_F(TexObj, PostDiskAndPostVramFireOnceAlsoAfterAFailedLoad)
{
	const std::string present = write_png("here.png");
	for (bool exists : {true, false})
	{
		TEX_obj* tex = file_texture(exists ? present : dir / "gone.png");
		int disk = 0, vram = 0;
		// The inline context runs the continuation on the thread that fires it, so plain ints can
		// count the calls.
		tex->add_post_disk_continuation(UTL_make_continuation(ctx_inline, [&] { ++disk; }));
		tex->add_post_vram_continuation(UTL_make_continuation(ctx_inline, [&] { ++vram; }));
		EXPECT_EQ(tex->load_now_sync(), exists ? 1 : 0);
		// The repeated load returns the same result and must not fire the continuations again, so
		// both counters stay at 1.
		EXPECT_EQ(tex->load_now_sync(), exists ? 1 : 0);
		EXPECT_EQ(disk, 1) << exists;
		EXPECT_EQ(vram, 1) << exists;
		EXPECT_EQ(tex->get_bindable().get() == TEX_obj::get_placeholder(), !exists);
		// Added after the fact: runs at once.
		tex->add_post_vram_continuation(UTL_make_continuation(ctx_inline, [&] { ++vram; }));
		EXPECT_EQ(vram, 2);
		tex->release();
	}
}

TEST_F(TexObj, QueueLoadAsyncOnAnObjectOnItsWayOutQueuesNothing)
{
	TEX_obj* tex = file_texture(write_png("a.png"));
	int32_t one = 1;
	// Takes the count from 1 to 0 without going through release(), which leaves an object that can
	// still be called but has no reference for a new job to build on.
	ASSERT_TRUE(tex->get_ref_counter().change(one, 0));
	EXPECT_EQ(tex->queue_load_async(false), 0u);
	EXPECT_EQ(m_pool->pending(), 0);
	tex->release();
}

TEST_F(TexObj, DistancesOfTheCurrentFrameAndOfOthers)
{
	TEX_obj* tex = file_texture(dir / "a.png");
	EXPECT_EQ(tex->get_distance(0), 3.4028235e38f);	// nothing reported yet
	EXPECT_EQ(tex->get_distance(5), 1.1754944e-38f);  // not pageable: always needed
	// Within one frame the farther report does not replace the nearer one: after 10 and 20 the
	// answer is 10.
	tex->set_distance(5, 10.0f);
	tex->set_distance(5, 20.0f);
	EXPECT_EQ(tex->get_distance(5), 10.0f);
	// A report for a new frame starts afresh, so 30 replaces 10 although it is farther. Frame 5 is
	// then no longer the current one and reads as the smallest normal float.
	tex->set_distance(6, 30.0f);
	EXPECT_EQ(tex->get_distance(6), 30.0f);
	EXPECT_EQ(tex->get_distance(5), std::numeric_limits<float>::min());
	EXPECT_EQ(tex->get_distance_now_debug(), 30.0f);
	tex->release();
}

TEST_F(TexObj, AddFilterTypeRules)
{
	// The rows work on bits. 0x20000000 is pageable and 0x2000000 the manager's scale. The scale
	// is refused when 0x80 is set without 0x100, as in the second row, but accepted for 0x180 in
	// the third. A refused bit does not stop its companions: adding 0x2000200 to 0x81 still sets
	// 0x200 and gives 0x281.
	struct row
	{
		tex_filter_type start, add, expected;
	} rows[] = {
		{0x1, 0x20000000, 0x1},					// pageable is never added
		{0x1 | 0x80, 0x2000000, 0x1 | 0x80},	// a normal map keeps the manager's scale
		{0x1 | 0x180, 0x2000000, 0x1 | 0x180 | 0x2000000},
		{0x1 | 0x80, 0x2000200, 0x1 | 0x80 | 0x200},
		{0x1, 0x22000000, 0x2000001},
	};
	for (const row& r : rows)
	{
		// Pageable is passed in on purpose, so that the next check can see the constructor take it
		// out.
		TEX_obj tex(-1, "x.png", 0, 1, r.start | 0x20000000, 0, 0, nullptr, 0, false);
		EXPECT_EQ(tex.get_filter_type(), r.start);	// the constructor clears pageable
		tex.add_filter_type(r.add);
		EXPECT_EQ(tex.get_filter_type(), r.expected) << std::hex << r.start << " + " << r.add;
		tex.remove_filter_type(r.expected);
		EXPECT_EQ(tex.get_filter_type(), 0u);
	}
}

TEST_F(TexObj, AsyncLoadsOnRealWorkersUseTheRequestersDevice)
{
	// Pool workers enter the root device when there is one, and an earlier test's Vulkan device
	// stays the root for the life of the process: these workers must start with none.
	struct no_root_device
	{
		// The guard puts the saved root device back when the test's scope ends, whichever way it
		// ends.
		gfx_logical_device* saved = gfx_logical_device::exchange_root_device_for_tests(nullptr);
		~no_root_device() { gfx_logical_device::exchange_root_device_for_tests(saved); }
	} no_root;
	delete m_pool;
	// The fixture's pool and the global one must be the same object, since loads are queued on one
	// and the wait below watches the other.
	m_pool = g_threadpool = new UTL_threadpool(3, 0, 1);
	const std::string path = write_png("a.png");
	std::vector<TEX_obj*> textures;
	for (int i = 0; i < 8; ++i)
	{
		textures.push_back(file_texture(path));
		textures.back()->queue_load_async(i % 2 == 0);
	}
	// The deadline keeps a stuck worker from hanging the run; the checks below then fail instead.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (!m_pool->empty() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	for (TEX_obj* tex : textures)
	{
		// One request was made per texture, so each ends at generation 1 with its job's reference
		// returned.
		EXPECT_EQ(tex->get_vram_generation(), 1u);
		EXPECT_EQ(tex->get_ref_count(), 1);
		tex->release();
	}
}

// A device that notes, for every texture made, whether the making thread held an allocation
// exception.
class exception_noting_device : public skv_test::fake_device
{
public:
	// The question is put on the thread that makes the texture, before the call is passed on,
	// because the exception is expected to cover just the load in progress. A controller must have
	// been set on the device first.
	gfx_object_handle<gfx_texture> create_texture_with_desc(const gfx_texture_desc& desc,
		const gfx_sampler_desc& sampler_desc, const std::string_view& name, gfx_storage_provider* provider,
		bool flag) override
	{
		held.push_back(get_memory_controller()->has_allocation_exception());
		return fake_device::create_texture_with_desc(desc, sampler_desc, name, provider, flag);
	}
	// One entry per texture made, in order of creation.
	std::vector<bool> held;
};

// Fills in two overrides with empty bodies so that a controller can be created. The tracking of
// allocation exceptions is the inherited one, which is what the test needs.
class plain_controller : public gfx_memory_controller
{
public:
	using gfx_memory_controller::gfx_memory_controller;
	void receive_memory_pressure_notification(gfx_memory_pressure) override {}
	gfx_object_handle<gfx_perf_report_container> create_memory_report() override { return {}; }
};

TEST_F(TexObj, LoadsAllowedPastTheBudgetHoldAnAllocationExceptionWhileTheyLoad)
{
	exception_noting_device noting;
	// This device is not the fixture's, so the size limit and the format capabilities that the
	// load relies on are set here by hand.
	noting.m_max_texture_size = 16384;
	noting.formats.set_capabilities(F::rgb8, gfx_texcap_sampling | gfx_texcap_sampling_linear);
	plain_controller controller(&noting);
	noting.set_memory_controller(&controller);
	// Loads take the device of the requesting thread, so it is switched before the texture is
	// made. The fixture's device goes back at the end, before the local one is destroyed.
	gfx_logical_device::set_tls_device(&noting);
	const std::string path = write_png("a.png");
	TEX_obj* tex = file_texture(path);
	for (bool exceed : {true, false})
	{
		tex->queue_load_async(exceed);
		run_pool();
	}
	// The first load was allowed past the budget and held the exception, the second was not.
	// Afterwards none may be left over.
	EXPECT_EQ(noting.held, (std::vector<bool>{true, false}));
	EXPECT_FALSE(controller.has_allocation_exception());
	tex->release();
	gfx_logical_device::set_tls_device(&device);
}

using TexObjDeath = TexObj;

TEST_F(TexObjDeath, MemoryTexturesMustBePowersOfTwoUnlessKeptAsTheyAre)
{
	// The flag lets 3 x 2 through; 24 bytes are its 6 texels at 4 bytes each. The same buffer size
	// without the flag is fatal below.
	TEX_obj* kept = new TEX_obj(-1, 2 | tex_filter_keep_size, static_cast<unsigned char*>(std::malloc(24)), 3, 2, 1,
		0, 0, "kept");
	kept->release();
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			new TEX_obj(-1, 2, static_cast<unsigned char*>(std::malloc(24)), 3, 2, 1, 0, 0, "odd");
		},
		"texture buffer has non-power-of-2 dims");
}

TEST_F(TexObjDeath, DestroyingAMarkedObjectIsFatal)
{
	// The statement runs in a child process and its stderr is matched against the text, so alerts
	// have to be sent there first.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			TEX_obj* tex = file_texture("x.png");
			tex->m_cookie.m_cookie = 7;
			tex->release();
		},
		"m_cookie == 0");
}

}  // namespace

TEST_F(TexObj, AnImageSetAsThePlaceholderIsHeldUntilReplaced)
{
	TEX_obj* other = memory_texture(2, 2, 192);
	ASSERT_EQ(other->load_now_sync(), 1);
	gfx_bindable_image* image = other->get_bindable().get();
	// Read before the image becomes the placeholder, so that the checks measure only the reference
	// the placeholder takes.
	const int32_t refs = image->get_ref_count();
	TEX_obj::set_placeholder(image);
	EXPECT_EQ(TEX_obj::get_placeholder(), image);
	EXPECT_EQ(image->get_ref_count(), refs + 1);
	// A texture with no image of its own now shows it.
	TEX_obj* unloaded = memory_texture(2, 2, 0);
	EXPECT_EQ(unloaded->get_bindable().get(), image);
	unloaded->release();
	// The placeholder is shared by all textures, so it is replaced before the image's owner goes.
	// This returns the reference and keeps later tests from seeing this image.
	TEX_obj::init_texes(placeholder);
	EXPECT_EQ(image->get_ref_count(), refs);
	EXPECT_NE(TEX_obj::get_placeholder(), image);
	other->release();
}
