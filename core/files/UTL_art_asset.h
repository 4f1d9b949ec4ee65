#pragma once
// Shared, reference-counted assets that load themselves on the thread pool. Assets with a
// path live in a registry by path; the last reference of a registered asset is only dropped
// under the registry lock, so a lookup under that lock never revives an asset being destroyed.
#include <atomic>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "core/thread/UTL_continuation.h"
#include "core/types/UTL_thread.h"

// A dump hands each asset to line; ctx is the printer's own.
typedef void (*UTL_art_asset_line_fn)(void* ctx, int references, const std::string& path);
typedef void (*UTL_art_asset_dump_fn)(UTL_art_asset_line_fn line, void* ctx);
// Asks for the console command "<type name> dump" (empty help text), whose handler calls dump
// once and prints a "%d %s\n" line per asset. The console sits above this layer and installs
// the registrar; requests made before it are kept and handed over then.
void UTL_art_asset_register_dump_command(const std::string& type_name, UTL_art_asset_dump_fn dump);
typedef void (*UTL_art_asset_registrar)(const std::string& command, UTL_art_asset_dump_fn dump);
void UTL_art_asset_set_registrar(UTL_art_asset_registrar registrar);

template <class T, bool Shared>
class UTL_art_asset_base
{
public:
	enum status_t : int32_t
	{
		status_loading = 0,
		status_loaded = 1,
		status_failed = 2,
	};

	explicit UTL_art_asset_base(const std::string& path) : m_path(path) {}
	virtual ~UTL_art_asset_base() = default;
	UTL_art_asset_base(const UTL_art_asset_base&) = delete;
	UTL_art_asset_base& operator=(const UTL_art_asset_base&) = delete;

	int32_t status() const { return m_status.load(std::memory_order_acquire); }
	const std::string& path() const { return m_path; }
	int32_t ref_count() const { return m_ref_count.load(std::memory_order_acquire); }
	// Signalled once when loading ends, loaded or failed; read status() when it fires.
	UTL_continuable& loaded_signal() { return m_loaded; }

	void retain() { m_ref_count.fetch_add(1, std::memory_order_relaxed); }
	// Drops one reference; the last one destroys the asset (and unregisters it).
	void release() { decrement_with_lock(); }

	// The registered asset of the path with one more reference, or a new one registered
	// under it (its reference is the caller's).
	static T* find_or_create(const std::string& path)
	{
		StLocker guard(&s_lock);
		auto it = s_assets.find(path);
		if (it != s_assets.end())
		{
			it->second->retain();
			return it->second;
		}
		T* asset = new T(path);
		s_assets.emplace(path, asset);
		return asset;
	}

	// Once at start-up: the registry lock and the console command that lists the registry.
	static void init()
	{
		static bool s_done = false;
		if (s_done)
			return;
		s_done = true;
		UTL_critical_section_create(&s_lock);
		UTL_art_asset_register_dump_command(std::string(typeid(T).name()) + " dump", &dump);
	}

	// "<references> <path>" per registered asset, in the registry's order.
	static void dump(UTL_art_asset_line_fn line, void* ctx)
	{
		StLocker guard(&s_lock);
		for (const auto& [path, asset] : s_assets)
			line(ctx, asset->ref_count(), path);
	}

	static inline UTL_critical_section s_lock = PTHREAD_MUTEX_INITIALIZER;
	static inline std::unordered_map<std::string, T*> s_assets;

protected:
	void set_status(int32_t s) { m_status.store(s, std::memory_order_release); }
	bool set_status_if(int32_t expected, int32_t s) { return m_status.compare_exchange_strong(expected, s); }

	std::atomic<int32_t> m_status{status_loading};
	std::string m_path;
	std::atomic<int32_t> m_ref_count{1};
	UTL_continuable m_loaded;

private:
	void decrement_with_lock()
	{
		if (m_path.empty())
		{
			if (m_ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
				delete static_cast<T*>(this);
			return;
		}
		for (;;)
		{
			int32_t count = m_ref_count.load(std::memory_order_acquire);
			if (count != 1)
			{
				if (m_ref_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
					return;
				continue;
			}
			UTL_critical_section_lock(&s_lock);
			int32_t one = 1;
			if (m_ref_count.compare_exchange_strong(one, 0, std::memory_order_acq_rel))
			{
				auto it = s_assets.find(m_path);
				if (it != s_assets.end() && it->second == static_cast<T*>(this))
					s_assets.erase(it);
				UTL_critical_section_unlock(&s_lock);
				delete static_cast<T*>(this);
				return;
			}
			UTL_critical_section_unlock(&s_lock);
		}
	}
};
