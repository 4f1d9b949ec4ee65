// The blank stand-in texture and the default image that descriptor writes bind for a null one.
#include <gtest/gtest.h>

#include <vector>

#include "core/TEX/TEX_default_texture.h"
#include "tex_device_fixture.h"

namespace {

class TexDefaultTexture : public tex_test::TexDevice
{
};

TEST_F(TexDefaultTexture, BlankTextureLoadsTwoByTwoLightGreyTexels)
{
	const std::vector<uint8_t> grey = {192, 192, 192, 255, 192, 192, 192, 255, 192, 192, 192, 255, 192, 192, 192, 255};
	const auto texels = TEX_blank_texels();
	EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.end()), grey);

	TEX_obj* blank = TEX_make_blank_texture(7);
	ASSERT_EQ(blank->load_now_sync(), 1);
	gfx_object_handle<gfx_bindable_image> image = blank->get_bindable();
	// A failed load would hand out the placeholder, so this rules out reading the fallback's
	// texels below.
	ASSERT_NE(image.get(), TEX_obj::get_placeholder());
	EXPECT_EQ(image->get_desc().width, 2);
	EXPECT_EQ(image->get_desc().height, 2);
	skv_test::fake_texture* fake = fake_of(image.get());
	ASSERT_NE(fake, nullptr);
	// Two by two texels of 4 bytes are 16 bytes; anything staged after them is not compared.
	EXPECT_EQ(std::vector<uint8_t>(fake->staging.begin(), fake->staging.begin() + 16), grey);
	image.reset();
	blank->release();
}

TEST_F(TexDefaultTexture, DefaultImageIsTheInstalledOneElseThePlaceholderAndIsHeldWhileInstalled)
{
	EXPECT_EQ(TEX_get_default_bindable(), TEX_obj::get_placeholder());
	TEX_obj* blank = memory_texture(2, 2, 192);
	ASSERT_EQ(blank->load_now_sync(), 1);
	// The temporary handle is gone at the end of this statement, so the count read next leaves it
	// out. The raw pointer stays usable because the texture holds the image until its release at
	// the end.
	gfx_bindable_image* image = blank->get_bindable().get();
	const int32_t refs = image->get_ref_count();
	TEX_set_default_bindable(image);
	EXPECT_EQ(TEX_get_default_bindable(), image);
	EXPECT_EQ(image->get_ref_count(), refs + 1);
	// Installing null gives back the one reference taken above, and the placeholder set up by the
	// fixture becomes the default again.
	TEX_set_default_bindable(nullptr);
	EXPECT_EQ(image->get_ref_count(), refs);
	EXPECT_EQ(TEX_get_default_bindable(), TEX_obj::get_placeholder());
	blank->release();
}

} // namespace
