#pragma once
// Observer messaging on the main thread. Broadcasters send (message, parameter) pairs to their
// subscribed listeners synchronously; links are kept on both sides so either may die first.
// A postcard is a copyable broadcaster carrying one message (or a function) to send later.
// Notifiables form one process-wide list that SendNotification walks, newest first.
#include <functional>
#include <set>
#include <type_traits>
#include <utility>

class UTL_listener;
class UTL_postcard;

class UTL_broadcaster
{
public:
	UTL_broadcaster() = default;
	// Unsubscribes every listener without sending anything.
	virtual ~UTL_broadcaster();
	UTL_broadcaster(const UTL_broadcaster&) = delete;
	UTL_broadcaster& operator=(const UTL_broadcaster&) = delete;

	void AddListener(UTL_listener* listener);
	void RemoveListener(UTL_listener* listener);
	void RemoveAllListeners();
	// Calls every listener subscribed when the delivery starts and still subscribed when its
	// turn comes, in address order. Listeners may unsubscribe or die during the delivery, and
	// so may the broadcaster itself.
	void BroadcastMessage(long msg, long param);

	const std::set<UTL_listener*>& listeners() const { return m_listeners; }

private:
	friend class UTL_listener;
	struct delivery;

	std::set<UTL_listener*> m_listeners;
	delivery* m_delivery = nullptr;  // innermost delivery running over this broadcaster
};

class UTL_listener
{
public:
	UTL_listener() = default;
	// Unsubscribes from every broadcaster.
	virtual ~UTL_listener();
	UTL_listener(const UTL_listener&) = delete;
	UTL_listener& operator=(const UTL_listener&) = delete;

	virtual void ReceiveMessage(long msg, long param) = 0;

	UTL_postcard make_postcard(long msg, long param);
	const std::set<UTL_broadcaster*>& broadcasters() const { return m_broadcasters; }

private:
	friend class UTL_broadcaster;
	std::set<UTL_broadcaster*> m_broadcasters;
};

class UTL_postcard : public UTL_broadcaster
{
public:
	UTL_postcard() = default;
	// A null listener gives a postcard that is dead from the start.
	UTL_postcard(UTL_listener* listener, long msg, long param);
	template <class F, class = std::enable_if_t<std::is_invocable_v<F&> &&
									!std::is_base_of_v<UTL_postcard, std::decay_t<F>>>>
	UTL_postcard(F&& fn) : m_fn(std::forward<F>(fn))
	{
	}
	// The copy reaches the same listeners with the same message.
	UTL_postcard(const UTL_postcard& other);
	UTL_postcard& operator=(const UTL_postcard& other);
	~UTL_postcard() override = default;

	// The function when there is one, else the message to each listener.
	void send();
	// No listener and no function: sending reaches nobody.
	bool dead() const { return listeners().empty() && !m_fn; }

	long msg() const { return m_msg; }
	long param() const { return m_param; }

private:
	long m_msg = 0;
	long m_param = 0;
	std::function<void()> m_fn;
};

class UTL_notifiable
{
public:
	// Links itself at the head of the global list.
	UTL_notifiable();
	virtual ~UTL_notifiable();
	UTL_notifiable(const UTL_notifiable&) = delete;
	UTL_notifiable& operator=(const UTL_notifiable&) = delete;

	virtual void ReceiveNotification(int message_class, int code, void* object) = 0;

	// Calls every notifiable, newest first. Notifiables made during the delivery are not
	// called by it; ones destroyed during it are skipped.
	static void SendNotification(int message_class, int code, void* object);

	static UTL_notifiable* s_list_head;

private:
	struct cursor;
	static cursor* s_cursors;

	UTL_notifiable* m_prev = nullptr;  // newer
	UTL_notifiable* m_next = nullptr;  // older
};
