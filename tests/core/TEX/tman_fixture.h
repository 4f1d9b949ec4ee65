#pragma once
// The texture manager on the fake device: every test leaves its table empty.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/TEX/tman.h"
#include "tex_device_fixture.h"

namespace tex_test {

class Tman : public TexDevice
{
protected:
	void TearDown() override
	{
		// Every test leaves the table empty, so that the next one starts at slot 396.
		for (int i = 0; i < 1000; ++i)
			EXPECT_FALSE(tman.tex_exists(i)) << i;
		TexDevice::TearDown();
	}

	static TEX_obj* load(const std::string& path, tex_filter_type filter = 2, TEX_evaluator* evaluator = nullptr,
		unsigned long offset = 0)
	{
		return tman.load_texture_obj(tex_fail_quiet, filter, 2, path, 1, evaluator, 0, offset);
	}
	static unsigned char* pixels(size_t bytes, uint8_t value = 0)
	{
		auto* p = static_cast<unsigned char*>(std::malloc(bytes));
		std::memset(p, value, bytes);
		return p;
	}
	static TEX_obj* memory(int w, int h, tex_filter_type filter = 2, const std::string& name = "mem")
	{
		return tman.load_texture_mem_obj(filter, pixels(size_t(w) * h * 4), w, h, 1, 0, name, 0);
	}
	static std::vector<uint8_t> uploaded(TEX_obj* tex)
	{
		auto image = tex->get_bindable();
		skv_test::fake_texture* fake = fake_of(image.get());
		return fake ? fake->staging : std::vector<uint8_t>();
	}
};

} // namespace tex_test
