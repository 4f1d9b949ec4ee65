#include <gtest/gtest.h>
#include <httplib.h>

#include <stdexcept>
#include <string>

#include "fakes/demo_service.h"
#include "kit/loopback_port.h"

namespace {

// The installer accepts a stored token only when its issuer is the identity service's address,
// port included: a restarted demo service must come back on the same port, and a second one must
// not share a port that another already serves.
TEST(DemoService, KeepsItsPortAcrossARestartAndGivesWayWhenItIsTaken)
{
	const int port = skv_test::unused_loopback_port();
	ASSERT_GT(port, 0);
	std::string issuer;
	{
		skv_fake::demo_service first(port, 0, true);
		ASSERT_EQ(first.port(), port);
		issuer = first.identity().issuer();
		EXPECT_EQ(issuer, "http://127.0.0.1:" + std::to_string(port));
		// The server closes this connection: the port is left with a connection lingering on it.
		httplib::Client client("127.0.0.1", port);
		const httplib::Result got = client.Get("/.well-known/jwks.json");
		ASSERT_TRUE(got);
		EXPECT_EQ(got->status, 200);

		EXPECT_THROW(skv_fake::demo_service(port, 0), std::runtime_error);
		skv_fake::demo_service second(port, 0, true);
		EXPECT_NE(second.port(), port);
		EXPECT_EQ(second.identity().issuer(), second.base_url());
	}
	skv_fake::demo_service restarted(port, 0, true);
	EXPECT_EQ(restarted.port(), port);
	EXPECT_EQ(restarted.identity().issuer(), issuer);
}

} // namespace
