// Pipeline-cache files: the header, what a damaged file costs, and SPIR-V members.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_pipeline_cache.h"
#include "core/types/UTL_stat.h"
#include "core/types/md5.h"
#include "kit/death.h"
#include "kit/temp_dir.h"

namespace {

// The two digests and the UUID get distinct byte runs, starting at 0x10, 0x40 and 0xA0, and the
// three numbers differ too, so a header that swapped or dropped one of them cannot compare equal
// by chance.
gfx_vk_pipeline_cache_identity identity()
{
	gfx_vk_pipeline_cache_identity id;
	id.module_name = "vk_coloured";
	for (int i = 0; i < 16; ++i)
	{
		id.archive_digest[i] = uint8_t(0x10 + i);
		id.mapping_digest[i] = uint8_t(0x40 + i);
		id.props.pipelineCacheUUID[i] = uint8_t(0xA0 + i);
	}
	id.props.vendorID = 0x10005;
	id.props.deviceID = 0x77;
	id.props.driverVersion = 0x5A5A;
	return id;
}

// Copies four bytes in host order, because a field in a string's buffer need not be aligned for a
// direct read. The caller must keep offset + 4 within the string, as nothing checks it.
uint32_t u32_at(const std::string& s, size_t offset)
{
	uint32_t v = 0;
	std::memcpy(&v, s.data() + offset, 4);
	return v;
}

// Builds a file image in memory: a header made over the data, with its length and digest, and then
// the data. Tests damage this string or write it to disk, so it must match the layout that the
// loader reads.
std::string cache_file(const gfx_vk_pipeline_cache_identity& id, const std::string& data)
{
	const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
	const gfx_vk_pipeline_header h =
		gfx_vk_pipeline_header::make(id.archive_digest, id.mapping_digest, id.props, bytes, data.size());
	return std::string(reinterpret_cast<const char*>(&h), sizeof(h)) + data;
}

std::string hex(const std::string& bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	// The unsigned loop variable keeps bytes from 0x80 up from becoming negative indexes. The high
	// half comes first and the digits are lower case, so that the text compares with md5_it.
	for (unsigned char c : bytes)
	{
		out += digits[c >> 4];
		out += digits[c & 15];
	}
	return out;
}

// Runs fn and gives what the log echoed meanwhile.
std::string logged_by(const std::function<void()>& fn)
{
	// The switch may not be registered, in which case fn runs with the log as it is. Otherwise its
	// old value is put back after the capture.
	UTL_stat* echo = UTL_stat::find("debug/log_2_printf");
	const float old = echo ? echo->m_value : 0.0f;
	if (echo)
		echo->m_value = 1.0f;
	testing::internal::CaptureStdout();
	fn();
	// Moves text still held in the stdio buffer into the capture before it is read.
	fflush(stdout);
	std::string out = testing::internal::GetCapturedStdout();
	if (echo)
		echo->m_value = old;
	return out;
}

TEST(VkPipelineCacheFile, HeaderFieldsSitWhereReadersExpectThem)
{
	const gfx_vk_pipeline_cache_identity id = identity();
	const std::string data = "pipeline bytes";
	const std::string file = cache_file(id, data);
	// 12 bytes for the header size, magic and length, three 16-byte digests up to 60, four 32-bit
	// numbers up to 76 and the 16-byte UUID make 92.
	ASSERT_EQ(file.size(), 92u + data.size());
	EXPECT_EQ(u32_at(file, 0), 92u);
	EXPECT_EQ(u32_at(file, 4), 0x766b6774u);
	EXPECT_EQ(file.substr(4, 4), "tgkv");
	EXPECT_EQ(u32_at(file, 8), data.size());
	EXPECT_EQ(hex(file.substr(12, 16)), md5_it(data));
	EXPECT_EQ(std::memcmp(file.data() + 28, id.archive_digest.data(), 16), 0);
	EXPECT_EQ(std::memcmp(file.data() + 44, id.mapping_digest.data(), 16), 0);
	EXPECT_EQ(u32_at(file, 60), 0x10005u);
	EXPECT_EQ(u32_at(file, 64), 0x77u);
	EXPECT_EQ(u32_at(file, 68), 0x5A5Au);
	EXPECT_EQ(u32_at(file, 72), 8u);
	EXPECT_EQ(std::memcmp(file.data() + 76, id.props.pipelineCacheUUID, 16), 0);
	EXPECT_EQ(file.substr(92), data);
}

TEST(VkPipelineCacheFile, LargeDataIsDigestedWhole)
{
	std::string data(200000, '\0');
	// The term i * 7 repeats every 256 bytes; adding i >> 9 changes the pattern from one 512-byte
	// block to the next, so skipping a block or reading one twice would alter the digest.
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = char(i * 7 + (i >> 9));
	const auto md5 = gfx_vk_cache_md5(reinterpret_cast<const uint8_t*>(data.data()), data.size());
	EXPECT_EQ(hex(std::string(md5.begin(), md5.end())), md5_it(data));
}

TEST(VkPipelineCacheFile, EveryFieldIsChecked)
{
	const gfx_vk_pipeline_cache_identity id = identity();
	const std::string data = "0123456789";
	struct flip
	{
		const char* name;
		size_t offset;  // a byte of the file to change
	};
	// Each offset falls inside the field it names, at times on its last byte: 59 ends the mapping
	// digest, which begins at 44, and 91 ends the UUID. Offset 95 is the fourth data byte, which
	// only the digest protects.
	const flip flips[] = {{"header size", 0}, {"magic", 5}, {"length", 8}, {"md5", 20}, {"archive digest", 30},
		{"mapping digest", 59}, {"vendor", 61}, {"device", 64}, {"driver", 70}, {"version", 72}, {"uuid", 91},
		{"data", 95}};
	const std::string good = cache_file(id, data);
	// The header is copied out because the string's buffer has no alignment promise. The data
	// length is passed apart from it, so that the two can be made to disagree.
	auto valid = [&](const std::string& file, size_t data_length) {
		gfx_vk_pipeline_header h;
		std::memcpy(&h, file.data(), sizeof(h));
		return h.validate(id.archive_digest, id.mapping_digest, id.props,
			reinterpret_cast<const uint8_t*>(file.data()) + 92, data_length);
	};
	EXPECT_TRUE(valid(good, data.size()));
	for (const flip& f : flips)
	{
		std::string bad = good;
		bad[f.offset] = char(bad[f.offset] ^ 0x01);
		EXPECT_FALSE(valid(bad, data.size())) << f.name;
	}
	EXPECT_FALSE(valid(good, data.size() - 1)) << "file shorter than the header says";
}

// Each test gets its own directory and the same identity, so a file made with id is valid until
// the test changes one or the other.
class VkPipelineCacheLoad : public testing::Test
{
protected:
	skv_test::temp_dir dir;
	gfx_vk_pipeline_cache_identity id = identity();
	std::string path() const { return dir / "vk_coloured.pipeline"; }
	bool exists() const
	{
		FILE* f = std::fopen(path().c_str(), "rb");
		if (f)
			std::fclose(f);
		return f != nullptr;
	}
};

TEST_F(VkPipelineCacheLoad, ValidFileIsReadAndPutBackUnchanged)
{
	const std::string file = cache_file(id, "x");  // 93 bytes: the shortest file with data
	ASSERT_EQ(file.size(), 93u);
	dir.write("vk_coloured.pipeline", file);
	const std::vector<uint8_t> data = GFX_vk_load_pipeline_cache_file(path(), id);
	EXPECT_EQ(std::string(data.begin(), data.end()), "x");
	EXPECT_EQ(dir.read("vk_coloured.pipeline"), file);
}

TEST_F(VkPipelineCacheLoad, ShortOrStaleFilesAreDeletedAndGiveNothing)
{
	dir.write("vk_coloured.pipeline", cache_file(id, ""));  // header alone: 92 bytes
	// A file with no data is dropped without a word in the log, unlike the stale file below.
	EXPECT_EQ(logged_by([&] { EXPECT_TRUE(GFX_vk_load_pipeline_cache_file(path(), id).empty()); }), "");
	EXPECT_FALSE(exists());

	gfx_vk_pipeline_cache_identity other = id;
	// The file is sound in itself, with a matching length and digest; only the driver version
	// differs, so the rejection comes from the identity alone.
	other.props.driverVersion += 1;
	dir.write("vk_coloured.pipeline", cache_file(other, "from another driver"));
	const std::string log =
		logged_by([&] { EXPECT_TRUE(GFX_vk_load_pipeline_cache_file(path(), id).empty()); });
	EXPECT_NE(log.find("Starting with fresh pipeline cache for shader vk_coloured due to header mismatch"),
		std::string::npos) << log;
	EXPECT_FALSE(exists());

	EXPECT_TRUE(GFX_vk_load_pipeline_cache_file(path(), id).empty()) << "no file at all";
}

TEST(VkSpirvFiles, MembersAndWords)
{
	EXPECT_EQ(GFX_vk_spirv_member_name("vk_coloured", 0), "vk_coloured_0.spv");
	EXPECT_EQ(GFX_vk_spirv_member_name("vk_coloured", 12), "vk_coloured_12.spv");

	// Read as little-endian, the first four bytes give 0x07230203 and the next four give 1. The
	// two trailing bytes do not fill a word and are dropped, and three bytes alone give no words.
	const uint8_t bytes[] = {0x03, 0x02, 0x23, 0x07, 1, 0, 0, 0, 9, 9};
	EXPECT_EQ(GFX_vk_spirv_words(bytes, sizeof(bytes)), (std::vector<uint32_t>{0x07230203u, 1u}));
	EXPECT_TRUE(GFX_vk_spirv_words(bytes, 3).empty());

	// The comma expression turns alerts to stderr in the child process, where the death test looks
	// for the text.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), GFX_vk_check_spirv(nullptr, 0, 4)), "Couldn't open file 4");
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), GFX_vk_check_spirv(bytes, 6, 4)), "SPIR-V size must be a multiple of 4 bytes!");
}

} // namespace
