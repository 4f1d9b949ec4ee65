// Proof keys for the sign-in's code exchange.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/installer/yq_pkce.h"

namespace {

const std::string k_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

TEST(Pkce, ChallengeOfTheStandardsExample)
{
	EXPECT_EQ(generate_code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
		"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Every length from 43 to 128 is possible, both ends occur, and only the unreserved characters.
TEST(Pkce, VerifiersSpanTheLengthsInTheAlphabet)
{
	std::set<size_t> lengths;
	std::set<char> seen;
	for (int i = 0; i < 3000; ++i)
	{
		const std::string v = generate_code_verifier();
		ASSERT_GE(v.size(), 43u);
		ASSERT_LE(v.size(), 128u);
		ASSERT_EQ(v.find_first_not_of(k_alphabet), std::string::npos) << v;
		lengths.insert(v.size());
		seen.insert(v.begin(), v.end());
		const std::string c = generate_code_challenge(v);
		ASSERT_EQ(c.size(), 43u);
		ASSERT_EQ(c.find_first_of("=+/"), std::string::npos) << c;
	}
	EXPECT_TRUE(lengths.count(43));
	EXPECT_TRUE(lengths.count(128));
	EXPECT_EQ(seen.size(), k_alphabet.size());
}

} // namespace
