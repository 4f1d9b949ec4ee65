/*
 * Checks folder listings against real files in temporary folders. Most tests go through list(),
 * which calls opensave_getitems and confirms that names, kinds and count agree. Where the verdict
 * on a single name matters, opensave_takeit is called directly. Folder paths must end in '/',
 * which temp_dir.path provides, and a path without it is fatal.
 */
#include <gtest/gtest.h>

#include "kit/death.h"

#include <dirent.h>
#include <filesystem>

#include "core/files/FILE_listing.h"
#include "core/types/log.h"
#include "files_test_util.h"
#include "kit/frame_loop.h"

namespace {

void mkdirs(const temp_dir& t, std::initializer_list<const char*> folders)
{
	for (const char* f : folders)
		std::filesystem::create_directories(t / f);
}

// write_text creates parent folders as well, so "sub/deeper/d.txt" is enough to make both levels.
void touch(const temp_dir& t, std::initializer_list<const char*> files)
{
	for (const char* f : files)
		write_text(t / f, "x");
}

// Names and kinds are parallel: kinds[i] belongs to names[i]. The mismatch checks do not stop the
// test, so a caller still gets its list.
std::vector<std::string> list(const std::string& folder, file_type_t type, std::vector<file_type_t>* kinds = nullptr)
{
	std::vector<std::string> names;
	std::vector<file_type_t> k;
	const int n = opensave_getitems(folder, type, names, k);
	EXPECT_EQ(n, (int)names.size());
	EXPECT_EQ(k.size(), names.size());
	if (kinds)
		*kinds = k;
	return names;
}

} // namespace

TEST(Listing, SortedWithoutRegardToCaseAndHiddenOnlyWithType2)
{
	temp_dir t;
	touch(t, {"b", "A", "a", ".hidden", "C1"});
	mkdirs(t, {"c"});

	// Names equal but for case keep the order readdir gave them.
	std::vector<std::string> raw;
	// The order of "A" and "a" on disk depends on the file system, so it is read here rather than
	// assumed, and the sort must not swap the two.
	DIR* d = opendir(t.path.c_str());
	while (dirent* e = readdir(d))
		if (!strcasecmp(e->d_name, "a"))
			raw.push_back(e->d_name);
	closedir(d);

	std::vector<file_type_t> kinds;
	const auto names = list(t.path, file_type_visible, &kinds);
	// With case ignored, "c" is a prefix of "C1" and comes first. Folders are sorted in among the
	// files and only their kind sets them apart.
	EXPECT_EQ(names, (std::vector<std::string>{raw[0], raw[1], "b", "c", "C1"}));
	EXPECT_EQ(kinds, (std::vector<file_type_t>{file_type_visible, file_type_visible, file_type_visible,
						 file_type_folder, file_type_visible}));

	const auto all = list(t.path, file_type_all);
	// The five visible entries plus ".hidden"; "." and ".." are never listed.
	EXPECT_EQ(all.size(), 6u);
	EXPECT_EQ(all.front(), ".hidden");
}

TEST(Listing, FoldersOnly)
{
	temp_dir t;
	mkdirs(t, {"plugins", "Data", "notes.txt", "Planet Scenery 2", "add-on scenery", "Resources", "Add-On Scenery"});
	touch(t, {"file"});
	// Certain names are left out of folder listings, and case matters here: "add-on scenery" is
	// dropped while "Add-On Scenery" stays.
	EXPECT_EQ(list(t.path, file_type_folder), (std::vector<std::string>{"Add-On Scenery", "Data"}));

	// Airfoil and weapon listings keep a folder only below a path that starts with their own name.
	struct
	{
		const char* folder;
		file_type_t type;
		int want;
	} cases[] = {
		{"Airfoils/", file_type_afl, 1},
		{"/data/airfoils/", file_type_afl, 0},
		{"weapons/", file_type_wpn, 1},
		{"weapons/", file_type_afl, 0},
		{"airfoils/", file_type_obj, 0},
	};
	for (const auto& c : cases)
	{
		// The kind goes in as what is known of the entry and may come back changed; for these
		// folders it must stay as it was.
		file_type_t k = file_type_folder;
		EXPECT_EQ(opensave_takeit(c.folder, "sub", c.type, k), c.want) << c.folder << " " << c.type;
		EXPECT_EQ(k, file_type_folder);
	}
}

TEST(Listing, NamesWithSeparatorsAndDanglingLinksAreLeftOut)
{
	temp_dir t;
	touch(t, {"ok", "a:b", "c\\d"});
	std::filesystem::create_symlink(t / "gone", t / "dead");
	// Has to exist before the listing, since it collects what is logged from here on.
	skv_test::log_capture capture;
	EXPECT_EQ(list(t.path, file_type_all), (std::vector<std::string>{"ok"}));
	const std::string log = capture.text();
	EXPECT_NE(log.find("W/SYS: Found file or folder with a dirchar in filename: a:b. I'm ignoring"), std::string::npos)
		<< log;
	// A link without a target is skipped silently, unlike the names with separators, which leave a
	// warning.
	EXPECT_EQ(log.find("dead"), std::string::npos);
}

TEST(Listing, KindFilters)
{
	temp_dir t;
	touch(t, {"a.acx", "b.inst", "c.txt", "d.json", "e.tx", "F.PNG", "g.bmp", "h.keys"});

	std::vector<file_type_t> kinds;
	// Asking for inst also yields acx files, and the kinds tell the two apart.
	EXPECT_EQ(list(t.path, file_type_inst, &kinds), (std::vector<std::string>{"a.acx", "b.inst"}));
	EXPECT_EQ(kinds, (std::vector<file_type_t>{file_type_acx, file_type_inst}));
	EXPECT_EQ(list(t.path, file_type_image), (std::vector<std::string>{"F.PNG", "g.bmp"}));
	EXPECT_EQ(list(t.path, file_type_keys), (std::vector<std::string>{"h.keys"}));

	struct
	{
		const char* name;
		file_type_t in, out;
	} cases[] = {
		{"x.json", file_type_visible, file_type_json},
		{"x.tx", file_type_visible, file_type_visible},
		{"X.Fml", file_type_visible, file_type_fml},
		{"dir.txt", file_type_folder, file_type_txt}, // a folder takes the kind of its name too
	};
	for (const auto& c : cases)
	{
		// Only the kind is checked; the verdict is ignored. A known extension replaces the kind in
		// any letter case, while "x.tx" matches none and stays visible.
		file_type_t k = c.in;
		opensave_takeit(t.path, c.name, file_type_json, k);
		EXPECT_EQ(k, c.out) << c.name;
	}
}

TEST(Listing, CertainEntriesAbandonKindListings)
{
	temp_dir t;
	mkdirs(t, {"World Nav Data"});
	touch(t, {"a.acx", "b.txt"});
	// One "World Nav Data" entry empties the whole acx listing even though a.acx would match. The
	// plain listing is unaffected and shows the folder and both files.
	EXPECT_TRUE(list(t.path, file_type_acx).empty());
	EXPECT_EQ(list(t.path, file_type_visible).size(), 3u);

	temp_dir u;
	touch(u, {"Library.TXT", "a.obj"});
	EXPECT_TRUE(list(u.path, file_type_obj).empty());
	file_type_t k = file_type_visible;
	EXPECT_EQ(opensave_takeit("", "library.txt", file_type_obj, k), 0); // dropped, not abandoned
}

TEST(Listing, MissingFolderAndUnsupportedTypesListNothing)
{
	temp_dir t;
	touch(t, {"a"});
	// A folder that cannot be opened counts as empty and is not an error.
	EXPECT_TRUE(list(t / "nothere/", file_type_all).empty());
	EXPECT_TRUE(list(t.path, file_type_19).empty());
	EXPECT_TRUE(list("", file_type_all).empty());
}

TEST(ListingDeathTest, FolderWithoutFinalSlashIsFatal)
{
	temp_dir t;
	// The alert display is switched on within the statement so that it acts in the dying child.
	// The extra parentheses keep the comma from being taken as a separator of macro arguments.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), list(t.path.substr(0, t.path.size() - 1), file_type_all)), "Working path does not appear");
	list("/", file_type_folder); // the root and the empty path are fine
}

TEST(Listing, RecursiveCollection)
{
	temp_dir t;
	touch(t, {"b.txt", "z.txt", "sub/c.txt", "sub/deeper/d.txt", "Alpha/e.txt", "sub/skip.obj"});
	const auto files = get_files_of_type_simple(t.path, file_type_visible);
	// The files of a folder come first, in sorted order, followed by those of its subfolders. The
	// visible type does not filter by extension, so skip.obj is included.
	EXPECT_EQ(files, (std::vector<std::string>{t / "b.txt", t / "z.txt", t / "Alpha/e.txt", t / "sub/c.txt",
						 t / "sub/skip.obj", t / "sub/deeper/d.txt"}));

	std::vector<std::string> names = {"x", "y"};
	// The base is put in front as it is; no separator is added, so it must bring its own '/'.
	append_base_dir_to_strings("/b/", names);
	EXPECT_EQ(names, (std::vector<std::string>{"/b/x", "/b/y"}));
}
