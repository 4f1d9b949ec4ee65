/*
 * Supplies the program's version, hash, user agent and cache folder texts; the fixed ones are
 * built in function-local statics on first use and returned by reference afterwards.
 */
#include "core/types/program_info.h"

#include "core/types/hl_string.h"

#ifndef SKV_BUILD_HASH
#define SKV_BUILD_HASH "0000000000000000000000000000000000000000"
#endif

const std::string& UTL_program_info::build_hash()
{
	static const std::string hash = SKV_BUILD_HASH;
	return hash;
}

std::string UTL_program_info::version_string_reported(int type)
{
	if (type == 0)
		return stl_printf("%s (%s)", installer_version_text, build_hash().c_str());
	return installer_version_text;
}

const std::string& UTL_program_info::http_user_agent_product_string()
{
	static const std::string product = std::string(product_name) + " Installer";
	static const std::string agent =
		*short_version ? stl_printf("%s/%s", product.c_str(), short_version) : product;
	return agent;
}

std::string& UTL_program_info::cache_folder()
{
	// Handed out as a mutable reference: what one caller assigns, later callers read.
	static std::string folder;
	return folder;
}
