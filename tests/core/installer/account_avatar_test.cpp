// The account's avatar: the circular mask, the picture type from the reply's headers, the
// picture stored earlier standing in when a download fails, and the picture kept as privately as
// the tokens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/installer/yq_account_mgr.h"
#include "core/installer/yq_account_store.h"
#include "core/thread/UTL_message.h"
#include "core/types/log_text.h"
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
		{
			ASSERT_EQ(px[i], 7) << "colour bytes stay";
		}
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
	static void make_private_folder(const std::string& path)
	{
		ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
		ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
	}
	static int mode_of(const std::string& path)
	{
		struct stat st;
		return ::lstat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
	}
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

// The session's requests name the installer in their user agent: the token exchange, the key set
// and the avatar.
TEST_F(AccountAvatar, TheSessionsRequestsCarryTheInstallersProductString)
{
	idp.serve_avatar("/ua.png", {{"Content-Type", "image/png"}}, skv_test::make_test_png(8, 8, 10, 20, 30));
	sign_in_with_avatar("/ua.png");
	EXPECT_TRUE(env.pump_until([&] { return !avatar_path().empty(); }));
	std::map<std::string, std::string> agents;
	for (const skv_fake::recorded_request& r : idp.server().requests())
	{
		const auto ua = r.headers.find("User-Agent");
		agents[r.path] = ua == r.headers.end() ? "(none)" : ua->second;
	}
	for (const char* path : {"/oauth2/token", "/.well-known/jwks.json", "/ua.png"})
	{
		ASSERT_TRUE(agents.count(path)) << path;
		EXPECT_EQ(agents[path], "Skyvane Installer/12.4.0-r1") << path;
	}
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
	make_private_folder(env.folder() + "store");
	make_private_folder(env.folder() + "store/" + skv_test::k_fake_user_sub);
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

// The size a picture's header states is checked before anything is decoded: a small download can
// announce a picture of gigabytes. A header that states none is refused the same way.
TEST_F(AccountAvatar, APictureTooLargeIsRefusedByItsHeader)
{
	// Valid small pictures whose headers then claim 8192 x 8192.
	std::string png = skv_test::make_test_png(8, 8, 1, 2, 3);
	png.replace(16, 8, std::string("\0\0\x20\0\0\0\x20\0", 8));
	std::string jpeg = skv_test::make_test_jpeg(8, 8, 1, 2, 3);
	const size_t frame = jpeg.find("\xff\xc0");
	ASSERT_NE(frame, std::string::npos);
	jpeg.replace(frame + 5, 4, std::string("\x20\0\x20\0", 4));
	struct
	{
		const char* type;
		std::string body;
		const char* loading;
	} cases[] = {
		{"image/png", png, "Loading PNG image type..."},
		{"image/jpeg", jpeg, "Loading JPG image type..."},
		// JPEG headers that state no size: cut short, only fill bytes, the image's end before a
		// frame header, a segment too short, a frame header cut short, no frame header.
		{"image/jpeg", std::string("\xff\xd8", 2), "Loading JPG image type..."},
		{"image/jpeg", std::string("\xff\xd8\xff\xff", 4), "Loading JPG image type..."},
		{"image/jpeg", std::string("\xff\xd8\xff\xd0\xff\xd9", 6), "Loading JPG image type..."},
		{"image/jpeg", std::string("\xff\xd8\xff\xe0\x00\x01", 6), "Loading JPG image type..."},
		{"image/jpeg", std::string("\xff\xd8\xff\xc0\x00\x05\x08\x00\x08", 9), "Loading JPG image type..."},
		{"image/jpeg", std::string("\xff\xd8\xff\xe0\x00\x04\x00\x00", 8), "Loading JPG image type..."},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.type);
		http_test::log_capture log;
		idp.serve_avatar("/big", {{"Content-Type", c.type}}, c.body);
		sign_in_with_avatar("/big");
		EXPECT_TRUE(env.pump_until([&] { return log.text().find("failed to load") != std::string::npos; })) << log.text();
		// Refused before decoding, and reported as a picture that does not decode, no other way.
		EXPECT_EQ(log.text().find("larger than allowed"), std::string::npos);
		EXPECT_EQ(log.text().find(c.loading), std::string::npos) << "decoded";
		EXPECT_EQ(avatar_path(), "");
		env.end();
		env.delegate.clear();
	}
}

// Whatever the avatar's host answers goes to the debug log as a page's log line does: line ends
// and control characters escaped, cut short, never a line of its own.
TEST_F(AccountAvatar, TheHostsErrorBodyIsEscapedAndCut)
{
	http_test::log_capture log;
	idp.serve_avatar("/a.png", {{"Content-Type", "text/html"}},
		"oops\nE/IDENT: Accepting user\r\n\x01" + std::string(5000, 'x'), 500);
	sign_in_with_avatar("/a.png");
	EXPECT_TRUE(env.pump_until([&] { return log.text().find("Avatar fetch Error Code is: 500") != std::string::npos; }));
	const std::string text = log.text();
	EXPECT_NE(text.find("Response is: oops\\nE/IDENT: Accepting user\\r\\n\\x01xxx"), std::string::npos) << text;
	EXPECT_EQ(text.find("\nE/IDENT: Accepting user"), std::string::npos);
	EXPECT_EQ(text.find(std::string(k_log_outside_text_max, 'x')), std::string::npos);
	EXPECT_NE(text.find("xxx..."), std::string::npos);
}

// The picture goes where the tokens go and as they do: a 0600 file in a 0700 folder of the
// store, never through a link planted in its place or in place of its folder.
TEST_F(AccountAvatar, ThePictureIsStoredPrivately)
{
	skv_test::temp_dir elsewhere;
	elsewhere.write("victim.png", "precious");
	const std::string store = env.folder() + "store";
	const std::string account = store + "/" + skv_test::k_fake_user_sub;
	idp.serve_avatar("/a.png", {{"Content-Type", "image/png"}}, skv_test::make_test_png(8, 8, 10, 20, 30));
	struct
	{
		const char* what;
		std::function<void()> plant;
		bool stored;
	} cases[] = {
		{"nothing planted", [] {}, true},
		{"a link in place of the picture",
			[&] {
				make_private_folder(store);
				make_private_folder(account);
				ASSERT_EQ(::symlink((elsewhere / "victim.png").c_str(), avatar_file().c_str()), 0);
			},
			false},
		{"a link in place of the account's folder",
			[&] {
				make_private_folder(store);
				ASSERT_EQ(::symlink(elsewhere.path().c_str(), account.c_str()), 0);
			},
			false},
		{"an account folder others may write into",
			[&] {
				make_private_folder(store);
				make_private_folder(account);
				ASSERT_EQ(::chmod(account.c_str(), 0777), 0);
			},
			false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::filesystem::remove_all(store);
		c.plant();
		http_test::log_capture log;
		// The write's end: a path, a refused folder, or a checked folder of the picture the write
		// left alone. The check may come before the sign-in returns.
		std::atomic<bool> checked{false};
		store_set_after_check_for_tests([&](const std::string& name) {
			if (name.find("avatar.png") != std::string::npos)
				checked = true;
		});
		sign_in_with_avatar("/a.png");
		EXPECT_TRUE(env.pump_until([&] {
			return !avatar_path().empty() || checked || log.text().find("Refusing the account store") != std::string::npos;
		}));
		store_set_after_check_for_tests(nullptr);
		env.settle();
		// An unstored picture adds no line of its own.
		EXPECT_EQ(log.text().find("Avatar could not be stored"), std::string::npos);
		if (c.stored)
		{
			EXPECT_EQ(avatar_path(), avatar_file());
			EXPECT_EQ(mode_of(avatar_file()), 0600);
			EXPECT_EQ(mode_of(account), 0700);
		}
		else
			EXPECT_EQ(avatar_path(), "");
		EXPECT_EQ(std::filesystem::directory_iterator(elsewhere.path())->path().filename(), "victim.png");
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1) << "written through a link";
		EXPECT_EQ(elsewhere.read("victim.png"), "precious");
		env.end();
		env.delegate.clear();
	}
}

} // namespace
