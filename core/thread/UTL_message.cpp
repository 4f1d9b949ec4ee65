#include "core/thread/UTL_message.h"

#include <vector>

// One delivery in progress; the broadcaster's destructor marks every open one as over.
struct UTL_broadcaster::delivery
{
	bool alive = true;
	delivery* outer = nullptr;
};

UTL_broadcaster::~UTL_broadcaster()
{
	for (delivery* d = m_delivery; d; d = d->outer)
		d->alive = false;
	RemoveAllListeners();
}

void UTL_broadcaster::AddListener(UTL_listener* listener)
{
	if (!listener)
		return;
	m_listeners.insert(listener);
	listener->m_broadcasters.insert(this);
}

void UTL_broadcaster::RemoveListener(UTL_listener* listener)
{
	if (!listener)
		return;
	m_listeners.erase(listener);
	listener->m_broadcasters.erase(this);
}

void UTL_broadcaster::RemoveAllListeners()
{
	for (UTL_listener* l : m_listeners)
		l->m_broadcasters.erase(this);
	m_listeners.clear();
}

void UTL_broadcaster::BroadcastMessage(long msg, long param)
{
	if (m_listeners.empty())
		return;
	// A receiver may unsubscribe or destroy any listener, or this broadcaster: deliver to a
	// snapshot and check each entry is still subscribed right before its call.
	const std::vector<UTL_listener*> snapshot(m_listeners.begin(), m_listeners.end());
	delivery d;
	d.outer = m_delivery;
	m_delivery = &d;
	for (UTL_listener* l : snapshot)
	{
		if (!m_listeners.count(l))
			continue;
		l->ReceiveMessage(msg, param);
		if (!d.alive)
			return;  // the broadcaster is gone; touch nothing of it
	}
	m_delivery = d.outer;
}

UTL_listener::~UTL_listener()
{
	for (UTL_broadcaster* b : m_broadcasters)
		b->m_listeners.erase(this);
	m_broadcasters.clear();
}

UTL_postcard UTL_listener::make_postcard(long msg, long param) { return UTL_postcard(this, msg, param); }

UTL_postcard::UTL_postcard(UTL_listener* listener, long msg, long param) : m_msg(msg), m_param(param)
{
	AddListener(listener);
}

UTL_postcard::UTL_postcard(const UTL_postcard& other) : m_msg(other.m_msg), m_param(other.m_param), m_fn(other.m_fn)
{
	for (UTL_listener* l : other.listeners())
		AddListener(l);
}

UTL_postcard& UTL_postcard::operator=(const UTL_postcard& other)
{
	if (this == &other)
		return *this;
	m_msg = other.m_msg;
	m_param = other.m_param;
	m_fn = other.m_fn;
	const std::vector<UTL_listener*> theirs(other.listeners().begin(), other.listeners().end());
	RemoveAllListeners();
	for (UTL_listener* l : theirs)
		AddListener(l);
	return *this;
}

void UTL_postcard::send()
{
	if (m_fn)
	{
		// The function may destroy this postcard (closing the control that holds it).
		std::function<void()> fn = m_fn;
		fn();
		return;
	}
	BroadcastMessage(m_msg, m_param);
}

// ---- Notifications ----

// The next notifiable of one running delivery; moved on when that one is destroyed.
struct UTL_notifiable::cursor
{
	UTL_notifiable* next;
	cursor* outer;
};

UTL_notifiable* UTL_notifiable::s_list_head = nullptr;
UTL_notifiable::cursor* UTL_notifiable::s_cursors = nullptr;

UTL_notifiable::UTL_notifiable()
{
	m_next = s_list_head;
	if (s_list_head)
		s_list_head->m_prev = this;
	s_list_head = this;
}

UTL_notifiable::~UTL_notifiable()
{
	for (cursor* c = s_cursors; c; c = c->outer)
		if (c->next == this)
			c->next = m_next;
	if (m_prev)
		m_prev->m_next = m_next;
	else
		s_list_head = m_next;
	if (m_next)
		m_next->m_prev = m_prev;
}

void UTL_notifiable::SendNotification(int message_class, int code, void* object)
{
	cursor c{s_list_head, s_cursors};
	s_cursors = &c;
	while (UTL_notifiable* n = c.next)
	{
		c.next = n->m_next;
		n->ReceiveNotification(message_class, code, object);
	}
	s_cursors = c.outer;
}
