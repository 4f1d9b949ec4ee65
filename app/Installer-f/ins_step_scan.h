#pragma once
// The step that measures an existing installation: it sets the install filter for what the
// flow will install and runs the scan of the files under the destination, whose signatures
// then decide what the install step fetches, keeps or deletes. Main thread only.
#include <string>

#include "app/Installer-f/ins_install_type.h"
#include "app/Installer-f/wizard.h"

struct any_checksum_config
{
	int want_sim = 1;		 // simulator files
	int want_scenery = 1;	 // scenery files
	int want_regional = 1;	 // regional and global scenery
	int scan_option = 0;	 // 0 hashes every present file, otherwise only notes which exist
};

// The filter an update flow asks for: simulator files unless the type is 2, scenery unless it is 0.
any_checksum_config any_checksum_config_for(ins_install_type type, int scan_option);

// The flow's texts, translated by the flow.
struct any_checksum_msgs
{
	std::string title;
	std::string scanning_text; // "%1:folder path%"
};

class any_checksum : public wizard_func
{
public:
	any_checksum(wizard_collection* owner, const any_checksum_config& config, const any_checksum_msgs& msgs);

	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;
	void close() override;
	bool skip_back() override { return true; }

	int files_scanned() const { return m_files_scanned; }
	bool running() const { return m_running != 0; }
	const any_checksum_config& config() const { return m_config; }

private:
	int m_files_scanned = 0;
	int m_running = 0;
	any_checksum_config m_config;
	any_checksum_msgs m_msgs;
};
