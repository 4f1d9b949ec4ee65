// The account store: the stored user read back, saved, deleted, and kept private.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "core/installer/yq_account_mgr.h"
#include "core/installer/yq_account_store.h"
#include "http_test_util.h"
#include "kit/alerts.h"
#include "kit/fake_identity.h"
#include "kit/file_size_limit.h"
#include "kit/temp_dir.h"

using skv_test::account_env;
using skv_test::fake_identity_service;

namespace {

class AccountStore : public ::testing::Test
{
protected:
	fake_identity_service idp;
	account_env env;

	void SetUp() override { env.write_jwks(idp.jwks()); }

	std::string token_path() const { return env.folder() + "store/" + k_store_token_file; }
	void write_raw(const std::string& text) const
	{
		std::ofstream(token_path(), std::ios::binary) << text;
		::chmod(token_path().c_str(), 0600);
	}
	static std::string encoded(const std::string& v)
	{
		std::string out;
		store_encode_string(v, out);
		return out;
	}
	err_expected<yq_account_mgr::user> load()
	{
		return env.run(yq_account_mgr::user::make_user_from_disk_ON_RUNLOOP(env.folder(), UTL_cancel_request::make_handle(), {}));
	}
	static std::string read_file(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}
	static int mode_of(const std::string& path)
	{
		struct stat st;
		return ::lstat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
	}
};

TEST_F(AccountStore, ReadingTheStoredUser)
{
	const std::string token = idp.mint();
	struct
	{
		const char* what;
		std::string text; // empty: no file
		int expect;       // 0: a user
	} cases[] = {
		{"no file", "", k_jwt_err_not_found},
		{"header only", "I\n12 Version\n", k_jwt_err_not_found},
		{"another version", "I\n11 Version\n" + encoded(token) + "\n" + encoded("r") + "\n", k_jwt_err_not_found},
		{"one line", "I\n12 Version\n" + encoded(token) + "\n", k_auth_err_store_corrupted},
		{"not our encoding", "I\n12 Version\n" + token + "\nrefresh\n", k_auth_err_store_corrupted},
		{"blank lines", "I\n12 Version\n\n\n" + encoded(token) + "\n\n" + encoded("refresh-7") + "\n\n", 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::filesystem::remove(token_path());
		if (!c.text.empty())
			write_raw(c.text);
		err_expected<yq_account_mgr::user> u = load();
		if (c.expect)
			EXPECT_EQ(u.error().code, jwt_error(c.expect).code);
		else
		{
			ASSERT_TRUE(u.has_value()) << error_str(u.error());
			EXPECT_EQ(u->access_token, token);
			EXPECT_EQ(u->refresh_token, "refresh-7");
			EXPECT_EQ(u->get_user_id().to_string(), skv_test::k_fake_user_sub);
		}
	}
}

TEST_F(AccountStore, ASaveReplacesTheFileAndKeepsItPrivate)
{
	Json::Value claims = idp.claims();
	for (const char* refresh : {"first-refresh", "second+refresh/=&"})
	{
		yq_account_mgr::user u(env.folder(), idp.mint(), refresh, claims);
		EXPECT_TRUE(env.run(u.save_user_to_disk_ON_RUNLOOP({})));
	}
	const std::string text = read_file(token_path());
	EXPECT_EQ(text.rfind("I\n12 Version\n", 0), 0u);
	EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
	EXPECT_EQ(load().value().refresh_token, "second+refresh/=&");
	EXPECT_EQ(mode_of(env.folder() + "store"), 0700);
	EXPECT_EQ(mode_of(token_path()), 0600);
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.folder() + "store"), {}), 2) << "no temporary left";
}

// A save that fails partway (the disk fills up) says so and leaves the saved tokens whole: no short
// file over them, no temporary behind. The file-size limit is the process's and would cut the log
// file too: the failing save runs in a process of its own.
TEST_F(AccountStore, ASaveThatFailsPartwayKeepsTheSavedTokens)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	Json::Value claims = idp.claims();
	yq_account_mgr::user saved(env.folder(), idp.mint(), "saved-refresh", claims);
	ASSERT_TRUE(env.run(saved.save_user_to_disk_ON_RUNLOOP({})));
	const std::string before = read_file(token_path());
	yq_account_mgr::user next(env.folder(), idp.mint(), "next-refresh", claims);
	EXPECT_EXIT(
		{
			bool written = true;
			{
				skv_test::file_size_limit limit(8); // the header alone is longer
				written = env.run(next.save_user_to_disk_ON_RUNLOOP({}));
			}
			const bool whole = read_file(token_path()) == before && load().value().refresh_token == "saved-refresh";
			const auto left = std::distance(std::filesystem::directory_iterator(env.folder() + "store"), {});
			std::fprintf(stderr, "save %s, old file %s, %d files\n", written ? "reported" : "failed", whole ? "whole" : "lost",
				(int)left);
			std::_Exit(0);
		},
		::testing::ExitedWithCode(0), "save failed, old file whole, 2 files");
}

// A token or key-set file that cannot be opened for writing is shown to the user once, besides the
// log line; a save that works shows nothing. Root writes past mode bits: here the store folder is
// a plain file, or its session folder is missing.
TEST_F(AccountStore, AFileThatCannotBeOpenedForWritingIsAlerted)
{
	const std::string blocked = env.folder() + "blocked/";
	std::filesystem::create_directory(blocked);
	std::ofstream(blocked + "store") << "not a folder";
	Json::Value claims = idp.claims();
	struct
	{
		const char* what;
		std::string folder;
		bool tokens; // else the key set
		const char* log; // empty: the save works
	} cases[] = {
		{"tokens, store is a file", blocked, true, "Unable to write user's TOKEN to disk at "},
		{"key set, store is a file", blocked, false, "Unable to write auth JWKS to disk at "},
		// One level is made, as for every file the program writes: the store, not its session folder.
		{"tokens, no session folder", env.folder() + "gone/", true, "Unable to write user's TOKEN to disk at "},
		{"tokens saved", env.folder(), true, ""},
		{"key set saved", env.folder(), false, ""},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		skv_test::recorded_alerts alerts;
		http_test::log_capture log;
		yq_account_mgr::user u(c.folder, idp.mint(), "refresh", claims);
		const bool saved = c.tokens ? env.run(u.save_user_to_disk_ON_RUNLOOP({}))
									: env.run(yq_account_mgr::user::save_jwks_to_disk_ON_RUNLOOP(c.folder, idp.jwks(), {}));
		const std::string path = c.folder + "store/" + (c.tokens ? k_store_token_file : k_store_jwks_file);
		if (!*c.log)
		{
			EXPECT_TRUE(saved);
			EXPECT_TRUE(alerts.seen.empty());
			continue;
		}
		EXPECT_FALSE(saved);
		ASSERT_EQ(alerts.seen.size(), 1u);
		EXPECT_EQ(alerts.seen[0].text[0],
			"The file could not be saved. Check that the directory still exists and is not flagged read-only.");
		EXPECT_EQ(alerts.seen[0].text[1], path);
		EXPECT_NE(log.text().find(c.log + path + "."), std::string::npos) << log.text();
	}
}

TEST_F(AccountStore, AnExpiryThatCannotBeReadGivesMinusOne)
{
	Json::Value claims = idp.claims();
	claims.removeMember("exp");
	yq_account_mgr::user u(env.folder(), idp.mint(claims), "r", claims);
	http_test::log_capture log;
	EXPECT_EQ(u.expires_in_secs(), -1.0f);
	const std::string text = log.text();
	const size_t jwt = text.find("JWT Exp Claim Not Found");
	const size_t ident = text.find("Error getting AUTH expiration date! This should not happen!");
	EXPECT_NE(jwt, std::string::npos);
	EXPECT_NE(ident, std::string::npos);
	EXPECT_LT(jwt, ident);
}

TEST_F(AccountStore, PlantedLinksAreNeverFollowed)
{
	skv_test::temp_dir elsewhere;
	elsewhere.write("victim.prf", "precious");
	Json::Value claims = idp.claims();
	yq_account_mgr::user u(env.folder(), idp.mint(), "r", claims);

	// The token file is a link: not read, not written through, not deleted.
	::symlink((elsewhere / "victim.prf").c_str(), token_path().c_str());
	EXPECT_TRUE(store_is_refusal(load().error())) << error_str(load().error());
	EXPECT_FALSE(env.run(u.save_user_to_disk_ON_RUNLOOP({})));
	EXPECT_FALSE(store_delete_file(env.folder(), k_store_token_file).ok());
	EXPECT_EQ(read_file(elsewhere / "victim.prf"), "precious");
	EXPECT_TRUE(std::filesystem::is_symlink(token_path()));

	// The store folder itself is a link: the store is not used at all.
	std::filesystem::remove_all(env.folder() + "store");
	::symlink(elsewhere.path().c_str(), (env.folder() + "store").c_str());
	EXPECT_FALSE(env.run(u.save_user_to_disk_ON_RUNLOOP({})));
	EXPECT_FALSE(std::filesystem::exists(elsewhere / k_store_token_file));
	EXPECT_TRUE(std::filesystem::is_symlink(env.folder() + "store"));
	EXPECT_EQ(read_file(elsewhere / "victim.prf"), "precious");
}

// Every file under the folder with its content, for "nothing was written".
std::map<std::string, std::string> tree_of(const std::string& folder)
{
	std::map<std::string, std::string> out;
	for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
	{
		std::ifstream in(e.path(), std::ios::binary);
		out[e.path().string()] = e.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), {}) : "(folder)";
	}
	return out;
}

// A store others may write into, or one of another user, holds a valid user: it is not used. The
// session starts signed out, a sign-in cannot save into it, and the folder is left as it was.
TEST_F(AccountStore, AStoreThatIsNotPrivateIsRefused)
{
	const std::string store = env.folder() + "store";
	env.write_tokens(idp.mint(), "stored-refresh");
	struct
	{
		const char* what;
		mode_t mode;
		bool foreign;
		const char* logged;
	} cases[] = {
		{"world-writable", 0777, false, "other users may write into it (mode 777)"},
		{"group-writable", 0770, false, "other users may write into it (mode 770)"},
		{"another user's", 0700, true, "it belongs to another user (uid "},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		ASSERT_EQ(::chmod(store.c_str(), c.mode), 0);
		if (c.foreign)
			store_set_owner_for_tests(::geteuid() + 1);
		const auto before = tree_of(env.folder());
		http_test::log_capture log;
		env.start(false);
		EXPECT_EQ(env.delegate.events(), (std::vector<std::string>{"started(none)"}));
		EXPECT_EQ(env.run(gAccountMgr.net_retrieve_and_store_access_token("c", "v", UTL_cancel_request::make_handle())).status,
			yq_result_failed);
		EXPECT_EQ(env.run(gAccountMgr.get_user_auth_token()), std::nullopt);
		// The token file may still be in there: logout cannot claim it is gone.
		const yq_account_mgr_result out = env.run(gAccountMgr.logout());
		EXPECT_EQ(out.status, yq_result_failed);
		EXPECT_TRUE(store_is_refusal(out.error.value_or(err_code_ok)));
		env.settle();
		EXPECT_FALSE(env.delegate.has("logged_out"));
		env.end();
		env.delegate.clear();
		EXPECT_EQ(tree_of(env.folder()), before) << "something was written into the store";
		const std::string text = log.text();
		EXPECT_NE(text.find("Refusing the account store " + store + ": " + c.logged), std::string::npos) << text;
		store_set_owner_for_tests(std::nullopt);
	}
	// Made private again, the same folder is used.
	ASSERT_EQ(::chmod(store.c_str(), 0700), 0);
	EXPECT_TRUE(load().has_value());
}

// A store others may read or enter but not change is still ours: it is made private on the
// handle that was checked, said so in the log, and used.
TEST_F(AccountStore, AStoreOthersMayReadIsMadePrivateAndUsed)
{
	const std::string store = env.folder() + "store";
	env.write_tokens(idp.mint(), "stored-refresh");
	for (mode_t mode : {0755, 0750, 0701})
	{
		SCOPED_TRACE(mode);
		ASSERT_EQ(::chmod(store.c_str(), mode), 0);
		http_test::log_capture log;
		EXPECT_TRUE(load().has_value());
		EXPECT_EQ(mode_of(store), 0700);
		char shown[8];
		std::snprintf(shown, sizeof shown, "%03o", (unsigned)mode);
		EXPECT_NE(log.text().find("W/IDENT: The account store " + store + " was open to other users (mode " + shown +
								  "): made private (mode 700)."),
			std::string::npos)
			<< log.text();
	}
	// The account's own folder alike.
	ASSERT_EQ(store_write_file(env.folder(), "acct/avatar.png", "png"), store_written);
	ASSERT_EQ(::chmod((store + "/acct").c_str(), 0755), 0);
	EXPECT_TRUE(store_read_file(env.folder(), "acct/avatar.png").has_value());
	EXPECT_EQ(mode_of(store + "/acct"), 0700);
}

// A token file of the user's own that others could read or change may have been copied: it is
// never read, it is removed and the log says why, so no later start signs in from it. Another
// user's file or a pipe planted under its name is refused and left as it is.
TEST_F(AccountStore, ATokenFileOthersCouldReachIsSpent)
{
	const std::string spent = ". Its tokens may have been copied: they are not used, the file was removed and the user has to "
							  "sign in again.";
	struct
	{
		const char* what;
		mode_t mode;
		bool foreign;
		bool pipe;
		std::string logged; // after "Refusing the account file <path>: "
	} cases[] = {
		{"group may read", 0640, false, false, "other users may read or write it (mode 640)" + spent},
		{"others may read", 0604, false, false, "other users may read or write it (mode 604)" + spent},
		{"group may write", 0620, false, false, "other users may read or write it (mode 620)" + spent},
		{"others may write", 0602, false, false, "other users may read or write it (mode 602)" + spent},
		{"another user's", 0644, true, false, "it belongs to another user (uid "},
		{"a pipe", 0644, false, true, "it is not a regular file. Nothing is read from it."},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::filesystem::remove(token_path());
		const std::string token = idp.mint();
		if (c.pipe)
		{
			ASSERT_EQ(::mkfifo(token_path().c_str(), 0600), 0);
		}
		else
			env.write_tokens(token, "stored-refresh");
		ASSERT_EQ(::chmod(token_path().c_str(), c.mode), 0);
		if (c.foreign && ::chown(token_path().c_str(), ::geteuid() + 1, (gid_t)-1) != 0)
		{
			// Only root may give a file away.
			std::printf("[ SKIPPED  ] the case \"%s\": no file of another user can be made here (chown: %s)\n", c.what,
				std::strerror(errno));
			continue;
		}
		const bool ours = !c.foreign && !c.pipe;
		http_test::log_capture log;
		const err_expected<yq_account_mgr::user> u = load();
		ASSERT_FALSE(u.has_value());
		if (ours)
		{
			EXPECT_EQ(u.error().code, jwt_error(k_jwt_err_not_found).code) << error_str(u.error());
		}
		else
		{
			EXPECT_TRUE(store_is_refusal(u.error())) << error_str(u.error());
			EXPECT_EQ(mode_of(token_path()), (int)c.mode) << "a planted file was changed";
		}
		EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(token_path())), !ours);
		const std::string text = log.text();
		EXPECT_NE(text.find("E/IDENT: Refusing the account file " + token_path() + ": " + c.logged), std::string::npos) << text;
		EXPECT_EQ(text.find(token), std::string::npos) << "a token reached the log";
		EXPECT_EQ(text.find("stored-refresh"), std::string::npos) << "a token reached the log";

		// A later start finds nothing to sign in from.
		env.start(false);
		EXPECT_EQ(env.delegate.events(), (std::vector<std::string>{"started(none)"}));
		EXPECT_EQ(env.run(gAccountMgr.get_user_auth_token()), std::nullopt);
		env.end();
		env.delegate.clear();
		EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(token_path())), !ours);
	}
}

// The key set holds no secret: one that others may read is made private, and used from then on.
// A sign-in replaces a token file others may read with a private one, and logout removes it.
TEST_F(AccountStore, AKeySetOthersMayReadIsMadePrivateAndUsed)
{
	const std::string jwks = env.folder() + "store/" + k_store_jwks_file;
	const std::string stored = read_file(jwks);
	for (mode_t mode : {0640, 0604})
	{
		SCOPED_TRACE(mode);
		ASSERT_EQ(::chmod(jwks.c_str(), mode), 0);
		http_test::log_capture log;
		EXPECT_FALSE(env.run(yq_account_mgr::user::load_jwks_from_disk_ON_RUNLOOP(env.folder(), {})).has_value());
		EXPECT_NE(log.text().find(". Nothing is read from it. It was made private (mode 600)."), std::string::npos) << log.text();
		EXPECT_EQ(mode_of(jwks), 0600);
		EXPECT_EQ(read_file(jwks), stored);
		EXPECT_EQ(env.run(yq_account_mgr::user::load_jwks_from_disk_ON_RUNLOOP(env.folder(), {})), idp.jwks());
	}
	ASSERT_EQ(::chmod(jwks.c_str(), 0644), 0);
	env.write_tokens(idp.mint(), "stored-refresh");
	ASSERT_EQ(::chmod(token_path().c_str(), 0644), 0);
	env.start(false);
	ASSERT_EQ(env.run(gAccountMgr.net_retrieve_and_store_access_token("c", "v", UTL_cancel_request::make_handle())).status,
		yq_result_ok);
	EXPECT_EQ(mode_of(token_path()), 0600);
	EXPECT_EQ(mode_of(jwks), 0600);
	ASSERT_EQ(::chmod(token_path().c_str(), 0644), 0);
	EXPECT_EQ(env.run(gAccountMgr.logout()).status, yq_result_ok);
	EXPECT_FALSE(std::filesystem::exists(token_path()));
}

// Keys that others could have changed are not trusted: the file goes, the log says why, and the
// next check of a token fetches the set again.
TEST_F(AccountStore, AKeySetOthersCouldWriteIsRemovedAndFetchedAgain)
{
	const std::string jwks = env.folder() + "store/" + k_store_jwks_file;
	for (mode_t mode : {0620, 0602, 0666})
	{
		SCOPED_TRACE(mode);
		env.write_jwks(idp.jwks());
		ASSERT_EQ(::chmod(jwks.c_str(), mode), 0);
		http_test::log_capture log;
		EXPECT_FALSE(env.run(yq_account_mgr::user::load_jwks_from_disk_ON_RUNLOOP(env.folder(), {})).has_value());
		char shown[8];
		std::snprintf(shown, sizeof shown, "%03o", (unsigned)mode);
		EXPECT_NE(log.text().find("E/IDENT: Refusing the account file " + jwks + ": other users may read or write it (mode " +
								  shown + "). Others could have changed its keys: they are not used, the file was removed "
										  "and the keys are fetched again."),
			std::string::npos)
			<< log.text();
		EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(jwks)));
	}

	env.write_jwks(idp.jwks());
	ASSERT_EQ(::chmod(jwks.c_str(), 0666), 0);
	env.write_tokens(idp.mint(), "stored-refresh");
	env.start(false);
	const int fetched = idp.jwks_hits();
	ASSERT_EQ(env.run(gAccountMgr.net_retrieve_and_store_access_token("c", "v", UTL_cancel_request::make_handle())).status,
		yq_result_ok);
	EXPECT_EQ(idp.jwks_hits(), fetched + 1);
	EXPECT_EQ(mode_of(jwks), 0600);
	EXPECT_EQ(env.run(yq_account_mgr::user::load_jwks_from_disk_ON_RUNLOOP(env.folder(), {})), idp.jwks());
}

// Whoever can write the session folder may rename the store away and put another folder in its
// place between the check and the use: every operation stays in the folder it checked.
TEST_F(AccountStore, AStoreSwappedAfterItsCheckIsNotUsed)
{
	const std::string store = env.folder() + "store";
	const std::string moved = env.folder() + "store.moved";
	const std::string mine = idp.mint();
	env.write_tokens(mine, "my-refresh");
	const std::string mine_file = read_file(token_path());
	skv_test::temp_dir planted;
	{
		Json::Value theirs = idp.claims();
		theirs["orrinth"]["name"] = "Somebody Else";
		env.write_tokens(idp.mint(theirs), "their-refresh", planted.path() + "/");
		env.write_jwks(idp.jwks(), planted.path() + "/");
	}
	const auto planted_before = tree_of(planted.path());
	struct
	{
		const char* what;
		std::function<void()> swap_in; // puts another folder where the store was
	} cases[] = {
		{"a folder", [&] { std::filesystem::rename(planted.path() + "/store", store); }},
		{"a link", [&] { ASSERT_EQ(::symlink((planted.path() + "/store").c_str(), store.c_str()), 0); }},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		auto undo = [&] {
			if (std::filesystem::is_symlink(store))
				std::filesystem::remove(store);
			else
				std::filesystem::rename(store, planted.path() + "/store");
			std::filesystem::rename(moved, store);
		};
		// The operation finds the other folder in place once it has checked its own.
		auto swapping = [&](const std::function<void()>& operation) {
			int calls = 0;
			store_set_after_check_for_tests([&](const std::string&) {
				if (++calls > 1)
					return;
				std::filesystem::rename(store, moved);
				c.swap_in();
			});
			operation();
			store_set_after_check_for_tests(nullptr);
			ASSERT_EQ(calls, 1);
			undo();
		};

		// Read: the file of the folder checked, not the one put in its place.
		err_expected<std::string> text = tl::unexpected(err_code_t());
		swapping([&] { text = store_read_file(env.folder(), k_store_token_file); });
		ASSERT_TRUE(text.has_value()) << error_str(text.error());
		EXPECT_EQ(*text, mine_file);

		// Write and delete: in the folder checked, nothing in the other.
		Json::Value claims = idp.claims();
		yq_account_mgr::user saved(env.folder(), mine, "saved-refresh", claims);
		swapping([&] { EXPECT_TRUE(env.run(saved.save_user_to_disk_ON_RUNLOOP({}))); });
		EXPECT_EQ(load().value().refresh_token, "saved-refresh");
		EXPECT_EQ(mode_of(token_path()), 0600);
		swapping([&] { EXPECT_EQ(store_delete_file(env.folder(), k_store_token_file), err_code_ok); });
		EXPECT_FALSE(std::filesystem::exists(token_path()));
		EXPECT_EQ(tree_of(planted.path()), planted_before) << "the folder put in place was used";
		env.write_tokens(mine, "my-refresh");
	}
}

TEST(AccountStoreEncoding, RoundTripsAndRejectsForeignLines)
{
	for (const std::string& v : {std::string(), std::string("a+b/c=d&e\n\t x"), std::string("\0\xff", 2)})
	{
		std::string line, back;
		ASSERT_TRUE(store_encode_string(v, line));
		EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
		EXPECT_FALSE(line.empty() || line[0] == ' ' || line[0] == '\t');
		ASSERT_TRUE(store_decode_string(line, back));
		EXPECT_EQ(back, v);
	}
	std::string out;
	for (const char* bad : {"", "plain text", "S1.abc=", "S1.a*b"})
		EXPECT_FALSE(store_decode_string(bad, out)) << bad;
}

// The account id of the "sub" claim: 32 hexadecimal digits of either case, dashes anywhere,
// braces around it or not; given back in the canonical form.
TEST(AccountUserId, ParsedFromTheSubClaim)
{
	const std::string canonical = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
	for (const std::string& text : {canonical, std::string("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), "{" + canonical + "}",
			 std::string("0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d"), std::string("-0a-1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d--")})
	{
		const std::optional<yq_uuid> id = yq_uuid::parse(text);
		ASSERT_TRUE(id.has_value()) << text;
		EXPECT_EQ(id->to_string(), canonical) << text;
	}
	for (const char* text : {"", "{}", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d0",
			 "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g", "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "0a1b2c3d 4e5f4a6b8c7d9e0f1a2b3c4d"})
		EXPECT_FALSE(yq_uuid::parse(text).has_value()) << text;
}

} // namespace
