/*
 * Turns the integer results of the server-list and manifest readers into own-domain errors, with
 * the caller's detail passed along in each.
 */
#include "core/installer/ins_read_errors.h"

#include "core/installer/sim_info.h"

err_code_t UTL_server_list_error(int result, const std::string& detail)
{
	if (result == 0)
		return err_code_ok;
	return err_code_t(err_domain_own, ins_own_server_list_unreadable, detail);
}

err_code_t UTL_directory_error(int result, const std::string& detail)
{
	if (result == directory_read_ok)
		return err_code_ok;
	if (result == directory_bad_path)
		return err_code_t(err_domain_own, ins_own_manifest_bad_path, detail);
	// Whatever the number, a result that is neither of the two above counts as unreadable.
	return err_code_t(err_domain_own, ins_own_manifest_unreadable, detail);
}

err_code_t UTL_branch_not_found_error(const std::string& head)
{
	return err_code_t(err_domain_own, ins_own_branch_not_found, head);
}
