#pragma once
// The account store: the folder "store/" of a session folder, kept private to the user (the
// folder 0700, every file 0600), holding the signed-in user's tokens and the identity service's
// key set in the program's own text format: the header "I" / "12 Version", then one encoded
// value per line. Files are replaced whole through a temporary file and a rename, so a failed
// save keeps the previous file; links are never followed, and a store folder that is a link or
// belongs to another user is not used at all.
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

// Whether the store folder may be used: it exists (or, with create, was made 0700), is a real
// folder and belongs to this user.
err_code_t store_check_folder(const std::string& session_folder, bool create);

enum store_write_result
{
	store_written = 0,
	store_open_failed = 1,  // the folder is unusable or no file could be made
	store_write_failed = 2, // the file could not be written completely
};
// Writes the header and the already encoded lines to store/<name>.
store_write_result store_write_lines(const std::string& session_folder, const char* name, const std::vector<std::string>& lines);
// The whole of store/<name>, not followed through a link; an error when it cannot be read.
err_expected<std::string> store_read_file(const std::string& session_folder, const char* name);
// Removes store/<name> when it is a regular file; the ok code when there is none. Anything else
// planted under that name (a link) is left alone and reported.
err_code_t store_delete_file(const std::string& session_folder, const char* name);
