/*
 * Checks three small foundations of the installer: service addresses with their environment
 * overrides, the error record and the scenery queries of the settings. The service settings are
 * cached, so a changed environment shows after ins_services_reload.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/installer/ins_err.h"
#include "core/installer/ins_paths.h"
#include "core/installer/stg.h"
#include "core/installer/service_config.h"

namespace {

TEST(ServiceConfig, DefaultsAreHttpsAndTheEnvironmentOverrides)
{
	// Variables set in the developer's own shell would otherwise hide the defaults.
	for (const char* v : {"SKYVANE_LOOKUP_URL", "SKYVANE_AUTH_URL", "SKYVANE_CA_BUNDLE"})
		unsetenv(v);
	ins_services_reload();
	EXPECT_EQ(ins_services().lookup_url.rfind("https://", 0), 0u);
	EXPECT_EQ(ins_services().auth_url.rfind("https://", 0), 0u);
	EXPECT_EQ(ins_services().ca_bundle, "");
	EXPECT_EQ(http_lookup("/_lookup_12_/server_list_12.txt"),
		ins_services().lookup_url + "/_lookup_12_/server_list_12.txt");

	// The address ends in a slash and the looked-up path begins with one; the joined result must
	// hold a single slash.
	setenv("SKYVANE_LOOKUP_URL", "http://127.0.0.1:8123/", 1);
	setenv("SKYVANE_CA_BUNDLE", "/tmp/ca.pem", 1);
	ins_services_reload();
	EXPECT_EQ(http_lookup("/_lookup_12_/server_list_12.txt"), "http://127.0.0.1:8123/_lookup_12_/server_list_12.txt");
	EXPECT_EQ(ins_services().ca_bundle, "/tmp/ca.pem");
	unsetenv("SKYVANE_LOOKUP_URL");
	unsetenv("SKYVANE_CA_BUNDLE");
	ins_services_reload();
}

TEST(InsErr, RecordsWhatWhereAndWhichPart)
{
	ins_err e;
	EXPECT_TRUE(e.ok());
	ins_make_error(e, err_code_t(err_domain_errno, 2), "Resources/default data/beacon_table.txt", ins_subsys_disk);
	EXPECT_FALSE(e.ok());
	// The error domain sits in the high bits and the errno value in the low ones, so value 2 gives
	// 0x40000002.
	EXPECT_EQ((uint32_t)e.code.code, 0x40000002u);
	EXPECT_EQ(e.subject, "Resources/default data/beacon_table.txt");
	EXPECT_EQ(e.subsys, ins_subsys_disk);
	// ins_make_error takes the place from its caller, so this test's own file is recorded.
	EXPECT_EQ(e.src_file, __FILE__);
	EXPECT_GT(e.src_line, 0);

	// The source file is kept as the caller gave it.
	__ins_make_error(e, err_code_t(err_domain_errno, 5), "x", ins_subsys_net, "/build/here/core/installer/ins_x.cpp", 7);
	EXPECT_EQ(e.src_file, "/build/here/core/installer/ins_x.cpp");
	EXPECT_EQ(e.src_line, 7);
}

TEST(Settings, SceneryQueriesLookAtTheirOwnGrid)
{
	stg_class s;
	EXPECT_EQ(s.platform, stg_platform_lin);
	EXPECT_FALSE(s.any_scenery_requested());
	// An installed tile must not make scenery look requested; the two queries read separate grids.
	s.installed_tiles[35][17] = 1;
	EXPECT_FALSE(s.any_scenery_requested());
	EXPECT_TRUE(s.any_scenery_originally());
}

} // namespace
