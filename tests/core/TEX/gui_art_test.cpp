// The interface images: every name the code fetches is embedded, every image decodes into whole
// cells, the build's painter reproduces the embedded bytes, and the world map shows land and sea.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/UTL_resource.h"
#include "gui_art_util.h"
#include "kit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One manifest line: the image and its grid.
struct entry
{
	std::string name;
	int columns = 0, rows = 0;
};

inline std::vector<entry> manifest()
{
	std::vector<entry> out;
	std::ifstream in(SKV_GUI_ART_MANIFEST);
	for (std::string line; std::getline(in, line);)
	{
		std::istringstream words(line.substr(0, line.find('#')));
		entry e;
		if (words >> e.name >> e.columns >> e.rows)
			out.push_back(e);
	}
	return out;
}

const fs::path k_root = fs::path(SKV_TEST_SOURCE_DIR).parent_path();

// Literals that name files the program writes (or patterns), never images it fetches.
const std::set<std::string> k_written = {};

// Images whose names the code composes at run time: each base also comes as "<stem>-disabled.png".
const std::vector<std::string> k_disabled_forms = {"fill_box_text.png", "fill_box_text_spacious.png", "dropdown.png"};

// Whether a name resolves the way the interface resolves images at pixel multiplier 1: the
// embedded name itself, then its "@2x" variant; a base ending in "2x" names the 2x art of the
// base without it.
bool resolves(const std::string& name)
{
	if (UTL_resource_exists(name))
		return true;  // a density variant names itself
	const size_t dot = name.rfind('.');
	std::string base = dot == std::string::npos ? name : name.substr(0, dot);
	const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
	if (base.size() > 2 && base.compare(base.size() - 2, 2, "2x") == 0)
		base.resize(base.size() - 2);
	for (const char* suffix : {"", "@2x"})
		if (UTL_resource_exists(base + suffix + "." + ext))
			return true;
	return false;
}

std::string symbol_of(const std::string& name)
{
	std::string s = name;
	for (char& c : s)
		if (!std::isalnum(static_cast<unsigned char>(c)))
			c = '_';
	return s;
}

// Every ".png" literal that is a file name, in the sources under the given folders but not
// under those skipped.
std::set<std::string> png_literals(const std::vector<std::string>& folders, const std::vector<std::string>& skip)
{
	auto name_byte = [](char c) {
		return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '/' || c == '@' ||
			   c == '+';
	};
	std::set<std::string> names;
	for (const std::string& folder : folders)
	{
		if (!fs::is_directory(k_root / folder))
			continue;
		for (const auto& f : fs::recursive_directory_iterator(k_root / folder))
		{
			const std::string ext = f.path().extension().string();
			if (!f.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inl"))
				continue;
			const std::string rel = fs::relative(f.path(), k_root).generic_string();
			if (std::any_of(skip.begin(), skip.end(), [&](const std::string& p) { return rel.rfind(p + "/", 0) == 0; }))
				continue;
			std::ifstream in(f.path());
			std::stringstream text;
			text << in.rdbuf();
			const std::string s = text.str();
			// Each literal ending in .png is walked back to its opening quote; one holding anything but
			// name bytes (a format pattern, a bare extension) is not a name.
			for (size_t end = s.find(".png\""); end != std::string::npos; end = s.find(".png\"", end + 5))
			{
				size_t start = end;
				while (start > 0 && name_byte(s[start - 1]))
					--start;
				if (start > 0 && s[start - 1] == '"' && start < end && s[start] != '.')
					names.insert(s.substr(start, end + 4 - start));
			}
		}
	}
	return names;
}

TEST(GuiArt, EveryFetchedImageIsEmbedded)
{
	// The install engine names downloaded and stored files (the account picture), never interface images.
	std::set<std::string> wanted = png_literals({"core", "engine", "app"}, {"core/installer"});
	for (const std::string& base : k_disabled_forms)
		wanted.insert(base.substr(0, base.rfind('.')) + "-disabled.png");
	for (const entry& e : manifest())
		wanted.insert(e.name);
	// The literals must have been found at all, or the scan itself is broken.
	ASSERT_TRUE(wanted.count("checkerboard.png"));
	std::string missing;
	for (const std::string& name : wanted)
		if (!k_written.count(name) && !resolves(name))
			missing += " " + name;
	EXPECT_EQ(missing, "") << "not embedded:" << missing;
}

TEST(GuiArt, EmbeddedNamesKeepTheirOwnSymbols)
{
	// Everything linked as resources into one program: the program's files and the images.
	std::map<std::string, std::string> by_symbol;
	std::vector<std::string> names;
	for (const auto& f : fs::directory_iterator(k_root / "resources"))
		names.push_back(f.path().filename().string());
	for (const entry& e : manifest())
		names.push_back(e.name);
	ASSERT_GT(names.size(), 30u);
	for (const std::string& name : names)
	{
		auto [it, fresh] = by_symbol.emplace(symbol_of(name), name);
		EXPECT_TRUE(fresh) << name << " and " << it->second << " share the symbol " << it->first;
	}
	// The lookup maps names as the linker does: "a-b.png" and "a_b.png" are one symbol.
	EXPECT_EQ(symbol_of("fill_box_text-disabled.png"), symbol_of("fill_box_text_disabled.png"));
}

TEST(GuiArt, EveryImageDecodesIntoWholeCells)
{
	const std::vector<entry> entries = manifest();
	ASSERT_FALSE(entries.empty());
	for (const entry& e : entries)
	{
		SCOPED_TRACE(e.name);
		gui_art_test::cpu_image image;
		ASSERT_TRUE(image.load(e.name)) << "does not decode";
		EXPECT_EQ(image.width % e.columns, 0) << image.width << " wide, " << e.columns << " columns";
		EXPECT_EQ(image.height % e.rows, 0) << image.height << " high, " << e.rows << " rows";
	}
}

// The painter's command line for a manifest, its output folder and the world picture.
std::string painter_command(
	const std::string& manifest, const std::string& out, const std::string& earth = SKV_EARTH_PICTURE)
{
	return std::string("'") + SKV_GUI_ART_EXE + "' '" + manifest + "' '" + out + "' 'earth=" + earth + "' 'bold=" +
		   SKV_GUI_ART_BOLD_FONT + "'";
}

TEST(GuiArt, ThePainterReproducesTheEmbeddedBytes)
{
	skv_test::temp_dir dir;
	const std::string command = painter_command(SKV_GUI_ART_MANIFEST, dir.path() + "/out");
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	for (const entry& e : manifest())
	{
		int length = 0;
		const char* embedded = UTL_resource_get_memory(e.name, length);
		ASSERT_NE(embedded, nullptr) << e.name;
		EXPECT_TRUE(dir.read("out/" + e.name) == std::string(embedded, size_t(length))) << e.name << " differs";
	}
}

// The world map drawn from the picture of the Earth: places well inland are land on some region
// layer and under the overlay's land tone; places in open ocean are clear on every layer and
// under the overlay, at both densities.
TEST(GuiArt, WorldMapShowsLandAndSea)
{
	std::vector<std::string> layers;
	for (const entry& e : manifest())
		if (e.name.rfind("ins_map_region_", 0) == 0 && e.name.find('@') == std::string::npos)
			layers.push_back(e.name.substr(0, e.name.size() - 4));
	ASSERT_EQ(layers.size(), 21u);
	const struct
	{
		const char* what;
		float lon, lat;
		bool land;
	} places[] = {
		{"the Sahara", 13, 23, true},
		{"central Australia", 134, -24, true},
		{"Brazil", -47, -9, true},
		{"the mid-Atlantic", -38, 12, false},
		{"the central Pacific", -143, 3, false},
	};
	for (const char* density : {"", "@2x"})
	{
		const int scale = *density ? 2 : 1;
		auto load = [&](const std::string& base) {
			gui_art_test::cpu_image im;
			EXPECT_TRUE(im.load(base + density + ".png")) << base << density;
			EXPECT_EQ(im.width, 540 * scale);
			EXPECT_EQ(im.height, 210 * scale);
			return im;
		};
		std::vector<gui_art_test::cpu_image> images;
		for (const std::string& layer : layers)
			images.push_back(load(layer));
		const gui_art_test::cpu_image bounds = load("ins_map_political_bounds");
		if (testing::Test::HasFailure())
			return;
		for (const auto& place : places)
		{
			SCOPED_TRACE(std::string(place.what) + density);
			// 1.5 map pixels a degree of longitude from 180 W, 1.4 a degree of latitude from 60 S;
			// rows from the bottom.
			const int px = int((place.lon + 180) * 1.5f * scale), py = int((place.lat + 60) * 1.4f * scale);
			auto alpha = [&](const gui_art_test::cpu_image& im, int x, int y) {
				return int(im.rgba[(size_t(y) * size_t(im.width) + size_t(x)) * 4 + 3]);
			};
			int opaque = 0, inked = 0;
			for (const gui_art_test::cpu_image& im : images)
				for (int y = py - 2 * scale; y <= py + 2 * scale; ++y)
					for (int x = px - 2 * scale; x <= px + 2 * scale; ++x)
					{
						opaque += alpha(im, x, y) == 255;
						inked += alpha(im, x, y) != 0;
					}
			if (place.land)
			{
				EXPECT_GT(opaque, 0) << "no layer holds the land";
				EXPECT_GT(alpha(bounds, px, py), 0) << "no land tone";
			}
			else
			{
				EXPECT_EQ(inked, 0) << "a layer covers the sea";
				EXPECT_EQ(alpha(bounds, px, py), 0) << "the overlay marks the sea";
			}
		}
	}
}

// Without the world picture the painter stops and says which package brings it.
TEST(GuiArt, AMissingWorldPictureStopsThePainterWithItsPackage)
{
	skv_test::temp_dir dir;
	dir.write("manifest.txt", "ins_map_region_test.png 1 1 540 210 region 8-12:11-13\n");
	const std::string command = painter_command(dir.path() + "/manifest.txt", dir.path() + "/out",
									dir.path() + "/no such picture.jpg") +
								" 2>'" + dir.path() + "/errors.txt'";
	EXPECT_NE(std::system(command.c_str()), 0);
	const std::string errors = dir.read("errors.txt");
	EXPECT_NE(errors.find("no such picture.jpg"), std::string::npos) << errors;
	EXPECT_NE(errors.find("xplanet-images"), std::string::npos) << errors;
	EXPECT_FALSE(fs::exists(dir.path() + "/out/ins_map_region_test.png"));
}

} // namespace
