#pragma once
// Deferred work: a continuation is one word naming something runnable and the thread it runs
// on. A continuable holds the continuations waiting for an event and dispatches them when it is
// signalled; a continuation group signals itself once its last reference is dropped.
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// Anything that can be run: its first word is the function that runs it, called with the
// object itself. Coroutine frames share the layout, so a frame address is a resume_base too.
struct resume_base
{
	typedef void (*resume_fn)(resume_base*);
	resume_fn m_resume;
};

// Where a continuation runs. Pool contexts 1..4 are pool priorities 0..3; 6 and 7 go nowhere.
enum execution_context : uint8_t
{
	ctx_inline = 0,
	ctx_pool_background = 1,
	ctx_pool_background_first = 2,
	ctx_pool_realtime = 3,
	ctx_pool_realtime_first = 4,
	ctx_main_runloop = 5,
};

// A pointer of at least 8-byte alignment with a 3-bit tag in its low bits.
template <class P, class E>
struct tagged_ptr3
{
	static constexpr uintptr_t k_tag_mask = 7;

	uintptr_t word = 0;

	tagged_ptr3() = default;
	tagged_ptr3(P p, E e) : word((reinterpret_cast<uintptr_t>(p) & ~k_tag_mask) | (uintptr_t(e) & k_tag_mask)) {}
	static tagged_ptr3 from_word(uintptr_t w)
	{
		tagged_ptr3 t;
		t.word = w;
		return t;
	}

	P ptr() const { return reinterpret_cast<P>(word & ~k_tag_mask); }
	E tag() const { return E(word & k_tag_mask); }
};

typedef tagged_ptr3<resume_base*, execution_context> resume_target;

// Does nothing when run; posted to wake workers.
extern resume_base s_resume_base_no_op;

// Runs the target on the calling thread (0), posts it to the pool (1..4) or to the main
// run loop (5); 6 and 7 are dropped. A null target is a caller error and asserts.
void dispatch_resume_base_with_context(resume_base* target, execution_context ctx);
void dispatch_resume_base_with_context(resume_target target);

class UTL_continuation_group;
template <class T>
class UTL_counted_handle;

// A movable word naming the resume_base that directly precedes its control block.
class callback
{
public:
	struct callback_control_block
	{
	};

	callback() = default;
	explicit callback(callback_control_block* block)
		: m_target(block ? reinterpret_cast<resume_base*>(block) - 1 : nullptr, ctx_inline)
	{
	}
	callback(callback&& other) noexcept : m_target(other.m_target) { other.m_target.word &= resume_target::k_tag_mask; }
	callback& operator=(callback&& other) noexcept
	{
		m_target = other.m_target;
		other.m_target.word &= resume_target::k_tag_mask;
		return *this;
	}

	resume_target m_target;
};

// One word: the target and its execution context. Move-only and not owning: a continuation
// dropped without being called never runs. Moving leaves the context bits behind.
class UTL_continuation
{
public:
	UTL_continuation() = default;
	UTL_continuation(resume_base* target, execution_context ctx) : m_target(target, ctx) {}
	explicit UTL_continuation(resume_target target) : m_target(target) {}
	// Takes one reference of the group; a null group gives an empty continuation.
	explicit UTL_continuation(UTL_continuation_group* group);
	explicit UTL_continuation(const UTL_counted_handle<UTL_continuation_group>& group);
	UTL_continuation(callback&& cb) noexcept : m_target(cb.m_target) { cb.m_target.word &= resume_target::k_tag_mask; }
	UTL_continuation(UTL_continuation&& other) noexcept : m_target(other.m_target) { other.clear_target(); }
	UTL_continuation& operator=(UTL_continuation&& other) noexcept
	{
		m_target = other.m_target;
		other.clear_target();
		return *this;
	}
	UTL_continuation& operator=(callback&& cb) noexcept
	{
		m_target = cb.m_target;
		cb.m_target.word &= resume_target::k_tag_mask;
		return *this;
	}
	UTL_continuation(const UTL_continuation&) = delete;
	UTL_continuation& operator=(const UTL_continuation&) = delete;

	bool empty() const { return m_target.ptr() == nullptr; }
	explicit operator bool() const { return !empty(); }
	execution_context context() const { return m_target.tag(); }
	resume_base* target() const { return m_target.ptr(); }
	uintptr_t word() const { return m_target.word; }

	// Dispatches the target once and leaves the word 0. Calling an empty continuation asserts.
	void call();
	// Gives up the word (the continuation keeps its context bits), for handing it on.
	resume_target take()
	{
		resume_target t = m_target;
		clear_target();
		return t;
	}
	void no_op() { m_target = resume_target(&s_resume_base_no_op, ctx_inline); }

private:
	void clear_target() { m_target.word &= resume_target::k_tag_mask; }

	resume_target m_target;
};
static_assert(sizeof(UTL_continuation) == sizeof(void*));

// A resume_base followed by one callable, run once and then deleted.
template <class F>
struct lambda_wrapper : resume_base
{
	explicit lambda_wrapper(F&& f) : fn(std::move(f)) { m_resume = &lambda_wrapper::run; }
	explicit lambda_wrapper(const F& f) : fn(f) { m_resume = &lambda_wrapper::run; }

	static void run(resume_base* r)
	{
		std::unique_ptr<lambda_wrapper> self(static_cast<lambda_wrapper*>(r));
		self->fn();
	}

	F fn;
};

// A continuation that runs fn once in the given context; not yet dispatched.
template <class F>
UTL_continuation UTL_make_continuation(execution_context ctx, F&& fn)
{
	typedef lambda_wrapper<std::decay_t<F>> wrapper;
	return UTL_continuation(new wrapper(std::forward<F>(fn)), ctx);
}

// Runs fn in the given context: the one-line way onto the pool or the main thread.
template <class F>
void UTL_run_continuation(execution_context ctx, F&& fn)
{
	UTL_make_continuation(ctx, std::forward<F>(fn)).call();
}

// A one-shot event holding the continuations that wait for it.
class UTL_continuable
{
public:
	UTL_continuable() = default;
	// Continuations still waiting are forgotten without running. What they name is not freed
	// either: a continuation is one word with no way to free its target short of running it.
	virtual ~UTL_continuable();
	UTL_continuable(const UTL_continuable&) = delete;
	UTL_continuable& operator=(const UTL_continuable&) = delete;

	// Waits for the signal, or dispatches at once when it was given already.
	void add_continuation(UTL_continuation&& c);
	// Dispatches every waiting continuation in the order added. Signalling twice asserts.
	void signal();
	// Continuations added afterwards wait for the next signal.
	void unsignal();
	bool is_signalled() const { return m_done_flag.load(std::memory_order_acquire) != 0; }

protected:
	void lock();
	void unlock() { m_spin.store(0, std::memory_order_release); }

	std::vector<UTL_continuation> m_continuations;
	std::atomic<uint8_t> m_spin{0};
	std::atomic<uint8_t> m_done_flag{0};
};

// An intrusive reference count starting at 1. The release that reaches 0 deletes the object.
template <class T>
class UTL_counted
{
public:
	void add_ref() { m_ref_count.fetch_add(1, std::memory_order_relaxed); }
	// True when this dropped the last reference (the object is then gone).
	bool release_ref()
	{
		if (m_ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
		{
			delete static_cast<T*>(this);
			return true;
		}
		return false;
	}
	int32_t ref_count() const { return m_ref_count.load(std::memory_order_relaxed); }

protected:
	UTL_counted() = default;
	~UTL_counted() = default;

private:
	std::atomic<int32_t> m_ref_count{1};
};

// An owning handle holding one reference of an intrusively counted object.
template <class T>
class UTL_counted_handle
{
public:
	UTL_counted_handle() = default;
	// Takes over a reference the caller already holds (a new object's first one).
	static UTL_counted_handle adopt(T* p)
	{
		UTL_counted_handle h;
		h.m_ptr = p;
		return h;
	}
	// Takes a further reference.
	static UTL_counted_handle retain(T* p)
	{
		if (p)
			p->add_ref();
		return adopt(p);
	}
	template <class... A>
	static UTL_counted_handle make_handle(A&&... args)
	{
		return adopt(new T(std::forward<A>(args)...));
	}

	UTL_counted_handle(const UTL_counted_handle& other) : m_ptr(other.m_ptr)
	{
		if (m_ptr)
			m_ptr->add_ref();
	}
	UTL_counted_handle(UTL_counted_handle&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
	UTL_counted_handle& operator=(UTL_counted_handle other) noexcept
	{
		std::swap(m_ptr, other.m_ptr);
		return *this;
	}
	~UTL_counted_handle() { reset(); }

	// Drops the reference; the handle is empty before the object may be destroyed.
	void reset()
	{
		if (T* p = std::exchange(m_ptr, nullptr))
			p->release_ref();
	}
	// Gives up the reference without dropping it.
	T* detach() { return std::exchange(m_ptr, nullptr); }

	T* get() const { return m_ptr; }
	T* operator->() const { return m_ptr; }
	T& operator*() const { return *m_ptr; }
	explicit operator bool() const { return m_ptr != nullptr; }

private:
	T* m_ptr = nullptr;
};

// Signalled, and deleted, when its last reference goes: the creator's handle and one per
// continuation made from it. Completes exactly once, on the thread that drops the last one.
class UTL_continuation_group : public UTL_continuable, public resume_base, public UTL_counted<UTL_continuation_group>
{
public:
	UTL_continuation_group() { m_resume = &UTL_continuation_group::resume; }
	~UTL_continuation_group() override;

	static UTL_counted_handle<UTL_continuation_group> create()
	{
		return UTL_counted_handle<UTL_continuation_group>::make_handle();
	}
	// Run when a continuation made from the group is called: drops its reference.
	static void resume(resume_base* r);
};

// A shared flag with which a caller asks running asynchronous work to stop.
class UTL_cancel_request : public UTL_counted<UTL_cancel_request>
{
public:
	static UTL_counted_handle<UTL_cancel_request> make_handle()
	{
		return UTL_counted_handle<UTL_cancel_request>::make_handle();
	}
	void request_cancel() { m_cancelled.store(1, std::memory_order_release); }
	bool is_cancelled() const { return m_cancelled.load(std::memory_order_acquire) != 0; }

private:
	std::atomic<int32_t> m_cancelled{0};
};
