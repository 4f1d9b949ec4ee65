/*
 * Keeps a driver's pipeline cache on disk between runs, behind a header that ties the bytes to one
 * shader archive, one mapping, one device and one driver version. Writing asks the driver for its
 * data, puts a fresh header in front and stores both. Reading always takes the file off disk
 * first, and whoever reads it puts it back only after the header has passed its checks. The last
 * functions name, check and convert SPIR-V members.
 */
#include "core/gfx/Vulkan/gfx_vk_pipeline_cache.h"

#include <algorithm>
#include <cstring>

#include "core/files/FILE_ops.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/gfx_assert.h"
#include "core/types/log.h"
#include "core/types/md5.h"

std::array<uint8_t, 16> gfx_vk_cache_md5(const uint8_t* data, size_t length)
{
	MD5Context ctx;
	MD5Init(&ctx);
	while (length > 0)
	{
		// The split does not change the digest: 150000 bytes go in as 65535, 65535 and 18930. Zero
		// bytes skip the loop and give the MD5 of nothing.
		const size_t piece = std::min<size_t>(length, 0xFFFF);
		MD5Update(&ctx, data, static_cast<unsigned short>(piece));
		data += piece;
		length -= piece;
	}
	MD5Final(&ctx);
	std::array<uint8_t, 16> out;
	std::memcpy(out.data(), ctx.digest, 16);
	return out;
}

gfx_vk_pipeline_header gfx_vk_pipeline_header::make(const std::array<uint8_t, 16>& archive,
	const std::array<uint8_t, 16>& mapping, const VkPhysicalDeviceProperties& props, const uint8_t* data,
	size_t length)
{
	// Size, magic and version come from the member defaults, so only the fields that depend on the
	// arguments are filled here.
	gfx_vk_pipeline_header h;
	h.data_length = static_cast<uint32_t>(length);
	const std::array<uint8_t, 16> md5 = gfx_vk_cache_md5(data, length);
	std::memcpy(h.data_md5, md5.data(), 16);
	std::memcpy(h.archive_digest, archive.data(), 16);
	std::memcpy(h.mapping_digest, mapping.data(), 16);
	h.vendor_id = props.vendorID;
	h.device_id = props.deviceID;
	h.driver_version = props.driverVersion;
	std::memcpy(h.cache_uuid, props.pipelineCacheUUID, VK_UUID_SIZE);
	return h;
}

bool gfx_vk_pipeline_header::validate(const std::array<uint8_t, 16>& archive, const std::array<uint8_t, 16>& mapping,
	const VkPhysicalDeviceProperties& props, const uint8_t* data, size_t length) const
{
	if (header_size != k_size || magic != k_magic)
		return false;
	// A driver update alone makes the file stale, even on the same device.
	if (vendor_id != props.vendorID || device_id != props.deviceID || driver_version != props.driverVersion)
		return false;
	if (version != k_version)
		return false;
	if (std::memcmp(archive_digest, archive.data(), 16) != 0 || std::memcmp(mapping_digest, mapping.data(), 16) != 0)
		return false;
	if (std::memcmp(cache_uuid, props.pipelineCacheUUID, VK_UUID_SIZE) != 0)
		return false;
	// The length is what the file really holds after the header, so a truncated or extended file
	// fails here before any hashing.
	if (data_length != length)
		return false;
	// The hash comes last because it is the only check that walks all the data.
	const std::array<uint8_t, 16> md5 = gfx_vk_cache_md5(data, length);
	return std::memcmp(md5.data(), data_md5, 16) == 0;
}

namespace {

// Takes the file off disk and checks it; the file's bytes are kept in `file` when it is valid.
std::vector<uint8_t> take_pipeline_cache_file(const std::string& path, const gfx_vk_pipeline_cache_identity& id,
	std::vector<uint8_t>& file)
{
	FILE_disk_to_buffer_uncached(path, file, nullptr, nullptr);
	delete_file(path);
	// A file of exactly 92 bytes is a header without data and counts as empty. The test also
	// guarantees that the copy below stays inside the buffer.
	if (file.size() <= gfx_vk_pipeline_header::k_size)
	{
		file.clear();
		return {};
	}

	gfx_vk_pipeline_header header;
	std::memcpy(&header, file.data(), sizeof(header));
	const uint8_t* data = file.data() + sizeof(header);
	const size_t length = file.size() - sizeof(header);
	if (!header.validate(id.archive_digest, id.mapping_digest, id.props, data, length))
	{
		skyvane_log_write(skyvane_log_priority(1), "GFX/VK",
			"Starting with fresh pipeline cache for shader %s due to header mismatch", id.module_name.c_str());
		// An empty `file` tells the callers not to write anything back, so a rejected file stays
		// deleted.
		file.clear();
		return {};
	}
	return std::vector<uint8_t>(data, data + length);
}

} // namespace

std::vector<uint8_t> GFX_vk_load_pipeline_cache_file(const std::string& path, const gfx_vk_pipeline_cache_identity& id)
{
	std::vector<uint8_t> file;
	std::vector<uint8_t> data = take_pipeline_cache_file(path, id, file);
	// The file is back on disk before the caller uses the data, whereas GFX_vk_open_pipeline_cache
	// waits until the driver has read it.
	if (!file.empty())
		FILE_buffer_to_disk_uncached(path, file, nullptr, nullptr);
	return data;
}

VkPipelineCache GFX_vk_open_pipeline_cache(VkDevice device, const std::string& path,
	const gfx_vk_pipeline_cache_identity& id)
{
	std::vector<uint8_t> file;
	const std::vector<uint8_t> data = take_pipeline_cache_file(path, id, file);
	// The file stays off disk while the driver reads it: data that crashes the driver must not
	// be found again at the next start. A good file goes back as it was, taken or not.
	VkPipelineCache cache = GFX_vk_create_pipeline_cache(device, data);
	if (!file.empty())
		FILE_buffer_to_disk_uncached(path, file, nullptr, nullptr);
	return cache;
}

VkPipelineCache GFX_vk_create_pipeline_cache(VkDevice device, const std::vector<uint8_t>& initial)
{
	VkPipelineCacheCreateInfo create_info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
	create_info.initialDataSize = initial.size();
	create_info.pInitialData = initial.empty() ? nullptr : initial.data();
	VkPipelineCache cache = VK_NULL_HANDLE;
	VkResult result = vkCreatePipelineCache(device, &create_info, g_vk_allocation_callbacks, &cache);
	if (result != VK_SUCCESS)
	{
		// The second attempt starts from an empty cache, so bad data costs only compile time. If
		// this fails too, the cause is not the data and the result goes to the error check.
		create_info.initialDataSize = 0;
		create_info.pInitialData = nullptr;
		cache = VK_NULL_HANDLE;
		__GFX_vk_error_check(vkCreatePipelineCache(device, &create_info, g_vk_allocation_callbacks, &cache),
			"vkCreatePipelineCache(vk_device, &create_info, g_vk_allocation_callbacks, &m_cache)", __FILE__, __LINE__);
	}
	return cache;
}

VkResult GFX_vk_write_pipeline_cache_file(VkDevice device, VkPipelineCache cache, const std::string& path,
	const gfx_vk_pipeline_cache_identity& id)
{
	size_t size = 0;
	VkResult result = vkGetPipelineCacheData(device, cache, &size, nullptr);
	if (result != VK_SUCCESS)
		return result;
	// Room for the header is left in front so that the driver writes its data straight to its
	// final place.
	std::vector<unsigned char> bytes(size + gfx_vk_pipeline_header::k_size, 0);
	result = vkGetPipelineCacheData(device, cache, &size, bytes.data() + gfx_vk_pipeline_header::k_size);
	// If the cache grew since the size was asked, the driver answers VK_INCOMPLETE, which ends
	// here with nothing written.
	if (result != VK_SUCCESS)
		return result;
	// The driver may return less than it announced: 5000 bytes announced and 4800 written shrink
	// the buffer from 5092 to 4892. The header must be made after this, since it hashes the final
	// bytes.
	bytes.resize(size + gfx_vk_pipeline_header::k_size);
	const gfx_vk_pipeline_header header = gfx_vk_pipeline_header::make(id.archive_digest, id.mapping_digest, id.props,
		bytes.data() + gfx_vk_pipeline_header::k_size, size);
	std::memcpy(bytes.data(), &header, sizeof(header));
	FILE_buffer_to_disk_uncached(path, bytes, nullptr, nullptr);
	return VK_SUCCESS;
}

std::string GFX_vk_spirv_member_name(const std::string& module_name, uint64_t index)
{
	return module_name + "_" + std::to_string(index) + ".spv";
}

void GFX_vk_check_spirv(const void* memory, size_t size, uint64_t index)
{
	GFX_ASSERT_MSG(size > 0 && memory, "Couldn't open file %i", int(index));
	GFX_ASSERT_MSG((size % 4) == 0, "SPIR-V size must be a multiple of 4 bytes!");
}

std::vector<uint32_t> GFX_vk_spirv_words(const uint8_t* bytes, size_t size)
{
	// Copying into a word vector gives the alignment that SPIR-V code needs, whatever the
	// alignment of the bytes. A size of 10 gives 2 words.
	std::vector<uint32_t> words(size / 4);
	if (!words.empty())
		std::memcpy(words.data(), bytes, words.size() * 4);
	return words;
}
