#pragma once
// Samplers: their description, the device-neutral sampler object and the per-device cache that
// hands out one sampler per distinct description.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "core/gfx/gfx_object.h"

enum gfx_sampler_filter : int32_t
{
	gfx_sampler_filter_nearest = 0,
	gfx_sampler_filter_linear = 1,
	gfx_sampler_filter_linear_mip_linear = 2,  // min filter only
};

enum gfx_sampler_wrap : int32_t
{
	gfx_sampler_wrap_clamp_to_edge = 0,
	gfx_sampler_wrap_repeat = 1,
	gfx_sampler_wrap_mirrored_repeat = 2,
};

struct gfx_sampler_desc
{
	int32_t min_filter = 0;
	int32_t mag_filter = 0;
	int32_t wrap_s = 0;
	int32_t wrap_t = 0;
	int32_t wrap_r = 0;
	int32_t compare = 0;  // 1: depth compare, greater or equal
	float max_anisotropy = 1.0f;  // above 1 turns anisotropic filtering on
	float min_lod = -1000.0f;
	float max_lod = 1000.0f;

	bool operator==(const gfx_sampler_desc&) const = default;
};

constexpr gfx_sampler_desc gfx_null_sampler_desc{};

// Mixes the filters, the wraps and the anisotropy; compare and the LOD range are left out.
struct gfx_sampler_desc_hash
{
	size_t operator()(const gfx_sampler_desc& desc) const;
};

class gfx_sampler : public gfx_resource
{
public:
	gfx_sampler(gfx_logical_device* device, const gfx_sampler_desc& desc)
		: gfx_resource(device, "sampler"), m_desc(desc)
	{
	}

	const gfx_sampler_desc& get_desc() const { return m_desc; }

protected:
	gfx_sampler_desc m_desc;
};

// Samplers by description; entries stay until the cache goes. Any thread may use it.
class gfx_sampler_cache
{
public:
	gfx_sampler_cache() = default;
	~gfx_sampler_cache();
	gfx_sampler_cache(const gfx_sampler_cache&) = delete;
	gfx_sampler_cache& operator=(const gfx_sampler_cache&) = delete;

	// Keeps a reference; a sampler of a description already cached is not stored.
	void insert_sampler(gfx_sampler* sampler);
	// The cached sampler of an equal description, or an empty handle.
	gfx_object_handle<gfx_sampler> retrieve_sampler(const gfx_sampler_desc& desc);

private:
	std::atomic<int32_t> m_lock{0};
	std::unordered_map<gfx_sampler_desc, gfx_sampler*, gfx_sampler_desc_hash> m_samplers;
};

class gfx_sampler_factory
{
public:
	virtual ~gfx_sampler_factory() = default;

	virtual gfx_object_handle<gfx_sampler> create_sampler(const gfx_sampler_desc& desc) = 0;
};
