#pragma once
// The account store: the folder "store/" of a session folder, kept private to the user (the
// folder 0700, every file 0600), holding the signed-in user's tokens and the identity service's
// key set in the program's own text format: the header "I" / "12 Version", then one encoded
// value per line, and the account's avatar in a folder of its own. Files are replaced whole
// through a temporary file and a rename, so a failed save keeps the previous file; links are
// never followed, and a store folder that is a link, belongs to another user or that others may
// write into is not used at all: nothing is read from it and nothing written into it; one that
// others may only read or enter is made private and used. A stored file that others may read or
// write is not read, and is made private; the token file is removed instead, as its tokens may
// have been copied. Each operation opens the folder once, checks it on that handle and works
// inside it through the handle, so whoever can write the folder above cannot swap another folder
// in between the check and the use.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/files/err_code.h"

constexpr const char* k_store_folder = "store/";
constexpr const char* k_store_token_file = "ident_token.prf";
constexpr const char* k_store_jwks_file = "ajuwtkhs.prf";

// One line, reversible: no line ends, never begins with a blank or a tab.
bool store_encode_string(const std::string& value, std::string& out);
bool store_decode_string(const std::string& line, std::string& out);

// session_folder + "store/" (the folder ends in "/").
std::string store_path(const std::string& session_folder);

// Tests: the user the store must belong to (nothing: this process's effective user).
void store_set_owner_for_tests(std::optional<uid_t> uid);
// Tests: called by every operation once the folder is open and checked, before it is used, with
// the name the operation opened it for.
void store_set_after_check_for_tests(std::function<void(const std::string& name)> hook);

// A store folder or file refused as above (EPERM); the refusal was logged.
bool store_is_refusal(const err_code_t& e);
// A store or file that is there but could not be read now (no refusal, nor missing): worth
// another try later.
bool store_is_read_failure(const err_code_t& e);

enum store_write_result
{
	store_written = 0,
	store_open_failed = 1,  // the folder is unusable or no file could be made
	store_write_failed = 2, // the file could not be written completely
};
// Writes bytes as store/<name>, where name may start with one folder ("<account id>/avatar.png"),
// which is made and checked as privately as the store itself. Something other than a regular
// file under that name (a planted link) is left alone: store_open_failed.
store_write_result store_write_file(const std::string& session_folder, const std::string& name, const std::string& bytes);
// Writes the header and the already encoded lines to store/<name>.
store_write_result store_write_lines(const std::string& session_folder, const char* name, const std::vector<std::string>& lines);
// The whole of store/<name>, not followed through a link; an error when it cannot be read, a
// refusal when it is no regular file of this user or others may read or write it. A token file
// of this user that others may read or write is removed and answered as none (ENOENT).
err_expected<std::string> store_read_file(const std::string& session_folder, const std::string& name);
// Whether store/<name> is a regular file of this user in a usable store.
bool store_has_file(const std::string& session_folder, const std::string& name);
// Removes store/<name> when it is a regular file; the ok code when there is none (nor a store).
// Anything else planted under that name (a link) is left alone and reported, and so is a refused
// store: the file may still be in it.
err_code_t store_delete_file(const std::string& session_folder, const char* name);
