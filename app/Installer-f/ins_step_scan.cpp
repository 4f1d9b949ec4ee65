/*
 * Runs a resumable scan inside a wizard step. The open method rewinds the position and sets the
 * install filter, go advances checksum_directory once per call and turns its result into a screen
 * or a next step, and close stops a scan left unfinished. The m_running flag ties them together,
 * so close does not kill a scan that has already ended.
 */
#include "app/Installer-f/ins_step_scan.h"

#include "app/Installer-f/ins_checksum.h"
#include "app/Installer-f/ins_choose.h"
#include "app/Installer-f/ins_globals.h"
#include "core/files/FILE_paths.h"
#include "core/files/translate.h"
#include "core/types/hl_string.h"

any_checksum_config any_checksum_config_for(ins_install_type type, int scan_option)
{
	any_checksum_config c;
	// A new installation wants simulator files alone and ins_install_scenery wants both scenery
	// kinds alone; another type wants all three.
	c.want_sim = type != ins_install_scenery;
	c.want_scenery = type != ins_install_new;
	c.want_regional = type != ins_install_new;
	c.scan_option = scan_option;
	return c;
}

any_checksum::any_checksum(wizard_collection* owner, const any_checksum_config& config, const any_checksum_msgs& msgs) :
	wizard_func(owner, UTL_translate_string("Scan Existing Files"), "Scan Existing Files"),
	m_config(config),
	m_msgs(msgs)
{
}

wizard_func* any_checksum::open()
{
	m_files_scanned = 0;
	m_running = 0;
	set_install_filter(m_config.want_sim, m_config.want_scenery, m_config.want_regional);
	return this;
}

wizard_func* any_checksum::go(wizard_screen& screen)
{
	std::string folder = dest_dir_path;
	set_path_to_os_native_dirchars(folder);
	screen.title = m_msgs.title;
	screen.message = UTL_string_sub(m_msgs.scanning_text, folder);
	screen.back = container->prev_for_step(this);
	screen.next = nullptr;
	m_running = 1;

	float progress = 0;
	// The scan resumes from m_files_scanned, which must therefore keep its value between calls.
	switch (checksum_directory(m_files_scanned, m_config.scan_option, progress))
	{
	case 0:
		screen.progress_text = UTL_string_sub(UTL_translate_string("Scanning %1:number% of %2:total% files."),
			stl_printf("%d", m_files_scanned), stl_printf("%d", (int)sim_info.file_list.size()));
		screen.progress = progress;
		return this;
	case 1:
		m_running = 0;
		return container->next_for_step(this);
	case 2:
	{
		std::string path;
		const err_code_t e = checksum_get_error(path);
		container->set_error(e, error_str(e));
		checksum_directory_kill();
		// Cleared so that close, which follows when the host moves to the last step, does not kill
		// the scan again.
		m_running = 0;
		return container->get_last();
	}
	default:
		return this;
	}
}

void any_checksum::close()
{
	if (m_running)
		checksum_directory_kill();
	m_running = 0;
}
