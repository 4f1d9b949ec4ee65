#pragma once
// Pipeline-cache files and SPIR-V members of shader archives. A cache file is the 92-byte
// header below followed by the bytes vkGetPipelineCacheData gave; the file comes from disk, so
// everything in it is checked before the driver sees it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"

struct gfx_vk_pipeline_header
{
	static constexpr uint32_t k_size = 92;
	static constexpr uint32_t k_magic = 0x766b6774;  // "tgkv"
	static constexpr uint32_t k_version = 8;

	uint32_t header_size = k_size;
	uint32_t magic = k_magic;
	uint32_t data_length = 0;
	uint8_t data_md5[16] = {};
	uint8_t archive_digest[16] = {};
	uint8_t mapping_digest[16] = {};
	uint32_t vendor_id = 0;
	uint32_t device_id = 0;
	uint32_t driver_version = 0;
	uint32_t version = k_version;
	uint8_t cache_uuid[VK_UUID_SIZE] = {};

	// A header describing data for this module and device.
	static gfx_vk_pipeline_header make(const std::array<uint8_t, 16>& archive, const std::array<uint8_t, 16>& mapping,
		const VkPhysicalDeviceProperties& props, const uint8_t* data, size_t length);

	// True when every field matches: the data (length bytes after the header) must be what
	// the header describes, for this module and this device.
	bool validate(const std::array<uint8_t, 16>& archive, const std::array<uint8_t, 16>& mapping,
		const VkPhysicalDeviceProperties& props, const uint8_t* data, size_t length) const;
};
static_assert(sizeof(gfx_vk_pipeline_header) == gfx_vk_pipeline_header::k_size);

// MD5 of the cache data, fed to the digest in pieces the 16-bit update can take.
std::array<uint8_t, 16> gfx_vk_cache_md5(const uint8_t* data, size_t length);

struct gfx_vk_pipeline_cache_identity
{
	std::string module_name;
	std::array<uint8_t, 16> archive_digest{};
	std::array<uint8_t, 16> mapping_digest{};
	VkPhysicalDeviceProperties props{};
};

// Reads the cache file at path and deletes it, whatever it holds. A valid file is written back
// unchanged and its data returned; a short one (no data after the header) counts as empty; any
// other mismatch is logged and gives no data.
std::vector<uint8_t> GFX_vk_load_pipeline_cache_file(const std::string& path,
	const gfx_vk_pipeline_cache_identity& id);

// A VkPipelineCache with the initial data; data the driver refuses is dropped.
VkPipelineCache GFX_vk_create_pipeline_cache(VkDevice device, const std::vector<uint8_t>& initial);

// The module's cache at start: the file at path is read and deleted, the cache is made from its
// data, and only then a valid file is written back unchanged.
VkPipelineCache GFX_vk_open_pipeline_cache(VkDevice device, const std::string& path,
	const gfx_vk_pipeline_cache_identity& id);

// Writes the cache's data with its header to path. Returns the failing result of
// vkGetPipelineCacheData (nothing written) or VK_SUCCESS.
VkResult GFX_vk_write_pipeline_cache_file(VkDevice device, VkPipelineCache cache, const std::string& path,
	const gfx_vk_pipeline_cache_identity& id);

// "<module>_<index>.spv"
std::string GFX_vk_spirv_member_name(const std::string& module_name, uint64_t index);
// Ends the program on a missing, empty or ragged SPIR-V file.
void GFX_vk_check_spirv(const void* memory, size_t size, uint64_t index);
// The bytes as 32-bit words; a trailing partial word is dropped.
std::vector<uint32_t> GFX_vk_spirv_words(const uint8_t* bytes, size_t size);
