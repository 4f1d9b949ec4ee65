// Filling a 14-point GUI font (Roboto with the CJK fallback, atlas and cache) with every
// character of the Chinese translation table, against FreeType alone loading and rendering the
// same characters from the same two faces. The difference is what the atlas and the glyph
// cache cost on top of rasterising.
#include <benchmark/benchmark.h>

#include <set>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/OGL/OGL_font.h"
#include "core/files/UTL_resource.h"

namespace {

const std::vector<char32_t>& chinese_characters()
{
	static const std::vector<char32_t> chars = [] {
		int n = 0;
		const auto* s = reinterpret_cast<const unsigned char*>(UTL_resource_get_memory("Chinese.txt", n));
		std::set<char32_t> seen;
		for (int i = 0; s && i < n;)
		{
			char32_t c = s[i];
			const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
			if (len > 1)
				c &= 0x3F >> (len - 1);
			for (int k = 1; k < len && i + k < n; ++k)
				c = (c << 6) | (s[i + k] & 0x3F);
			i += len;
			if (c >= 0x20)
				seen.insert(c);
		}
		return std::vector<char32_t>(seen.begin(), seen.end());
	}();
	return chars;
}

void BM_FontFillChinese(benchmark::State& state)
{
	const std::vector<char32_t>& chars = chinese_characters();
	for (auto _ : state)
	{
		OGL_font font(2);
		font.clear("RESOURCE:Roboto-Regular.ttf", 14, 1.0f);
		font.add_face("RESOURCE:NotoSansCJK-SC-Regular.otf", 14);
		for (char32_t c : chars)
			benchmark::DoNotOptimize(font.require_char(c));
		state.counters["atlas_rows"] = float(font.atlas_height());
	}
	state.counters["chars"] = float(chars.size());
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(chars.size()));
}
BENCHMARK(BM_FontFillChinese)->Unit(benchmark::kMillisecond);

void BM_FreeTypeLoadAndRender(benchmark::State& state)
{
	const std::vector<char32_t>& chars = chinese_characters();
	FT_Library lib = nullptr;
	FT_Init_FreeType(&lib);
	for (auto _ : state)
	{
		FT_Face faces[2] = {};
		const char* names[2] = {"Roboto-Regular.ttf", "NotoSansCJK-SC-Regular.otf"};
		for (int i = 0; i < 2; ++i)
		{
			int n = 0;
			const char* p = UTL_resource_get_memory(names[i], n);
			FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(p), n, 0, &faces[i]);
			FT_Set_Char_Size(faces[i], 0, 14 * 64, 72, 72);
		}
		// The same printable ASCII the font preloads, then the table's characters.
		for (char32_t c = 32; c < 127; ++c)
			FT_Load_Char(faces[0], c, FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER);
		for (char32_t c : chars)
			for (FT_Face f : faces)
				if (FT_Get_Char_Index(f, c))
				{
					FT_Load_Char(f, c, FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER);
					break;
				}
		for (FT_Face f : faces)
			FT_Done_Face(f);
	}
	FT_Done_FreeType(lib);
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(chars.size()));
}
BENCHMARK(BM_FreeTypeLoadAndRender)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
