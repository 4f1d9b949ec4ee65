#pragma once
// The texture manager as far as texture objects need it today: the release step that destroys
// an object with its last reference, the resolution factor and the sticky load-failure flags.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/types/atomic_reference_counter.h"

class TEX_obj;

class tman_class
{
public:
	tman_class() = default;
	~tman_class();
	tman_class(const tman_class&) = delete;
	tman_class& operator=(const tman_class&) = delete;

	// Texture resolution factor of "reno/tex_res": 0 -> 1/32, 1 -> 1/16 ... 4 -> 1/2, else 1.
	static float scale_rat();

	// Drops one reference of tex; the last one is only ever taken under the manager lock, and
	// destroys the object.
	void unregister_one_texture_if_needed(TEX_obj* tex, atomic_reference_counter& count);

	// Each returns the failed flag's previous value (0 -> 1).
	int got_scene_load_fail() { return raise(m_scene_failed); }
	int got_plane_load_fail() { return raise(m_plane_failed); }
	int got_instl_load_fail() { return raise(m_instl_failed); }
	bool has_scene_load_fail() const { return !m_scene_muted.load() && m_scene_failed.load() == 1; }
	bool has_plane_load_fail() const { return !m_plane_muted.load() && m_plane_failed.load() == 1; }
	bool has_instl_load_fail() const { return !m_instl_muted.load() && m_instl_failed.load() == 1; }
	// Failed flag 1 -> 0; returns the previous value.
	int reset_scene_load_fail() { return lower(m_scene_failed); }
	int reset_plane_load_fail() { return lower(m_plane_failed); }
	int reset_instl_load_fail() { return lower(m_instl_failed); }

private:
	static int raise(std::atomic<int32_t>& flag)
	{
		int32_t expected = 0;
		flag.compare_exchange_strong(expected, 1);
		return expected;
	}
	static int lower(std::atomic<int32_t>& flag)
	{
		int32_t expected = 1;
		flag.compare_exchange_strong(expected, 0);
		return expected;
	}

	std::atomic<int32_t> m_scene_failed{0};
	std::atomic<int32_t> m_scene_muted{0};
	std::atomic<int32_t> m_plane_failed{0};
	std::atomic<int32_t> m_plane_muted{0};
	std::atomic<int32_t> m_instl_failed{0};
	std::atomic<int32_t> m_instl_muted{0};
	std::mutex m_lock;
};

extern tman_class tman;
// Set when the manager is gone: later releases do nothing.
extern bool tman_is_dead;
