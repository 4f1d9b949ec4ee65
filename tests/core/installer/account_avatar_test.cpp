// The account's avatar: the circular mask, the picture type from the reply's headers, and the
// picture stored earlier standing in when a download fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/installer/yq_account_mgr.h"
#include "core/thread/UTL_message.h"
#include "http_test_util.h"
#include "kit/fake_identity.h"
#include "kit/temp_dir.h"

using skv_test::account_env;
using skv_test::fake_identity_service;

namespace {

TEST(AccountAvatarMask, FourByTwo)
{
	std::vector<unsigned char> px(4 * 2 * 4, 7);
	apply_circular_mask(px.data(), 4, 2);
	std::vector<int> alpha;
	for (size_t i = 3; i < px.size(); i += 4)
		alpha.push_back(px[i]);
	EXPECT_EQ(alpha, (std::vector<int>{0, 149, 255, 149, 0, 255, 255, 255}));
	for (size_t i = 0; i < px.size(); ++i)
	{
		if (i % 4 != 3)
			ASSERT_EQ(px[i], 7) << "colour bytes stay";
	}
	apply_circular_mask(nullptr, 4, 2);
	apply_circular_mask(px.data(), 0, 2);
}

// Counts the account's "avatar changed" messages.
class avatar_change_counter : public UTL_notifiable
{
public:
	std::atomic<int> changes{0};
	void ReceiveNotification(int message, int code, void*) override
	{
		if (message == k_account_notification && code == 1)
			++changes;
	}
};

class AccountAvatar : public ::testing::Test
{
protected:
	fake_identity_service idp;
	account_env env;

	std::string avatar_file() const { return env.folder() + "store/" + skv_test::k_fake_user_sub + "/avatar.png"; }

	// Signs in through the exchange with a token whose avatar claim names path on the service.
	void sign_in_with_avatar(const std::string& path)
	{
		Json::Value claims = idp.claims();
		claims["orrinth"]["avatar"] = idp.server().url(path);
		const std::string token = idp.mint(claims);
		Json::Value reply;
		reply["access_token"] = token;
		reply["refresh_token"] = "avatar-refresh";
		idp.script_token({200, Json::FastWriter().write(reply)});
		env.start();
		ASSERT_EQ(env.run(gAccountMgr.net_retrieve_and_store_access_token("c", "v", UTL_cancel_request::make_handle())).status,
			yq_result_ok);
	}
	std::string avatar_path() { return env.run(gAccountMgr.get_user()).value().avatar_path; }
};

TEST_F(AccountAvatar, TheTypeComesFromTheFirstContentTypeLineThatNamesOne)
{
	http_test::log_capture log;
	avatar_change_counter changes;
	idp.serve_avatar("/a.jpg", {{"Content-Type", "text/plain"}, {"Content-Type", "image/jpeg"}},
		skv_test::make_test_jpeg(8, 8, 200, 30, 30));
	sign_in_with_avatar("/a.jpg");
	EXPECT_TRUE(env.pump_until([&] { return !avatar_path().empty(); }));
	EXPECT_EQ(avatar_path(), avatar_file());
	EXPECT_NE(log.text().find("Loading JPG image type..."), std::string::npos);
	EXPECT_TRUE(std::filesystem::exists(avatar_file()));
	EXPECT_EQ(changes.changes.load(), 1);
}

TEST_F(AccountAvatar, ALowerCaseHeaderIsUnsupported)
{
	http_test::log_capture log;
	idp.serve_avatar("/a.png", {{"content-type", "image/png"}}, skv_test::make_test_png(8, 8, 10, 20, 30));
	sign_in_with_avatar("/a.png");
	EXPECT_TRUE(env.pump_until([&] { return log.text().find("which is an unsupported type") != std::string::npos; }));
	EXPECT_EQ(avatar_path(), "");
	EXPECT_FALSE(std::filesystem::exists(avatar_file()));
}

TEST_F(AccountAvatar, OnlyWebAddressesAreFetched)
{
	http_test::log_capture log;
	skv_test::temp_dir local;
	local.write("a.png", skv_test::make_test_png(4, 4, 1, 2, 3));
	Json::Value claims = idp.claims();
	claims["orrinth"]["avatar"] = "file://" + (local / "a.png");
	Json::Value reply;
	reply["access_token"] = idp.mint(claims);
	reply["refresh_token"] = "r";
	idp.script_token({200, Json::FastWriter().write(reply)});
	env.start();
	ASSERT_EQ(env.run(gAccountMgr.net_retrieve_and_store_access_token("c", "v", UTL_cancel_request::make_handle())).status,
		yq_result_ok);
	EXPECT_TRUE(env.pump_until([&] { return log.text().find("not a web address") != std::string::npos; }));
	env.settle();
	EXPECT_EQ(avatar_path(), "");
	EXPECT_FALSE(std::filesystem::exists(avatar_file()));
}

TEST_F(AccountAvatar, AFailedDownloadKeepsTheStoredPicture)
{
	std::filesystem::create_directories(env.folder() + "store/" + skv_test::k_fake_user_sub);
	const std::string earlier = skv_test::make_test_png(4, 4, 1, 2, 3);
	{
		std::ofstream(avatar_file(), std::ios::binary) << earlier;
	}
	struct
	{
		const char* what;
		int status;
		std::string body;
	} cases[] = {
		{"not found", 404, "gone"},
		{"too large", 200, std::string(k_avatar_max_body_bytes + 1, 'x')},
		{"not a picture", 200, "not a png"},
		{"too wide", 200, skv_test::make_test_png(k_avatar_max_side + 1, 1, 9, 9, 9)},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		idp.serve_avatar("/a.png", {{"Content-Type", "image/png"}}, c.body, c.status);
		sign_in_with_avatar("/a.png");
		EXPECT_TRUE(env.pump_until([&] { return !avatar_path().empty(); }));
		EXPECT_EQ(avatar_path(), avatar_file());
		std::ifstream in(avatar_file(), std::ios::binary);
		EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), earlier);
		env.end();
		env.delegate.clear();
	}
}

} // namespace
