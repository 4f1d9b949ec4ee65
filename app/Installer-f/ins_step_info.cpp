/*
 * Drives a download_directory fetch from the installer's screen loop: each go() call reads the
 * fetch's state, fills the screen from it and, while there is work left, makes one do_work() call.
 * The fetch is created by the first go() that finds none and dropped at each end state and in
 * close(), so a later visit starts afresh. Success leads to the next step, while a failure leaves
 * its error on the container and jumps to the container's last step.
 */
#include "app/Installer-f/ins_step_info.h"

#include "app/Installer-f/ins_choose.h"
#include "app/Installer-f/ins_globals.h"
#include "core/files/translate.h"
#include "core/types/hl_string.h"

any_get_install_info_net::any_get_install_info_net(wizard_collection* owner, int allow,
	const any_get_install_info_net_msgs& msgs, method_fn method) :
	wizard_func(owner, UTL_translate_string("Check Servers"), "Get Installation Info from Internet"),
	m_betas_allowed(allow == betas_allowed),
	m_msgs(msgs),
	m_method(std::move(method))
{
}

any_get_install_info_net::~any_get_install_info_net() = default;

bool any_get_install_info_net::wants_betas() const { return stg.get_beta != 0 && m_betas_allowed; }

wizard_func* any_get_install_info_net::open()
{
	// From a disc the manifest comes from the disc.
	if (m_method && m_method() == install_method_cdn && sim_info.source == ins_src_dvd)
		return container->next_for_step(this);
	return this;
}

wizard_func* any_get_install_info_net::go(wizard_screen& screen)
{
	screen.title = m_msgs.title;
	screen.back = container->prev_for_step(this);
	screen.next = nullptr;
	// Asked on each call, but handed over only when a fetch is created.
	const install_method_type method = m_method ? m_method() : install_method_net;
	if (!m_download)
		m_download = std::make_unique<download_directory>(method, wants_betas(), std::nullopt);

	const int state = m_download->get_state();
	switch (state)
	{
	case download_directory::state_start:
	case download_directory::state_server_list:
	case 2:
	case download_directory::state_signing:
		screen.message = m_msgs.server_list_text;
		screen.progress = m_download->get_progress() / 100.0f;
		m_download->do_work();
		return this;
	case download_directory::state_manifest:
	{
		// Runs from 0 to 100: 42.7 is cut to 42 for the text and becomes 0.427 on the bar.
		const float percent = m_download->get_progress();
		screen.progress_text = UTL_string_sub(m_msgs.progress_text, int_to_str((int)percent, 1, str_format_plain, 0));
		screen.progress = percent / 100.0f;
		std::string name;
		if (stg.server_index >= 0 && (size_t)stg.server_index < server_list.servers.size())
			name = server_list.servers[(size_t)stg.server_index].name;
		screen.message = UTL_string_sub(m_msgs.manifest_text, name);
		m_download->do_work();
		return this;
	}
	case download_directory::state_done:
		m_download.reset();
		return container->next_for_step(this);
	case download_directory::state_failed:
	{
		// Copied before the reset below destroys the fetch it was asked from.
		const err_code_t e = m_download->get_error();
		container->set_error(e, error_str(e));
		m_download.reset();
		return container->get_last();
	}
	case download_directory::state_new_format:
		m_download.reset();
		// The install engine's notice has one wording, whatever the method: no flag to pass.
		new_format();
		return this;
	default:
		return this;
	}
}

void any_get_install_info_net::close() { m_download.reset(); }
