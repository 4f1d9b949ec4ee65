// Image handles, texture fields and the GPU readback on the fake device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/TEX/TEX_image_handle.h"
#include "core/TEX/TEX_readback.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_sync.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_transfer.h"
#include "tex_device_fixture.h"

namespace {

using namespace tex_test;
using F = gfx_render_surface_format;

// Builds the two things an image_handle can hold, a bare device image and a texture object. The
// tests then follow reference counts through copies, moves and assignments, so each extra or lost
// reference shows up as a wrong number.
class ImageHandle : public TexDevice
{
protected:
	gfx_object_handle<gfx_texture> image(const char* name = "target")
	{
		gfx_texture_desc desc;
		desc.format = F::rg8;
		desc.width = desc.height = 4;
		return device.create_texture_with_desc(desc, gfx_sampler_desc{}, name, nullptr, false);
	}
	// Sixteen bytes are 2x2 texels of rgba8. The object comes back with one reference that belongs
	// to the caller, so a test has to call release() on it at the end.
	static TEX_obj* memory(int value = 0)
	{
		auto* p = static_cast<unsigned char*>(std::malloc(16));
		std::memset(p, value, 16);
		return tman.load_texture_mem_obj(2, p, 2, 2, 1, 0, "mem", 0);
	}
};

TEST_F(ImageHandle, EmptyAndNullImage)
{
	image_handle none;
	// A handle made from a null image must equal a default one, so both go through the same
	// checks.
	image_handle from_null(static_cast<gfx_bindable_image*>(nullptr));
	for (const image_handle* h : {&none, &from_null})
	{
		EXPECT_TRUE(h->empty());
		EXPECT_FALSE(bool(*h));
		EXPECT_TRUE(*h == static_cast<gfx_bindable_image*>(nullptr));
		EXPECT_EQ(h->as_string(), "null");
		EXPECT_EQ(h->get_format(), F::none);
		EXPECT_FALSE(h->get_bindable());
		EXPECT_EQ(h->get_tex_obj(), nullptr);
	}
	EXPECT_TRUE(none == from_null);
}

TEST_F(ImageHandle, HoldsAnImageWithAReference)
{
	auto target = image();
	// Counts are compared with this starting value, so the references that creation itself leaves
	// do not matter.
	const int32_t base = target->get_ref_count();
	{
		image_handle h(target.get());
		EXPECT_EQ(target->get_ref_count(), base + 1);
		image_handle copy = h;
		EXPECT_EQ(target->get_ref_count(), base + 2);
		EXPECT_TRUE(copy == h);
		EXPECT_TRUE(h == target.get());
		// A tagged image is never taken for a texture object at the same address.
		EXPECT_FALSE(h == reinterpret_cast<TEX_obj*>(target.get()));
		EXPECT_EQ(h.get_tex_obj(), nullptr);
		EXPECT_EQ(h.get_bindable().get(), target.get());
		EXPECT_EQ(h.get_format(), F::rg8);
		EXPECT_EQ(h.as_string(), "target");
		// A move hands over the reference: copy ends up empty and the total stays at base + 2, for
		// h and moved.
		image_handle moved = std::move(copy);
		EXPECT_TRUE(copy.empty());
		EXPECT_EQ(target->get_ref_count(), base + 2);
		moved.clear();
		EXPECT_EQ(target->get_ref_count(), base + 1);
		h = h;	// self-assignment keeps the reference
		EXPECT_EQ(target->get_ref_count(), base + 1);
		// Assigning over another image drops that one's reference and takes one of this.
		auto other = image("other");
		image_handle over(other.get());
		over = h;
		// Only the local variable other still refers to that image, as over has let go of it.
		EXPECT_EQ(other->get_ref_count(), 1);
		EXPECT_EQ(target->get_ref_count(), base + 2);
	}
	EXPECT_EQ(target->get_ref_count(), base);
}

TEST_F(ImageHandle, HoldsATextureObjectWithAReference)
{
	TEX_obj* tex = memory(9);
	{
		safe_handle<TEX_obj*> counted(tex);	 // a reference of its own
		// One reference from creation and one from counted.
		EXPECT_EQ(tex->get_ref_count(), 2);
		image_handle h(counted);
		EXPECT_EQ(tex->get_ref_count(), 3);
		// Taking over a counted handle adds nothing: the third reference passes from counted to
		// taken, and counted is left empty.
		image_handle taken(std::move(counted));
		EXPECT_FALSE(counted);
		EXPECT_EQ(tex->get_ref_count(), 3);
		// Assigned from a counted handle: a reference of its own, whatever it held before.
		{
			safe_handle<TEX_obj*> again(tex);
			// The temporary from image() dies at the end of this statement, so assigned holds the
			// image alone until the next line replaces it.
			image_handle assigned(image().get());
			assigned = again;
			// Five owners: the creation reference, h, taken, again and assigned. The last two go
			// with the inner scope, which leaves three.
			EXPECT_EQ(tex->get_ref_count(), 5);
			EXPECT_EQ(assigned.get_tex_obj(), tex);
		}
		EXPECT_EQ(tex->get_ref_count(), 3);
		EXPECT_TRUE(h == tex);
		EXPECT_EQ(h.get_tex_obj(), tex);
		EXPECT_EQ(h.get_format(), F::rgba8);
		EXPECT_EQ(h.as_string(), "mem");
		EXPECT_EQ(h.get_bindable().get(), tex->get_loaded_data().base_image.get());
		{
			image_handle copy(h);
			EXPECT_EQ(tex->get_ref_count(), 4);
		}
		EXPECT_EQ(tex->get_ref_count(), 3);
		// Reassigning to an image drops the texture's reference.
		auto target = image();
		taken = target.get();
		// The creation reference and h remain; taken now counts on the image instead.
		EXPECT_EQ(tex->get_ref_count(), 2);
		EXPECT_TRUE(taken == target.get());
	}
	EXPECT_EQ(tex->get_ref_count(), 1);
	tex->release();
}

TEST_F(ImageHandle, ATextureWithoutImageBindsThePlaceholder)
{
	TEX_obj* tex = new TEX_obj(-1, "nothing-yet.png", 0, 1, 2, tex_fail_quiet, 0, nullptr, 0, false);
	// The handle adopts the creation reference rather than adding one, which is why no release()
	// follows here.
	image_handle h(safe_handle<TEX_obj*>::adopt(tex));
	EXPECT_EQ(h.get_bindable().get(), TEX_obj::get_placeholder());
}

// The results of set() follow whether the held texture changed: nothing to nothing is false,
// nothing to ok.png is true, the same object again is false, and ok.png to nothing is true. The
// name is kept even when the load fails.
TEST_F(ImageHandle, FieldKeepsNoTextureForAFailedLoad)
{
	TEX_field field;
	EXPECT_FALSE(field.set(dir.path() + "/", "missing.png", 2));
	EXPECT_EQ(field.get_tex(), nullptr);
	EXPECT_EQ(field.get_name(), "missing.png");
	EXPECT_FALSE(tman.tex_exists(396));	 // the failed texture went with its only reference

	png_layout png;
	png.rows.assign(2 * 2 * 3, 1);
	dir.write("ok.png", make_png(png));
	EXPECT_TRUE(field.set(dir.path() + "/", "ok.png", 2));
	TEX_obj* tex = field.get_tex();
	ASSERT_NE(tex, nullptr);
	EXPECT_EQ(tex->get_ref_count(), 1);
	EXPECT_FALSE(field.set(dir.path() + "/", "ok.png", 2));	 // the same shared object
	// Setting the same file again must not leave a second reference behind.
	EXPECT_EQ(tex->get_ref_count(), 1);
	{
		TEX_field copy(field);
		EXPECT_EQ(tex->get_ref_count(), 2);
		copy = copy;
		EXPECT_EQ(tex->get_ref_count(), 2);
		TEX_field assigned;
		assigned = field;
		EXPECT_EQ(tex->get_ref_count(), 3);
		EXPECT_EQ(assigned.get_name(), "ok.png");
		// Assigning an empty field gives back the reference that assigned held, so three becomes
		// two.
		assigned = TEX_field();
		EXPECT_EQ(tex->get_ref_count(), 2);
	}
	EXPECT_EQ(tex->get_ref_count(), 1);
	EXPECT_TRUE(field.set("", "", 2));	// no path: no texture
	EXPECT_EQ(field.get_tex(), nullptr);
}

// weight() limits its input to 0..1 and maps that onto 0.25..0.75, the centres of the two texels
// along one axis. Thus 0.5 stays 0.5, while 3.0 is cut to 1 and gives 0.75.
TEST(TexReadback, WeightsAndBilinearValue)
{
	EXPECT_EQ(TEX_readback::weight(-0.5f), 0.25f);
	EXPECT_EQ(TEX_readback::weight(0.0f), 0.25f);
	EXPECT_EQ(TEX_readback::weight(0.5f), 0.5f);
	EXPECT_EQ(TEX_readback::weight(1.0f), 0.75f);
	EXPECT_EQ(TEX_readback::weight(3.0f), 0.75f);
	// Bytes two a row: 0 at the first texel, 255 at the second, 0 and 255 below.
	const uint8_t ramp[4] = {0, 255, 0, 255};
	const struct
	{
		// Both rows of the ramp are equal, so only wx matters: (0.375 - 0.25) / 0.5 = 0.25.
		float wx, wy, value;
	} cases[] = {{0.25f, 0.25f, 0.0f}, {0.75f, 0.25f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.375f, 0.75f, 0.25f}};
	for (const auto& c : cases)
		EXPECT_FLOAT_EQ(TEX_readback::interpolate(ramp, c.wx, c.wy), c.value) << c.wx << "," << c.wy;
}

// A device that notes the image captures it is asked for.
class TexCaptureCountingDevice : public skv_test::fake_storage_device
{
public:
	using skv_test::fake_storage_device::fake_storage_device;
	int made = 0;
	std::string name;
	gfx_image_capture_desc desc;
	unsigned buffers = 0;
	gfx_storage_provider* provider = nullptr;

	// Notes the arguments, then lets the fake device build a working capture, so the readback
	// under test behaves as usual.
	gfx_object_handle<gfx_image_capture> create_image_capture(const gfx_image_capture_desc& d, unsigned count,
		std::string_view n, gfx_storage_provider* p) override
	{
		++made;
		name = n;
		desc = d;
		buffers = count;
		provider = p;
		return skv_test::fake_storage_device::create_image_capture(d, count, n, p);
	}
};

TEST(TexReadback, AsksTheDeviceForItsCapture)
{
	TexCaptureCountingDevice device{false, true};
	device.come_to_life();
	// The TEX_readback constructor is given no device, so the thread's current one has to be set
	// before it runs. It is cleared again before the local device goes away.
	gfx_logical_device::set_tls_device(&device);
	auto* readback = new TEX_readback(F::rgba8, 3);
	EXPECT_EQ(device.made, 1);
	EXPECT_EQ(device.name, "TEX_readback");
	EXPECT_EQ(device.desc.source_format, F::rgba8);
	// Two by two texels are all that one bilinear sample needs.
	EXPECT_EQ(device.desc.width, 2u);
	EXPECT_EQ(device.desc.height, 2u);
	EXPECT_EQ(device.desc.target_format, F::r8);
	EXPECT_TRUE(device.desc.flip_vertically);
	EXPECT_EQ(device.buffers, 3u);
	EXPECT_EQ(device.provider, nullptr);
	readback->release();
	gfx_logical_device::set_tls_device(nullptr);
}

TEST(TexReadback, SamplesOnceTheCaptureHasExecuted)
{
	skv_test::fake_storage_device device{false, true};
	device.come_to_life();
	gfx_logical_device::set_tls_device(&device);
	auto cb = device.create_command_buffer(4, "frame");
	// readback() takes no command buffer as an argument, so one has to be current on the device
	// before it is called.
	device.push_command_buffer(cb.get());
	gfx_texture_desc desc;
	desc.format = F::rgba8;
	desc.usage = gfx_texusage_copy_source;
	desc.width = desc.height = 4;
	auto image = device.create_texture_with_desc(desc, gfx_sampler_desc{}, "ramp", nullptr, false);
	const int32_t image_refs = image->get_ref_count();

	// With a single buffer, a second request made before the first completes has nowhere to go.
	auto* readback = new TEX_readback(F::rgba8, 1);
	float value = -1.0f;
	EXPECT_FALSE(readback->sample(value));
	// A failed sample still writes the output: -1 becomes 0.
	EXPECT_EQ(value, 0.0f);

	// 0.5 of 4 texels is 2.0, the border between texels 1 and 2, so both axes weigh their two
	// texels equally.
	const float uv[2] = {0.5f, 0.5f};  // between the block's four texels
	readback->readback(image.get(), uv);
	// The pending capture holds the image until poll() finds it finished.
	EXPECT_EQ(image->get_ref_count(), image_refs + 1);
	readback->readback(image.get(), uv);  // the only buffer is busy: skipped
	EXPECT_EQ(image->get_ref_count(), image_refs + 1);
	EXPECT_FALSE(readback->sample(value));

	// The GPU copies the block (target r8, one byte a texel) and sets the event.
	cb->submit();
	std::vector<gfx_image_capture_buffer*> pending = readback->get_pending();
	ASSERT_EQ(pending.size(), 1u);
	auto* bytes = static_cast<uint8_t*>(pending[0]->get_transfer_buffer()->m_host_data);
	const uint8_t ramp[4] = {0, 255, 0, 255};
	std::memcpy(bytes, ramp, 4);
	// Setting the event marks the copy as done, so the bytes must be in place first; poll() then
	// picks up the result.
	pending[0]->get_event()->set();
	readback->poll();
	ASSERT_TRUE(readback->sample(value));
	// Half of 0 and half of 255, scaled to 0..1.
	EXPECT_FLOAT_EQ(value, 0.5f);
	EXPECT_TRUE(readback->get_pending().empty());
	EXPECT_EQ(image->get_ref_count(), image_refs);
	EXPECT_TRUE(readback->sample(value));  // reading does not clear it

	device.pop_command_buffer();
	readback->release();
	gfx_logical_device::set_tls_device(nullptr);
}

}  // namespace
