#pragma once
// The step that fetches the download-server list and the manifest of the build to install
// before the user makes choices that depend on them. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "app/Installer-f/wizard.h"
#include "core/installer/download_directory.h"

// The flow's texts, translated by the flow.
struct any_get_install_info_net_msgs
{
	std::string title;
	std::string server_list_text;	// while the server list is fetched
	std::string manifest_text;		// while the manifest is fetched; "%1:server name%"
	std::string progress_text;		// the same; "%1:progress%"
};

class any_get_install_info_net : public wizard_func
{
public:
	// 0 allows betas.
	enum allow_beta : int
	{
		betas_allowed = 0,
		betas_refused = 1,
	};
	typedef std::function<install_method_type()> method_fn;

	any_get_install_info_net(wizard_collection* owner, int allow, const any_get_install_info_net_msgs& msgs,
		method_fn method);
	~any_get_install_info_net() override;

	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;
	void close() override;
	bool skip_back() override { return true; }

	// The running fetch, or null.
	download_directory* download() const { return m_download.get(); }
	// Whether the fetch asks for betas: the user's setting, where the flow allows them.
	bool wants_betas() const;
	// Where the flow fetches from.
	install_method_type method() const { return m_method ? m_method() : install_method_net; }

private:
	std::unique_ptr<download_directory> m_download;
	bool m_betas_allowed;
	any_get_install_info_net_msgs m_msgs;
	method_fn m_method;
};
