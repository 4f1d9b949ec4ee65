/*
 * Runs the file functions and the program launcher against the real file system, mostly in
 * temporary folders, and compares returned errors, contents, permission bits and folder listings.
 * Failures come from real causes such as a file size limit, links, folders in the way or a child
 * process running as another user. Exact listings show that a failed or finished write leaves no
 * temporary file behind. Steps within a test build on the files made before them, so their order
 * matters. The launch tests watch exit statuses, pipes and marker files, because a successful
 * launch can end the calling process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/files/FILE_ops.h"
#include "core/files/safe_fd.h"
#include "core/ui/launch_app.h"
#include "child_process.h"
#include "files_test_util.h"
#include "kit/file_size_limit.h"

namespace fs = std::filesystem;

namespace {

// Both parts must match, since the same number in another domain is a different error. The detail
// is not looked at.
bool is_errno(const err_code_t& e, int err) { return e.domain() == err_domain_errno && e.number() == err; }

// The braces pick the iterator-range constructor, so zero bytes in the string are kept.
std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Gives the leaf names in the folder, hidden ones included, without "." and "..". A set makes the
// result independent of the order in which the system lists them.
std::set<std::string> entries(const std::string& folder)
{
	std::set<std::string> out;
	for (auto& e : fs::directory_iterator(folder))
		out.insert(e.path().filename().string());
	return out;
}

// Uses lstat, so a link would report its own bits and not those of its target. The mask drops the
// file type and the set-id and sticky bits.
mode_t mode_of(const std::string& path)
{
	struct stat st;
	EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
	return st.st_mode & 0777;
}

} // namespace

TEST(FileTests, ExistenceSizesAndLinks)
{
	temp_dir t;
	write_text(t / "f.txt", "12345");
	fs::create_directory(t / "d");
	fs::create_symlink(t / "d", t / "link_d");
	fs::create_symlink(t / "f.txt", t / "link_f");

	EXPECT_TRUE(file_exists(t / "f.txt"));
	EXPECT_TRUE(file_exists(t / "link_f"));
	EXPECT_FALSE(file_exists(t / "d"));
	EXPECT_FALSE(file_exists(t / "nothing"));
	EXPECT_TRUE(dir_exists(t / "d"));
	EXPECT_TRUE(dir_exists(t / "d/"));
	// A link to a folder counts as a folder, and a trailing slash makes no difference.
	EXPECT_TRUE(dir_exists(t / "link_d/"));
	EXPECT_TRUE(dir_exists("/"));
	EXPECT_FALSE(dir_exists(t / "f.txt"));

	std::string target;
	EXPECT_TRUE(is_sim_link(t / "link_f", &target));
	EXPECT_EQ(target, t / "f.txt");
	EXPECT_FALSE(is_sim_link(t / "f.txt", nullptr));

	EXPECT_EQ(file_size(t / "f.txt"), 5u);
	// A size of 0 stands for a missing file as well as an empty one, so the size alone cannot tell
	// them apart.
	EXPECT_EQ(file_size(t / "nothing"), 0u);
	// Seconds since 1970 passed 1.0e9 in 2001, so a file written now lies well above it. A missing
	// file gives 0.0.
	EXPECT_GT(get_file_modified_timestamp_seconds(t / "f.txt"), 1.0e9);
	EXPECT_EQ(get_file_modified_timestamp_seconds(t / "nothing"), 0.0);
	EXPECT_TRUE(truncate_file(t / "f.txt", 2));
	EXPECT_EQ(read_text(t / "f.txt"), "12");
}

TEST(FileTests, WholeFileWriteReplacesTheTargetSafely)
{
	temp_dir t;
	std::string file;
	int line = 0;

	// New file, then an existing one that keeps its permission bits.
	ASSERT_TRUE(FILE_buffer_to_disk_uncached(t / "a.bin", bytes_of("first"), &file, &line).ok());
	EXPECT_EQ(file, "");
	// Success overwrites both outputs: an empty source name and -1, in place of the 0 set above.
	EXPECT_EQ(line, -1);
	// 0751 is not what a usual umask gives a new file, so finding it again proves that the bits
	// were carried over.
	chmod((t / "a.bin").c_str(), 0751);
	ASSERT_TRUE(FILE_buffer_to_disk_uncached(t / "a.bin", bytes_of("second, longer"), &file, &line).ok());
	EXPECT_EQ(read_text(t / "a.bin"), "second, longer");
	EXPECT_EQ(mode_of(t / "a.bin"), 0751u);
	// Empty data is a valid write that leaves an empty file, and both output pointers may be null.
	ASSERT_TRUE(FILE_buffer_to_disk_uncached(t / "a.bin", {}, nullptr, nullptr).ok());
	EXPECT_EQ(file_size(t / "a.bin"), 0u);

	// A link planted at the target is replaced; the file it points to is untouched.
	write_text(t / "victim", "precious");
	fs::create_symlink(t / "victim", t / "planted");
	ASSERT_TRUE(FILE_buffer_to_disk_uncached(t / "planted", bytes_of("new"), nullptr, nullptr).ok());
	EXPECT_EQ(read_text(t / "victim"), "precious");
	EXPECT_FALSE(fs::is_symlink(t / "planted"));
	EXPECT_EQ(read_text(t / "planted"), "new");

	EXPECT_EQ(entries(t.path), (std::set<std::string>{"a.bin", "victim", "planted"}));

	// The longest name a folder takes still gets a temporary name beside it.
	const std::string longest(255, 'n');
	// The temporary name adds 18 bytes: two dots, 12 digits and ".tmp". With the full leaf that
	// makes 273, over the limit of 255, so the leaf is cut to 200 bytes and the name comes to 218.
	ASSERT_TRUE(FILE_buffer_to_disk_uncached(t / longest, bytes_of("long"), nullptr, nullptr).ok());
	EXPECT_EQ(read_text(t / longest), "long");
	// Copying there and back puts the longest name on the reading side once and on the writing
	// side once.
	ASSERT_TRUE(copy_file(t / longest, t / "short").ok());
	ASSERT_TRUE(copy_file(t / "short", t / longest).ok());
	EXPECT_EQ(entries(t.path), (std::set<std::string>{"a.bin", "victim", "planted", longest, "short"}));
}

TEST(FileTests, FailedWholeFileWriteKeepsTheOldContent)
{
	temp_dir t;
	write_text(t / "keep", "old content");
	std::string file;
	int line = 0;
	err_code_t e;
	{
		// The new content is 23 bytes and the limit 4, so the write fails partway with EFBIG. The
		// block ends the limit before the later steps touch files.
		skv_test::file_size_limit lim(4);
		e = FILE_buffer_to_disk_uncached(t / "keep", bytes_of("much longer new content"), &file, &line);
	}
	EXPECT_TRUE(is_errno(e, EFBIG)) << error_str(e);
	// The detail names the file the caller asked for, not the temporary one that was being
	// written.
	EXPECT_EQ(e.detail, t / "keep");
	EXPECT_EQ(file, "files/FILE_ops.cpp");
	// On failure the outputs give the place in the source that failed; a line above 0 differs from
	// the -1 of success.
	EXPECT_GT(line, 0);
	EXPECT_EQ(read_text(t / "keep"), "old content");

	// A folder in the way, and a missing folder.
	fs::create_directory(t / "dir");
	write_text(t / "dir/inner", "x");
	// A folder cannot be replaced by a file, so the write fails and what the folder holds stays.
	EXPECT_FALSE(FILE_buffer_to_disk_uncached(t / "dir", bytes_of("x"), nullptr, nullptr).ok());
	EXPECT_EQ(read_text(t / "dir/inner"), "x");
	e = FILE_buffer_to_disk_uncached(t / "nofolder/x", bytes_of("x"), nullptr, nullptr);
	EXPECT_TRUE(is_errno(e, ENOENT));
	EXPECT_EQ(entries(t.path), (std::set<std::string>{"keep", "dir"})) << "no temporary file is left";

	ASSERT_TRUE(FILE_write_file_atomic(t / "prefs", "k=v\n", 4, true).ok());
	EXPECT_EQ(read_text(t / "prefs"), "k=v\n");
}

TEST(FileTests, TemporaryNamesOfReplacingWrites)
{
	const std::string leaf = "beacon table.txt";
	// Longer than the 200 bytes that a temporary name keeps of its target's leaf.
	const std::string long_leaf(250, 'n');
	// The accepted form is a dot, the leaf, a dot, 12 lower-case hex digits and ".tmp". The field
	// any is the answer when no leaf is given, and of_leaf the answer when the name must belong to
	// leaf; ".other.txt.0123456789ab.tmp" passes the first and fails the second.
	const struct
	{
		std::string name;
		bool any, of_leaf;
	} cases[] = {
		{".beacon table.txt.0123456789ab.tmp", true, true},
		{".beacon table.txt.0123456789AB.tmp", false, false}, // upper-case hex is not ours
		{".beacon table.txt.0123456789a.tmp", false, false},	 // 11 digits
		{".beacon table.txt.0123456789abc.tmp", false, false}, // 13 digits
		{"beacon table.txt.0123456789ab.tmp", false, false},	 // no leading dot
		{".beacon table.txt.0123456789ab.tmp~", false, false},
		{".beacon table.txt.0123456789ab.TMP", false, false},
		{"..0123456789ab.tmp", false, false}, // no leaf
		{".other.txt.0123456789ab.tmp", true, false},
		{".beacon table.txt", false, false},
		{"." + long_leaf.substr(0, 200) + ".0123456789ab.tmp", true, false},
		{"." + long_leaf + ".0123456789ab.tmp", false, false}, // longer than the writer ever makes
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(FILE_is_replace_temp_name(c.name), c.any) << c.name;
		EXPECT_EQ(FILE_is_replace_temp_name(c.name, &leaf), c.of_leaf) << c.name;
	}
	// A long target's leftovers carry its first 200 bytes.
	EXPECT_TRUE(FILE_is_replace_temp_name("." + long_leaf.substr(0, 200) + ".0123456789ab.tmp", &long_leaf));
}

TEST(FileTests, AnInterruptedReplacementLeavesItsTemporaryFileUntilItIsRemoved)
{
	temp_dir t;
	write_text(t / "a.txt", "old a");
	// The hook gets the target's path and stops the replacement by returning true. It acts after
	// the temporary file is complete and before it takes the target's place, which is why both
	// contents can be read below.
	FILE_replace_test_stop = [](const std::string& target) { return target.ends_with("/a.txt"); };
	const err_code_t e = FILE_buffer_to_disk_uncached(t / "a.txt", bytes_of("new a"), nullptr, nullptr);
	// The hook is global, so it is cleared before any check can leave the test; otherwise later
	// writes to a file named a.txt would stop too.
	FILE_replace_test_stop = nullptr;
	EXPECT_TRUE(is_errno(e, EINTR)) << error_str(e);
	EXPECT_EQ(read_text(t / "a.txt"), "old a");
	std::set<std::string> names = entries(t.path);
	// Must be an ASSERT: with nothing left over, names would be empty after the erase and reading
	// its first element would be undefined.
	ASSERT_EQ(names.size(), 2u);
	names.erase("a.txt");
	const std::string left = *names.begin();
	const std::string a_leaf = "a.txt";
	EXPECT_TRUE(FILE_is_replace_temp_name(left, &a_leaf)) << left;
	EXPECT_EQ(read_text(t / left), "new a");

	// Beside it: another target's leftover that is a link, a folder and a file of that form,
	// and ordinary files.
	const std::string b_link = ".b.txt.00000000000b.tmp", folder = ".c.txt.00000000000c.tmp";
	write_text(t / "outside", "kept");
	fs::create_symlink(t / "outside", t / b_link);
	fs::create_directory(t / folder);
	write_text(t / "a.txt.tmp", "user's");
	write_text(t / ".d.txt.00000000000d.tmp.bak", "user's");

	safe_fd dir(::open(t.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	ASSERT_TRUE(dir.valid());
	// Returns how many entries were removed. With a leaf given, only the leftover of a.txt goes
	// and the one named after b.txt stays.
	EXPECT_EQ(FILE_remove_replace_temps(dir.get(), &a_leaf), 1);
	EXPECT_FALSE(fs::exists(t / left));
	EXPECT_TRUE(fs::is_symlink(t / b_link));
	// The same descriptor again, for every target.
	EXPECT_EQ(FILE_remove_replace_temps(dir.get(), nullptr), 1);
	EXPECT_FALSE(fs::is_symlink(t / b_link));
	// The link itself was removed, not the file it points to.
	EXPECT_EQ(read_text(t / "outside"), "kept");
	// The folder stays although its name has the right form, and the two ordinary files stay
	// because their names do not.
	EXPECT_EQ(entries(t.path), (std::set<std::string>{"a.txt", "outside", folder, "a.txt.tmp", ".d.txt.00000000000d.tmp.bak"}));
}

TEST(FileTests, WholeFileRead)
{
	temp_dir t;
	// The size is 3145735 bytes, 7 over a whole number of MiB, so reading in power-of-two blocks
	// ends with a short one.
	std::string big(3 * 1024 * 1024 + 7, 'z');
	// One odd byte among equal ones, so that misplaced data would not pass unnoticed.
	big[12345] = 'q';
	write_text(t / "big", big);
	write_text(t / "empty", "");
	std::vector<unsigned char> buf = bytes_of("stale");
	std::string file;
	int line = 0;

	ASSERT_TRUE(FILE_disk_to_buffer_uncached(t / "big", buf, &file, &line).ok());
	EXPECT_EQ(std::string(buf.begin(), buf.end()), big);
	EXPECT_EQ(line, -1);
	ASSERT_TRUE(FILE_disk_to_buffer_uncached(t / "empty", buf, nullptr, nullptr).ok());
	EXPECT_TRUE(buf.empty());

	// The buffer is filled again to show that a failed read empties it and does not leave old
	// bytes for the caller.
	buf = bytes_of("stale");
	err_code_t e = FILE_disk_to_buffer_uncached(t / "missing", buf, &file, &line);
	EXPECT_TRUE(is_errno(e, ENOENT));
	EXPECT_EQ(e.detail, t / "missing");
	EXPECT_TRUE(buf.empty());
	EXPECT_EQ(file, "files/FILE_ops.cpp");
	EXPECT_GT(line, 0);

	fs::create_directory(t / "d");
	e = FILE_disk_to_buffer_uncached(t / "d", buf, nullptr, nullptr);
	// Linux lets a folder be opened for reading and refuses only the read itself, hence EISDIR.
	EXPECT_TRUE(is_errno(e, EISDIR));
}

TEST(FileTests, CopyFile)
{
	temp_dir t;
	// Covers an empty file, exactly 1 MiB and one byte more, where a copy in blocks could lose its
	// tail. The differing last byte set below would reveal that.
	for (size_t n : {size_t(0), size_t(1) << 20, (size_t(1) << 20) + 1})
	{
		std::string content(n, 'c');
		if (n)
			content[n - 1] = 'e';
		write_text(t / "src", content);
		// From the second pass on dst already exists, and it still has to end up with the source's
		// bits.
		chmod((t / "src").c_str(), 0740);
		ASSERT_TRUE(copy_file(t / "src", t / "dst").ok()) << n;
		EXPECT_EQ(read_text(t / "dst"), content);
		EXPECT_EQ(mode_of(t / "dst"), 0740u);
	}

	// A missing source leaves an existing destination alone.
	write_text(t / "dst", "keep me");
	err_code_t e = copy_file(t / "nosuch", t / "dst");
	EXPECT_TRUE(is_errno(e, ENOENT));
	EXPECT_EQ(read_text(t / "dst"), "keep me");
	// Whatever keeps either end from opening, the answer is "no such file".
	const std::pair<std::string, std::string> unopenable[] = {{t / "dst/below", t / "x"}, {t / "dst", t / "dst/below"},
		{t / "dst", t / "nofolder/x"}, {t / "dst", t / "folder/"}};
	fs::create_directory(t / "folder");
	// A path below a plain file would normally give ENOTDIR, and a target ending in a slash
	// another error; copy_file reports ENOENT for all four pairs.
	for (const auto& [from, to] : unopenable)
		EXPECT_TRUE(is_errno(copy_file(from, to), ENOENT)) << from << " -> " << to;

	// A folder as the source reads as one; nothing is made at the destination.
	EXPECT_TRUE(is_errno(copy_file(t / "folder", t / "from_folder"), EISDIR));
	EXPECT_FALSE(fs::exists(t / "from_folder"));

	// A full disk stops the copy with the write's errno; the old destination stays whole.
	write_text(t / "big", std::string(5000, 'b'));
	{
		// The size limit plays the part of the full disk, so the errno to expect is EFBIG and not
		// ENOSPC.
		skv_test::file_size_limit full(1000);
		e = copy_file(t / "big", t / "dst");
	}
	EXPECT_TRUE(is_errno(e, EFBIG)) << error_str(e);
	EXPECT_EQ(read_text(t / "dst"), "keep me");
	EXPECT_EQ(entries(t.path), (std::set<std::string>{"src", "dst", "folder", "big"})) << "no temporary file left";

	// Copying a file onto itself keeps it.
	ASSERT_TRUE(copy_file(t / "dst", t / "dst").ok());
	// Opening the destination with truncation would have emptied the source before it was read.
	EXPECT_EQ(read_text(t / "dst"), "keep me");

	// The destination is never written through a link.
	write_text(t / "victim", "precious");
	fs::create_symlink(t / "victim", t / "planted");
	ASSERT_TRUE(copy_file(t / "dst", t / "planted").ok());
	EXPECT_EQ(read_text(t / "victim"), "precious");
	EXPECT_EQ(read_text(t / "planted"), "keep me");
}

TEST(FileTests, CopyTreeKeepsStructureAndLinks)
{
	temp_dir src, dst, outside;
	write_text(src / "app/.hidden", "h");
	write_text(src / "app/a.txt", "a");
	write_text(src / "app/sub/deeper/b.txt", "b");
	write_text(outside / "secret/s.txt", "s");
	fs::create_symlink(outside / "secret", src / "app/sub/to_outside");
	fs::create_symlink("a.txt", src / "app/rel_link");

	ASSERT_TRUE(copy_file_recursive(src / "app", dst / "app").ok());
	EXPECT_EQ(read_text(dst / "app/.hidden"), "h");
	EXPECT_EQ(read_text(dst / "app/a.txt"), "a");
	EXPECT_EQ(read_text(dst / "app/sub/deeper/b.txt"), "b");
	EXPECT_TRUE(fs::is_symlink(dst / "app/sub/to_outside"));
	// Links are copied as links with their text unchanged, so nothing from the outside folder is
	// copied. The relative one then leads to the a.txt inside the new tree.
	EXPECT_EQ(fs::read_symlink(dst / "app/sub/to_outside"), fs::path(outside / "secret"));
	EXPECT_EQ(fs::read_symlink(dst / "app/rel_link"), fs::path("a.txt"));

	// Copying again over the result works (files and links are replaced).
	ASSERT_TRUE(copy_file_recursive(src / "app", dst / "app").ok());

	// A plain file copies as a file.
	ASSERT_TRUE(copy_file_recursive(src / "app/a.txt", dst / "single.txt").ok());
	EXPECT_EQ(read_text(dst / "single.txt"), "a");
}

TEST(FileTests, CopyTreeNeverWritesThroughALinkInTheDestination)
{
	temp_dir src, dst, outside;
	write_text(src / "app/sub/file", "new");
	write_text(outside / "file", "precious");
	fs::create_directory(dst / "app");
	// The destination has a link where the source has a real folder. Following it would overwrite
	// the outside file with "new".
	fs::create_symlink(outside.path, dst / "app/sub");

	err_code_t e = copy_file_recursive(src / "app", dst / "app");
	EXPECT_TRUE(is_errno(e, ENOTDIR)) << error_str(e);
	EXPECT_EQ(read_text(outside / "file"), "precious");
}

TEST(FileTests, CopyTreeStopsAtTheFirstFailure)
{
	temp_dir src, dst;
	write_text(src / "app/a", "a");
	write_text(src / "app/b", "b");
	write_text(src / "app/c", "c");
	// A folder now stands where the file b has to go. Entries are handled in name order, so a is
	// copied, b fails and c is not reached.
	write_text(dst / "app/b/blocker", "folder where a file should go");
	EXPECT_FALSE(copy_file_recursive(src / "app", dst / "app").ok());
	EXPECT_TRUE(fs::exists(dst / "app/a"));
	EXPECT_FALSE(fs::exists(dst / "app/c"));

	// A file where the copied folder goes: its entries cannot be opened there, and a folder
	// without entries is not counted as copied either.
	write_text(dst / "file", "file");
	fs::create_directory(src / "empty");
	EXPECT_TRUE(is_errno(copy_file_recursive(src / "app", dst / "file"), ENOENT));
	EXPECT_TRUE(is_errno(copy_file_recursive(src / "empty", dst / "file"), ENOENT));
	EXPECT_EQ(read_text(dst / "file"), "file");
}

TEST(FileTests, DeleteFile)
{
	temp_dir t;
	EXPECT_TRUE(is_errno(delete_file(""), ENOENT));
	write_text(t / "f", "x");
	ASSERT_TRUE(delete_file(t / "f").ok());
	EXPECT_FALSE(fs::exists(t / "f"));
	EXPECT_TRUE(is_errno(delete_file(t / "f"), ENOENT));

	write_text(t / "target/keep", "x");
	fs::create_symlink(t / "target", t / "link");
	// The trailing slash has to be dropped first: with it the system would look at the folder
	// behind the link. Only the link goes.
	ASSERT_TRUE(delete_file(t / "link/").ok());
	EXPECT_FALSE(fs::is_symlink(t / "link"));
	EXPECT_TRUE(fs::exists(t / "target/keep"));

	// An empty folder is removed like a file, but one with entries is refused, never emptied.
	EXPECT_TRUE(is_errno(delete_file(t / "target/"), ENOTEMPTY));
	fs::create_directory(t / "empty");
	ASSERT_TRUE(delete_file(t / "empty/").ok());
	EXPECT_FALSE(fs::exists(t / "empty"));
}

TEST(FileTests, RecursiveDeleteStaysInsideTheTree)
{
	temp_dir t, outside;
	write_text(outside / "dir/keep", "k");
	write_text(outside / "file", "f");
	write_text(t / "tree/.hidden", "x");
	// A colon and a backslash are ordinary characters in a Linux file name and must not be taken
	// for separators.
	write_text(t / "tree/a:b\\c", "odd name");
	write_text(t / "tree/sub/deeper/f", "x");
	fs::create_symlink(outside / "dir", t / "tree/sub/to_dir");
	fs::create_symlink(outside / "file", t / "tree/to_file");
	// A check that follows links would call this one missing and leave it behind, and the tree
	// would not end up empty.
	fs::create_symlink(t / "gone", t / "tree/dangling");

	ASSERT_TRUE(recursive_delete_folder_contents(t / "tree/").ok());
	EXPECT_TRUE(fs::exists(t / "tree"));
	EXPECT_TRUE(fs::is_empty(t / "tree"));
	EXPECT_TRUE(fs::exists(outside / "dir/keep"));
	EXPECT_TRUE(fs::exists(outside / "file"));

	write_text(t / "tree/x/y", "x");
	ASSERT_TRUE(recursive_delete_folder(t / "tree/").ok());
	EXPECT_FALSE(fs::exists(t / "tree"));

	// A folder given as a link loses the link only.
	fs::create_symlink(outside / "dir", t / "linked");
	ASSERT_TRUE(recursive_delete_folder(t / "linked/").ok());
	EXPECT_FALSE(fs::is_symlink(t / "linked"));
	EXPECT_TRUE(fs::exists(outside / "dir/keep"));

	EXPECT_TRUE(is_errno(recursive_delete_folder(t / "missing/"), ENOENT));
	// Emptying a folder that does not exist counts as done, whereas deleting it above is an ENOENT
	// error.
	EXPECT_TRUE(recursive_delete_folder_contents(t / "missing/").ok());
}

TEST(FileTests, RecursiveDeleteStopsAtTheFirstFailure)
{
	temp_dir t;
	write_text(t / "tree/a_locked/inner", "x");
	write_text(t / "tree/b", "x");
	// Without write permission on a_locked its entry cannot be removed, so the deletion fails
	// inside the first folder by name.
	chmod((t / "tree/a_locked").c_str(), 0555);
	// Root deletes from a read-only folder: then the deletions run in a child that has become
	// another user, owning the test's folder and the tree and started inside that folder (whose
	// parents that user could not enter).
	const bool root = geteuid() == 0;
	if (root)
	{
		// The empty string stands for the temporary folder itself, which the other user must own
		// as well.
		for (const char* p : {"", "tree", "tree/a_locked", "tree/a_locked/inner", "tree/b"})
			ASSERT_EQ(chown((t / p).c_str(), 65534, 65534), 0) << p;
	}
	const skv_test::child_result r = skv_test::run_in_child({}, {}, [&] {
		// The order matters: chdir needs root's access to the parents, and setgid must come before
		// setuid, because afterwards the process may no longer change its group.
		if (root && (chdir(t.path.c_str()) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
			return std::string("could not become another user");
		// As the other user the absolute path cannot be walked, so the tree is named relative to
		// the working folder set above.
		const std::string tree = root ? "tree/" : t / "tree/";
		const err_code_t e = recursive_delete_folder(tree);
		const err_code_t c = recursive_delete_folder_contents(tree);
		// Only text comes back from the child, so it sends both error texts for the failure
		// message and a verdict at the end. "|both" cannot match "|not both", because the bar must
		// stand right before the word.
		return error_str(e) + "|" + error_str(c) + "|" + (is_errno(e, EACCES) && is_errno(c, EACCES) ? "both" : "not both");
	});
	// Permission is given back so that the folder can be removed after the test.
	chmod((t / "tree/a_locked").c_str(), 0755);
	ASSERT_TRUE(r.exited_normally);
	EXPECT_TRUE(r.out.ends_with("|both")) << "both deletions end with EACCES: " << r.out;
	// Entries after the failing one, in name order, are not attempted.
	EXPECT_TRUE(fs::exists(t / "tree/a_locked/inner"));
	EXPECT_TRUE(fs::exists(t / "tree/b"));
}

TEST(FileTests, Folders)
{
	temp_dir t;
	ASSERT_TRUE(make_folder(t / "new/").ok());
	EXPECT_TRUE(dir_exists(t / "new"));
	err_code_t e = make_folder(t / "new");
	EXPECT_TRUE(is_errno(e, EEXIST));
	// A folder that already exists is not worth an alert, and neither is success; a missing parent
	// is. The result tells whether there was an error to show.
	EXPECT_FALSE(show_make_dir_err(e));
	EXPECT_FALSE(show_make_dir_err(err_code_ok));
	EXPECT_TRUE(show_make_dir_err(make_folder(t / "no/such/parent")));
	EXPECT_FALSE(show_del_err(e));

	ASSERT_TRUE(make_folder_recursive(t / "r/s/t/").ok());
	EXPECT_TRUE(dir_exists(t / "r/s/t"));
	// Parents made on the way are open to the owner only.
	EXPECT_EQ(mode_of(t / "r/s"), 0700u);
	// Unlike make_folder, the recursive form accepts a folder that is already there.
	EXPECT_TRUE(make_folder_recursive(t / "r/s/t").ok());
	write_text(t / "r/file", "x");
	EXPECT_TRUE(is_errno(make_folder_recursive(t / "r/file/x"), ENOTDIR));

	const std::string long_path = t.path + std::string(4096, 'L');
	// The last part alone is 4096 bytes, beyond what Linux takes for a name or a path.
	EXPECT_TRUE(is_errno(make_folder_recursive(long_path), ENAMETOOLONG));
	EXPECT_EQ(entries(t.path), (std::set<std::string>{"new", "r"}));

	write_text(t / "r/old", "x");
	ASSERT_TRUE(rename_file(t / "r/", "old", "renamed").ok());
	EXPECT_EQ(read_text(t / "r/renamed"), "x");
	EXPECT_TRUE(is_errno(rename_file(t / "r/", "old", "x"), ENOENT));

	ASSERT_TRUE(make_file_executable(t / "r/renamed").ok());
	EXPECT_EQ(mode_of(t / "r/renamed"), 0755u);
	EXPECT_TRUE(is_errno(make_file_executable(t / "r/missing"), ENOENT));
	EXPECT_TRUE(eject_dvd("/").ok());
}

TEST(FileTests, FreeSpaceOfTheHoldingFolder)
{
	temp_dir t;
	unsigned long long total = 0, avail = 0;
	// The path need not exist: the figures are those of the folder that holds it. That folder must
	// exist, so a/b/c fails below, and so does a name without a slash.
	ASSERT_TRUE(get_free_space(t / "not_yet/", &total, &avail).ok());
	EXPECT_GT(total, 0u);
	EXPECT_LE(avail, total);
	EXPECT_TRUE(get_free_space(t / "x", nullptr, nullptr).ok());
	EXPECT_TRUE(is_errno(get_free_space("noslash", &total, &avail), ENOENT));
	EXPECT_TRUE(is_errno(get_free_space(t / "a/b/c", &total, &avail), ENOENT));
}

TEST(FileTests, LargeAddressAwareFlag)
{
	temp_dir t;
	// Builds the smallest file the function accepts: 64 bytes of DOS header, then a 4-byte
	// signature and a 20-byte COFF header, 88 bytes in all. Either magic can be left out.
	auto pe = [](bool mz, bool sig) {
		std::string s(64 + 24, '\0');
		if (mz)
			s[0] = 'M', s[1] = 'Z';
		// The field at 0x3C holds the offset of the PE signature.
		s[0x3C] = 64;
		if (sig)
			s[64] = 'P', s[65] = 'E';
		// The characteristics are 18 bytes into the COFF header, thus 4 + 18 = 22 bytes after the
		// start of the signature.
		s[64 + 22] = 0x02;
		return s;
	};
	write_text(t / "ok.exe", pe(true, true));
	ASSERT_TRUE(make_file_large_address_aware(t / "ok.exe").ok());
	const std::string after = read_text(t / "ok.exe");
	// Only the flag 0x20 is added, 0x02 | 0x20 = 0x22, and the other bits stay.
	EXPECT_EQ((unsigned char)after[64 + 22], 0x22);
	EXPECT_EQ(after.size(), 88u);

	write_text(t / "nomz.exe", pe(false, true));
	write_text(t / "nope.exe", pe(true, false));
	write_text(t / "short.exe", "MZ");
	write_text(t / "cut.exe", pe(true, true).substr(0, 64 + 10)); // COFF header cut short
	EXPECT_EQ(make_file_large_address_aware(t / "nomz.exe"), err_code_t(err_domain_own, 20013));
	EXPECT_EQ(make_file_large_address_aware(t / "nope.exe"), err_code_t(err_domain_own, 20014));
	// A file that ends too early is a read error, EIO, while a wrong magic gives one of the
	// program's own error numbers.
	EXPECT_TRUE(is_errno(make_file_large_address_aware(t / "short.exe"), EIO));
	EXPECT_TRUE(is_errno(make_file_large_address_aware(t / "cut.exe"), EIO));
	EXPECT_TRUE(is_errno(make_file_large_address_aware(t / "missing.exe"), ENOENT));
}

TEST(FileTests, MissingLists)
{
	// An empty name counts as gone without having been recorded.
	EXPECT_TRUE(file_gone("", file_gone_test_wpn));
	EXPECT_FALSE(file_gone("w", file_gone_record_wpn));
	EXPECT_FALSE(file_gone("a", file_gone_record_acf));
	EXPECT_TRUE(file_gone("w", file_gone_test_wpn));
	// Weapons and aircraft style lists are kept apart: "w" was recorded in one and is unknown to
	// the other.
	EXPECT_FALSE(file_gone("w", file_gone_test_acf));
	// Forgetting clears the wpn list whatever the name, and the acf list keeps its entry.
	file_gone("", file_gone_forget_wpn);
	EXPECT_FALSE(file_gone("w", file_gone_test_wpn));
	EXPECT_TRUE(file_gone("a", file_gone_test_acf));

	livery_gone(1, 2, livery_gone_record);
	livery_gone(1, 3, livery_gone_record);
	livery_gone(4, 2, livery_gone_record);
	EXPECT_TRUE(livery_gone(1, 3, livery_gone_test));
	// Forgetting goes by the first number alone; the 0 matches no record, yet (1, 2) is dropped
	// while (4, 2) stays.
	livery_gone(1, 0, livery_gone_forget);
	EXPECT_FALSE(livery_gone(1, 2, livery_gone_test));
	EXPECT_TRUE(livery_gone(4, 2, livery_gone_test));
}

TEST(Launching, ChildRunsAndReportsExecFailure)
{
	// The program's own name is not part of this list, and the null marks its end.
	const char* args[] = {"-c", "exit 7", nullptr};
	ASSERT_TRUE(WIN_launch_app("/bin/sh", args));
	int status = 0;
	// The launcher does not wait for the program, so the test collects it and reads its status.
	ASSERT_GT(wait(&status), 0);
	EXPECT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 7);

	// A program that cannot be run is a failure, with the child already collected.
	errno = 0;
	EXPECT_FALSE(WIN_launch_app("/no/such/program", nullptr));
	EXPECT_EQ(errno, ENOENT);
	// With no child left to collect, wait fails with ECHILD. A result above 0 would mean that the
	// failed child had been left behind.
	EXPECT_EQ(wait(&status), -1);
	EXPECT_EQ(errno, ECHILD);
}

namespace {
// The shutdown callback takes only an int, so the pipe's descriptor reaches it through this
// variable.
int s_launch_report = -1;
// Writes straight to the descriptor, so the line does not depend on stdio buffers being flushed
// when the process ends.
void report_finishup(int normal) { dprintf(s_launch_report, "finishup %d\n", normal); }
} // namespace

// The started program and the shutdown report through a pipe; reading it to its end waits for
// both without a clock.
TEST(Launching, LowLevelStartsTheProgramThenEndsThisOne)
{
	for (int full : {0, 1})
	{
		SCOPED_TRACE(full);
		int fds[2];
		ASSERT_EQ(pipe(fds), 0);
		s_launch_report = fds[1];
		// The started shell inherits the pipe under the same number. No argument follows the
		// script, so $0 is argv[0], "prog".
		const std::string script = "echo started \"$0\" >&" + std::to_string(fds[1]);
		const skv_test::child_result r = skv_test::run_in_child({}, {}, [&] {
			FILE_set_launch_services({nullptr, report_finishup});
			char* argv[] = {(char*)"prog", (char*)"-c", (char*)script.c_str(), nullptr};
			launch_app_lowlevel("/bin/sh", argv, full);
			// Would show up in r.out if the launch ever came back.
			return std::string("returned");
		});
		// The parent's writing end must be closed before the loop, or read would wait for ever
		// instead of reporting the end of the data.
		close(fds[1]);
		std::string out;
		char buf[256];
		for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
			out.append(buf, (size_t)n);
		close(fds[0]);
		EXPECT_EQ(r.out, ""); // it never returns
		// Without the full shutdown it ends with status 1, after it with status 0.
		EXPECT_EQ(r.exited_normally, full == 1);
		EXPECT_NE(out.find("started prog\n"), std::string::npos) << out;
		EXPECT_EQ(out.find("finishup 1\n") != std::string::npos, full == 1) << out;
	}
}

TEST(Launching, MissingOrUnrunnableProgramIsNotLaunched)
{
	temp_dir t;
	write_text(t / "plain.txt", "not a program\n");
	// Without the execute bit the file exists but cannot be run.
	chmod((t / "plain.txt").c_str(), 0644);
	// A launch that succeeds prints its process number to stdout, so the absence of that text
	// shows that nothing was started.
	testing::internal::CaptureStdout();
	EXPECT_EQ(launch_app(t / "missing", "", 1), -1);
	EXPECT_EQ(launch_app(t / "plain.txt", "SCN", 1), -1);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(out.find("Launched PID"), std::string::npos) << out;
}

TEST(LaunchingDeathTest, LaunchEndsThisProgram)
{
	temp_dir t;
	// The started program leaves a mark; this process ends with status 0.
	write_text(t / "mark.sh", "#!/bin/sh\necho \"$1 $2\" > \"" + t.path + "mark\"\n");
	chmod((t / "mark.sh").c_str(), 0755);
	// EXPECT_EXIT runs the launch in a child process, so the test itself goes on afterwards.
	EXPECT_EXIT(launch_app(t / "mark.sh", "SCN", 0), testing::ExitedWithCode(0), "");
	// The started program runs on its own and may finish later than the launcher, so the mark is
	// polled for up to 200 times 10 ms, about 2 seconds.
	for (int i = 0; i < 200 && read_text(t / "mark").empty(); ++i)
		usleep(10000);
	// The scenery argument arrives as two words, "-path" and then the text given.
	EXPECT_EQ(read_text(t / "mark"), "-path SCN\n");
}
