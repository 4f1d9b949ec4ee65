#include "core/installer/ins_paths.h"

#include "core/files/FILE_paths.h"
#include "core/files/translate.h"
#include "core/installer/service_config.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"

std::string dest_dir_path;
std::string temp_path;

err_code_t ins_temp_folder(std::string& out)
{
	if (temp_path.empty())
	{
		// No falling back to the shared folder and fixed names in it: another local user can make
		// this attempt fail on purpose, then plant the files we would write and read there.
		std::string made;
		const err_code_t e = FILE_make_run_temp_folder(made);
		if (!e.ok())
		{
			skyvane_log_write(LOG_ERROR, "INS", "Could not make a temporary folder in %s: %s", e.detail.c_str(),
				error_str_(e).c_str());
			// A bare path after the cause would not say what the folder is for.
			err_code_t shown = e;
			shown.detail = UTL_string_sub(UTL_translate_string("the temporary folder %1:folder%"), e.detail);
			return shown;
		}
		temp_path = made;
	}
	out = temp_path;
	return err_code_ok;
}

// The configured base URL with its scheme (https unless configured otherwise), not "http://" and
// a host: the lookup service's pages and uploads go over verified TLS.
std::string http_lookup(const char* path)
{
	const ins_service_config& c = ins_services();
	return (cmdline.has_option("--staging") ? c.staging_lookup_url : c.lookup_url) + path;
}
