/*
 * Hashes sampler descriptions and keeps one referenced sampler for each distinct one, with lookups
 * and inserts under one spin lock. Descriptions that differ only in fields left out of the hash
 * share a hash value and are told apart by the map's equality test.
 */
#include "core/gfx/gfx_sampler.h"

#include <bit>

#include "core/types/UTL_thread.h"

namespace {

uint64_t mix(uint64_t h, uint64_t x) { return h ^ (x + 0x9e3779b9 + (h << 6) + (h >> 2)); }

uint64_t int_bits(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

// -0.0 hashes like 0.0 since the two compare equal.
uint64_t float_bits(float v) { return v == 0.0f ? 0 : std::bit_cast<uint32_t>(v); }

}  // namespace

size_t gfx_sampler_desc_hash::operator()(const gfx_sampler_desc& d) const
{
	uint64_t h = int_bits(d.min_filter) + 0x9e3779b9;
	h = mix(h, int_bits(d.mag_filter));
	h = mix(h, int_bits(d.wrap_s));
	h = mix(h, int_bits(d.wrap_t));
	h = mix(h, int_bits(d.wrap_r));
	h = mix(h, float_bits(d.max_anisotropy));
	return static_cast<size_t>(h);
}

gfx_sampler_cache::~gfx_sampler_cache()
{
	for (auto& entry : m_samplers)
		entry.second->release();
}

void gfx_sampler_cache::insert_sampler(gfx_sampler* sampler)
{
	UTL_spin_locker lock(m_lock);
	auto [it, inserted] = m_samplers.try_emplace(sampler->get_desc(), sampler);
	// try_emplace leaves an existing entry alone, so a reference is taken only for a stored
	// pointer, matching the single release in the destructor.
	if (inserted)
		sampler->retain();
}

gfx_object_handle<gfx_sampler> gfx_sampler_cache::retrieve_sampler(const gfx_sampler_desc& desc)
{
	UTL_spin_locker lock(m_lock);
	auto it = m_samplers.find(desc);
	if (it == m_samplers.end())
		return {};
	return gfx_object_handle<gfx_sampler>(it->second);
}
