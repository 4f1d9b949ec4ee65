/*
 * Builds the surroundings a texture test needs and takes them down again. The current device,
 * g_threadpool and the registered placeholder are shared state outside the fixture, so SetUp
 * installs them and TearDown puts back the old pool and clears the other two. The device and pool
 * come first because the placeholder is loaded through them.
 */
#include "tex_device_fixture.h"

#include "core/gfx/gfx_texture.h"

namespace tex_test {

using F = gfx_render_surface_format;

void TexDevice::SetUp()
{
	TexLog::SetUp();
	device.m_max_texture_size = 16384;
	const F sampled[] = {F::r8, F::rg8, F::rgb8, F::rgba8, F::srgb8, F::srgba8, F::alpha8, F::bgr8, F::bgra8,
		F::sbgr8, F::sbgra8, F::r32f, F::rg32f, F::rgba32f, F::rgb_bc1, F::rgba_bc1, F::rgba_bc2, F::rgba_bc3,
		F::srgb_bc1, F::srgba_bc1, F::srgba_bc2, F::srgba_bc3, F::r_bc4, F::rg_bc5};
	for (F f : sampled)
		device.formats.set_capabilities(f, gfx_texcap_sampling | gfx_texcap_sampling_linear);
	gfx_logical_device::set_tls_device(&device);
	m_old_pool = g_threadpool;
	m_pool = g_threadpool = new UTL_threadpool(0, 0, 1);
	placeholder = memory_texture(2, 2, 0, 2, "blank");
	placeholder->load_now_sync();
	TEX_obj::init_texes(placeholder);
}

void TexDevice::TearDown()
{
	// Queued work runs while the device, pool and placeholder still exist.
	run_pool();
	// The placeholder is unregistered before its release, so the class does not keep a pointer to
	// a released texture.
	TEX_obj::init_texes(nullptr);
	placeholder->release();
	delete m_pool;
	g_threadpool = m_old_pool;
	gfx_logical_device::set_tls_device(nullptr);
	TexLog::TearDown();
}

void TexDevice::run_pool()
{
	// Jobs queued by a running job are run too, since the loop ends only when a call reports no
	// work.
	while (m_pool->help_a_bit_loading() > 0)
	{
	}
}

TEX_obj* TexDevice::memory_texture(int w, int h, uint8_t value, tex_filter_type filter, const std::string& name)
{
	auto* pixels = static_cast<unsigned char*>(std::malloc((size_t)w * h * 4));
	std::memset(pixels, value, (size_t)w * h * 4);
	return new TEX_obj(-1, filter, pixels, w, h, 1, 0, 0, name);
}

std::string TexDevice::write_png(const std::string& name)
{
	png_layout png;
	png.width = png.height = 4;
	png.rows.assign(4 * 4 * 3, 7);
	dir.write(name, make_png(png));
	return dir / name;
}

skv_test::fake_texture* TexDevice::fake_of(gfx_bindable_image* image)
{
	// One view is unwrapped; an image that is not a fake texture, or a null one, gives null.
	if (auto* view = dynamic_cast<gfx_texture_view*>(image))
		image = view->get_viewed_image();
	return dynamic_cast<skv_test::fake_texture*>(image);
}

}  // namespace tex_test
