#pragma once
// A fake device current on the test thread (textures made with a storage provider get their
// memory at its commit), a blank placeholder texture, a pool without workers (run_pool() runs
// what was queued, on the test thread) and a log in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/TEX/TEX_obj.h"
#include "core/thread/UTL_threadpool.h"
#include "kit/gfx_fake.h"
#include "tex_test_util.h"

namespace tex_test {

class TexDevice : public TexLog
{
protected:
	void SetUp() override;
	void TearDown() override;

	// Runs queued pool work until none is left.
	void run_pool();
	// A memory texture of w x h rgba8 texels all of one value (filter colour code 2 unless given).
	TEX_obj* memory_texture(int w, int h, uint8_t value, tex_filter_type filter = 2, const std::string& name = "mem");
	// A 4 x 4 RGB PNG of texels all 7 in the temporary folder; returns its path.
	std::string write_png(const std::string& name);
	// The fake texture behind an image handle (views are followed to what they view).
	static skv_test::fake_texture* fake_of(gfx_bindable_image* image);

	skv_test::fake_storage_device device;
	TEX_obj* placeholder = nullptr;
	UTL_threadpool* m_pool = nullptr;
	UTL_threadpool* m_old_pool = nullptr;
};

}  // namespace tex_test
