#pragma once
// Own-domain errors for the install engine's readers and the branch choice. The
// authorisation codes (domain 8) name the signing service; these name the file that
// actually failed.
#include <string>

#include "core/files/err_code.h"

enum : int
{
	ins_own_server_list_unreadable = 20050,
	ins_own_manifest_unreadable = 20051,
	ins_own_manifest_bad_path = 20052,
	ins_own_branch_not_found = 20053,
};

// The error to show for a server-list reader or fetch result other than 0 and 5.
err_code_t UTL_server_list_error(int result, const std::string& detail = std::string());
// The error to show for a manifest reader result other than 0 and 5.
err_code_t UTL_directory_error(int result, const std::string& detail = std::string());
// The error to show when no branch of the server list has the requested head.
err_code_t UTL_branch_not_found_error(const std::string& head);
