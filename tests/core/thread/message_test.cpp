/*
 * Checks how messages travel from a sender to its listeners, and that objects may leave or die
 * while a delivery is running. Probes append what they receive to a log shared by the test, then
 * run an optional action that changes the set of receivers from inside the delivery. Each test
 * compares that log with the expected order. Broadcasters and postcards reach the listeners
 * attached to them, while notifications need no subscription: constructing a notifiable is enough.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "core/thread/UTL_message.h"

namespace {

struct received
{
	// Serves as an identity to compare and is not followed, so an entry may outlive its listener.
	const void* who;
	long msg;
	long param;
	bool operator==(const received&) const = default;
};

// A listener that records what it receives and runs an optional action inside the delivery.
struct probe : UTL_listener
{
	explicit probe(std::vector<received>& log) : log(log) {}
	void ReceiveMessage(long msg, long param) override
	{
		// Logged before the action runs, so the entry stands even if the action ends the delivery.
		log.push_back({this, msg, param});
		if (on_receive)
			on_receive();
	}
	std::vector<received>& log;
	std::function<void()> on_receive;
};

} // namespace

TEST(Messaging, BroadcastReachesEachSubscriberOnceInAddressOrder)
{
	std::vector<received> log;
	probe listeners[3] = {probe(log), probe(log), probe(log)};
	UTL_broadcaster b;
	// Added as 2, 0, 1 but expected as 0, 1, 2: array elements have ascending addresses, so
	// subscription order would show up as a failure.
	b.AddListener(&listeners[2]);
	b.AddListener(&listeners[0]);
	b.AddListener(&listeners[1]);
	b.AddListener(&listeners[0]);  // twice changes nothing
	b.RemoveListener(nullptr);
	b.BroadcastMessage(7, 8);
	EXPECT_EQ(log, (std::vector<received>{{&listeners[0], 7, 8}, {&listeners[1], 7, 8}, {&listeners[2], 7, 8}}));
	// The link is kept on both sides, and the double add left just one entry here.
	EXPECT_EQ(listeners[0].broadcasters().count(&b), 1u);

	b.RemoveListener(&listeners[1]);
	EXPECT_TRUE(listeners[1].broadcasters().empty());
	log.clear();
	b.BroadcastMessage(1, 2);
	EXPECT_EQ(log.size(), 2u);
}

TEST(Messaging, DeliverySurvivesListenersLeavingOrDyingMidway)
{
	std::vector<received> log;
	auto a = std::make_unique<probe>(log);
	auto b = std::make_unique<probe>(log);
	auto c = std::make_unique<probe>(log);
	probe* sorted[3] = {a.get(), b.get(), c.get()};
	// Heap addresses come in no fixed order; sorting makes sorted[0] the probe that is told first
	// and can act on the others.
	std::sort(sorted, sorted + 3);
	UTL_broadcaster sender;
	for (probe* p : sorted)
		sender.AddListener(p);

	struct
	{
		const char* what;
		std::function<void()> first_action;
		size_t delivered;
	} cases[] = {
		{"first unsubscribes itself", [&] { sender.RemoveListener(sorted[0]); }, 3},
		{"first unsubscribes the last", [&] { sender.RemoveListener(sorted[2]); }, 2},
		{"first destroys the middle one",
			[&] {
				for (auto* owner : {&a, &b, &c})
					if (owner->get() == sorted[1])
						owner->reset();
			},
			2},
	};
	// The destroying case must stay last, since sorted[1] dangles after it.
	for (auto& cs : cases)
	{
		SCOPED_TRACE(cs.what);
		log.clear();
		sorted[0]->on_receive = cs.first_action;
		sender.BroadcastMessage(1, 0);
		EXPECT_EQ(log.size(), cs.delivered);
		sorted[0]->on_receive = nullptr;
		// Restores the subscriptions for the next case. Comparing with the owners skips a
		// destroyed probe without dereferencing it, and adding one still subscribed changes
		// nothing.
		for (probe* p : sorted)
			if (a.get() == p || b.get() == p || c.get() == p)
				sender.AddListener(p);
	}
}

TEST(Messaging, BroadcasterDestroyedByItsOwnDeliveryStopsCleanly)
{
	std::vector<received> log;
	probe first(log), second(log);
	auto card = std::make_unique<UTL_postcard>(&first, 3, 4);
	card->AddListener(&second);
	// The lower address is told first, so its action destroys the card before the other probe's
	// turn, leaving one log entry.
	probe* lower = std::min(&first, &second);
	lower->on_receive = [&] { card.reset(); };  // the control closes itself when clicked
	UTL_postcard* raw = card.get();
	raw->send();
	EXPECT_EQ(log.size(), 1u);
	EXPECT_TRUE(first.broadcasters().empty());
	EXPECT_TRUE(second.broadcasters().empty());
}

TEST(Postcard, LifetimesCopiesAndFunctions)
{
	std::vector<received> log;
	UTL_postcard nobody(nullptr, 1, 2);
	EXPECT_TRUE(nobody.dead());
	nobody.send();
	EXPECT_TRUE(log.empty());

	auto listener = std::make_unique<probe>(log);
	UTL_postcard card = listener->make_postcard(5, 6);
	UTL_postcard copy(card);
	EXPECT_FALSE(copy.dead());
	copy.send();
	EXPECT_EQ(log, (std::vector<received>{{listener.get(), 5, 6}}));

	// Assignment readdresses the card to exactly the other card's listeners and message.
	probe other(log);
	UTL_postcard to_other = other.make_postcard(9, 10);
	card = to_other;
	log.clear();
	card.send();
	EXPECT_EQ(log, (std::vector<received>{{&other, 9, 10}}));
	EXPECT_EQ(listener->broadcasters().size(), 1u);  // only `copy` still reaches it

	listener.reset();
	EXPECT_TRUE(copy.dead());
	copy.send();
	EXPECT_EQ(log.size(), 1u);

	int calls = 0;
	// A card holding a function counts as alive without a listener, and its copy runs the same
	// function.
	UTL_postcard fn_card([&] { ++calls; });
	UTL_postcard fn_copy = fn_card;
	EXPECT_FALSE(fn_copy.dead());
	fn_copy.send();
	EXPECT_EQ(calls, 1);
	{
		// The postcard dies first: its listener's set empties.
		probe survivor(log);
		{
			UTL_postcard short_lived = survivor.make_postcard(0, 0);
		}
		EXPECT_TRUE(survivor.broadcasters().empty());
	}
}

namespace {
struct notified : UTL_notifiable
{
	notified(std::vector<int>& log, int tag) : log(log), tag(tag) {}
	void ReceiveNotification(int message_class, int code, void* object) override
	{
		// Packs three values into one number: tag 3, class 4, code 5 gives 345. Class and code
		// must stay single digits to remain readable.
		log.push_back(tag * 100 + message_class * 10 + code);
		if (on_receive)
			on_receive();
	}
	std::vector<int>& log;
	int tag;
	std::function<void()> on_receive;
};
} // namespace

TEST(Notifiable, NewestFirstAndSafeAgainstChangesDuringDelivery)
{
	std::vector<int> log;
	auto n1 = std::make_unique<notified>(log, 1);
	auto n2 = std::make_unique<notified>(log, 2);
	auto n3 = std::make_unique<notified>(log, 3);
	UTL_notifiable::SendNotification(4, 5, nullptr);
	EXPECT_EQ(log, (std::vector<int>{345, 245, 145}));

	// N3 makes a new notifiable and destroys N2 while being told; N2 is skipped, the new one
	// waits for the next delivery, and N3 may even destroy itself.
	std::unique_ptr<notified> n4;
	n3->on_receive = [&] {
		n4 = std::make_unique<notified>(log, 4);
		n2.reset();
		// Comes last because this closure is stored in n3 and is destroyed with it; captures must
		// not be used afterwards.
		n3.reset();
	};
	log.clear();
	UTL_notifiable::SendNotification(0, 1, nullptr);
	EXPECT_EQ(log, (std::vector<int>{301, 101}));
	log.clear();
	// With n2 and n3 gone, the newer n4 precedes n1: 402, then 102.
	UTL_notifiable::SendNotification(0, 2, nullptr);
	EXPECT_EQ(log, (std::vector<int>{402, 102}));
}
