#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Installer-f/ui_screen_loading.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/files/ymap.h"
#include "app/Installer-f/loading_screen.h"
#include "core/ui/plot_init_lights.h"
#include "core/ui/server_messages.h"
#include "core/ui/wins.h"
#include "kit/alerts.h"
#include "kit/command_line.h"
#include "kit/temp_dir.h"

namespace {

class LoadingScreenShowInit : public ::testing::Test
{
protected:
	void SetUp() override
	{
		skv_test::set_command_line({});
		plot_init_lights = true;
		MACIBM_reset_loading_progress_bar();
		s_advertising_message = advertising_message();
		gui_widget_controller::set_root_controller(&previous_root, 0);
		wins.state = wins_state_normal;
	}
	void TearDown() override
	{
		s_advertising_message = advertising_message();
		gui_widget_controller::set_root_controller(nullptr, 0);
		skv_test::set_command_line({});
	}

	float shown_after(float* progress)
	{
		MACIBM_show_init("Loading", progress);
		return MACIBM_get_loading_screen()->progress();
	}

	gui_widget_controller previous_root;
};

TEST_F(LoadingScreenShowInit, AutomaticProgressClimbsToNineTenths)
{
	std::vector<float> shown;
	for (int i = 0; i < 20; ++i)
		shown.push_back(shown_after(nullptr));
	EXPECT_FLOAT_EQ(shown[0], 0.02f);
	EXPECT_FLOAT_EQ(shown[1], 1.0f / 18.0f);
	EXPECT_FLOAT_EQ(shown[16], 16.0f / 18.0f);
	EXPECT_FLOAT_EQ(shown[17], 0.9f);
	EXPECT_FLOAT_EQ(shown[19], 0.9f);
	EXPECT_EQ(MACIBM_get_loading_screen()->text(), "Loading");
	// Each frame puts the application back as it was.
	EXPECT_EQ(gui_widget_controller::get_root_controller(), &previous_root);
	EXPECT_EQ(wins.state, wins_state_normal);
}

TEST_F(LoadingScreenShowInit, ExplicitProgressIsLimited)
{
	const struct
	{
		float asked, shown;
	} cases[] = {{1.5f, 1.0f}, {0.0f, 0.02f}, {0.5f, 0.5f}};
	for (auto c : cases)
		EXPECT_FLOAT_EQ(shown_after(&c.asked), c.shown) << c.asked;
}

TEST_F(LoadingScreenShowInit, OnlyRunsWithoutLoadingLinesShowNothing)
{
	float half = 0.5f;
	shown_after(&half);
	float other = 0.75f;
	plot_init_lights = false;
	EXPECT_FLOAT_EQ(shown_after(&other), 0.5f);
	// The skipped call did not advance the automatic progress.
	plot_init_lights = true;
	EXPECT_FLOAT_EQ(shown_after(nullptr), 0.02f);
	// A scripted run draws its loading frames too.
	skv_test::set_command_line({"--qa_script"});
	EXPECT_FLOAT_EQ(shown_after(&other), 0.75f);
	EXPECT_FLOAT_EQ(shown_after(nullptr), 1.0f / 18.0f);
}

TEST_F(LoadingScreenShowInit, FrameSetsTheModalFlagAndKeepsTheStateWord)
{
	wins.set_modal(0);
	wins.state = wins_state_no_key_commands;
	MACIBM_show_init("Loading", nullptr);
	EXPECT_EQ(wins.modal, 991);
	EXPECT_EQ(wins.state, wins_state_no_key_commands);
	EXPECT_EQ(gui_widget_controller::get_root_controller(), &previous_root);

	// Kept across frames: only the outermost push and pop change the root; a pop too many does nothing.
	MACIBM_push_v11_init_lights_screen();
	MACIBM_push_v11_init_lights_screen();
	EXPECT_EQ(gui_widget_controller::get_root_controller(), MACIBM_get_loading_screen());
	MACIBM_show_init("Loading", nullptr);
	MACIBM_pop_v11_init_lights_screen();
	EXPECT_EQ(gui_widget_controller::get_root_controller(), MACIBM_get_loading_screen());
	MACIBM_pop_v11_init_lights_screen();
	EXPECT_EQ(gui_widget_controller::get_root_controller(), &previous_root);
	EXPECT_EQ(wins.state, wins_state_no_key_commands);
	MACIBM_pop_v11_init_lights_screen();
	EXPECT_EQ(gui_widget_controller::get_root_controller(), &previous_root);
}

TEST_F(LoadingScreenShowInit, PopupMessageIsOneAlertAndBannerShowsEveryFrame)
{
	skv_test::recorded_alerts alerts;
	s_advertising_message = advertising_message({"Line one", "Line two"}, advertising_popup);
	MACIBM_show_init("Loading", nullptr);
	MACIBM_show_init("Loading", nullptr);
	ASSERT_EQ(alerts.seen.size(), 1u);
	EXPECT_EQ(alerts.seen[0].mode, 3);
	const std::vector<std::string> texts(alerts.seen[0].text, alerts.seen[0].text + 4);
	EXPECT_EQ(texts, (std::vector<std::string>{"Line one", "Line two", "", ""}));

	s_advertising_message = advertising_message({"Banner"}, advertising_banner);
	const int before = MACIBM_get_loading_screen()->banner_updates();
	MACIBM_show_init("Loading", nullptr);
	MACIBM_show_init("Loading", nullptr);
	EXPECT_EQ(MACIBM_get_loading_screen()->banner_updates(), before + 2);
	EXPECT_EQ(MACIBM_get_loading_screen()->banner(), std::vector<std::string>{"Banner"});
	EXPECT_EQ(alerts.seen.size(), 1u);
}

// Below 0.3 one tip is chosen and kept from frame to frame; from 0.3 on the invitation line shows
// and the choice is forgotten. Shorter lists give their missing strings as empty.
TEST_F(LoadingScreenShowInit, TipsBeforeThreeTenthsThenTheInvitation)
{
	struct lists_back
	{
		~lists_back()
		{
			for (auto* l : {&tip_message_1, &tip_message_2, &tip_message_3, &tip_message_4})
				l->clear();
			msgIdx = -1;
		}
	} restore;
	tip_message_1 = {"a1", "b1", "c1"};
	tip_message_2 = {"a2", "b2", "c2"};
	tip_message_3 = {"a3", "b3"};
	tip_message_4 = {"a4"};
	float early = 0.1f, late = 0.3f;
	MACIBM_show_init("Loading", &early);
	ASSERT_GE(msgIdx, 0);
	ASSERT_LT(msgIdx, 3);
	const int chosen = msgIdx;
	const std::string letter(1, char('a' + chosen));
	const ui_screen_loading* screen = MACIBM_get_loading_screen();
	EXPECT_EQ(screen->tip(0), letter + "1");
	EXPECT_EQ(screen->tip(1), letter + "2");
	EXPECT_EQ(screen->tip(2), chosen < 2 ? letter + "3" : "");
	EXPECT_EQ(screen->tip(3), chosen < 1 ? letter + "4" : "");
	for (int i = 0; i < 5; ++i)
		MACIBM_show_init("Loading", &early);
	EXPECT_EQ(msgIdx, chosen) << "kept while below 0.3";

	MACIBM_show_init("Loading", &late);
	EXPECT_EQ(msgIdx, -1);
	EXPECT_EQ(screen->tip(0), "Follow Skyvane for news and updates.");
	EXPECT_EQ(screen->tip(1), "");
	EXPECT_EQ(screen->tip(3), "");

	// One tip is always the first.
	for (auto* l : {&tip_message_1, &tip_message_2, &tip_message_3, &tip_message_4})
		l->resize(1);
	MACIBM_show_init("Loading", &early);
	EXPECT_EQ(msgIdx, 0);
	EXPECT_EQ(screen->tip(0), "a1");
}

// The file views borrow the text: keep it alive.
const std::string k_messages =
	"I\n1050 Version\nMESSAGES\n\n"
	"VERSION_LOW 100\nVERSION_HIGH 200\nwelcome: POPUP\nMESSAGE: First line\nMESSAGE  Second line\n\n"
	"VERSION_LOW: 200\nVERSION_HIGH: 300\nnews BANNER\nMESSAGE: Third line\nother line\n";

TEST(ServerMessages, MessageBlockForTheVersion)
{
	const struct
	{
		int version;
		int kind;
		std::vector<std::string> lines;
	} cases[] = {
		{99, advertising_none, {}},
		{100, advertising_popup, {"First line", "Second line"}},
		{199, advertising_popup, {"First line", "Second line"}},
		{200, advertising_banner, {"Third line"}},  // VERSION_HIGH is not part of its block
		{300, advertising_none, {}},
	};
	for (const auto& c : cases)
	{
		const advertising_message m = read_advertising_message(ymap_class::from_memory(k_messages), c.version);
		EXPECT_EQ(m.m_kind, c.kind) << c.version;
		EXPECT_EQ(m.m_lines, c.lines) << c.version;
	}
	const std::string wrong_type = "I\n1050 Version\nFEATURES\nVERSION_LOW 0\n";
	const advertising_message bad = read_advertising_message(ymap_class::from_memory(wrong_type), 1);
	EXPECT_EQ(bad.m_kind, advertising_none);
	EXPECT_EQ(read_advertising_message_from_file("/nonexistent/messages.txt").m_kind, advertising_none);
}

TEST(ServerMessages, FeaturesOfThisPlatform)
{
	const std::string text =
		"I\n1110 Version\nFEATURES\n"
		"VERSION_LOW: 1\nVERSION_HIGH: 10\n"
		"FEATURE: plain 1.5\nFEATURE: ours 2 LIN\nFEATURE: theirs 3 APL\nFEATURE: close 4 LINUX\n"
		"# a comment\n"
		"VERSION_LOW: 10\nVERSION_HIGH: 20\nFEATURE: later 5\n";
	const feature_list first = parse_features_file(ymap_class::from_memory(text), 5);
	EXPECT_EQ(first, (feature_list{{"plain", 1.5f}, {"ours", 2.0f}}));
	EXPECT_EQ(parse_features_file(ymap_class::from_memory(text), 10), (feature_list{{"later", 5.0f}}));
	EXPECT_TRUE(parse_features_file(ymap_class::from_memory(text), 20).empty());
	const std::string wrong_version = "I\n1050 Version\nFEATURES\n";
	EXPECT_TRUE(parse_features_file(ymap_class::from_memory(wrong_version), 5).empty());

	// Without a version, the program's own build number picks the block; a path reads the file.
	const std::string every_build =
		"I\n1110 Version\nFEATURES\nVERSION_LOW: 0\nVERSION_HIGH: 2147483647\nFEATURE: always 7\n";
	EXPECT_EQ(parse_features_file(ymap_class::from_memory(every_build)), (feature_list{{"always", 7.0f}}));
	skv_test::temp_dir dir;
	dir.write("features.txt", every_build);
	EXPECT_EQ(parse_features_file(dir / "features.txt"), (feature_list{{"always", 7.0f}}));
	EXPECT_TRUE(parse_features_file("/nonexistent/features.txt").empty());
}

TEST(ServerMessages, VersionSearchEndsAtTheLargestInteger)
{
	const std::string text = "  VERSION_LOWER 5\nVERSION_LOW\t7 trailing\nnext\n";
	ymap_class f = ymap_class::from_memory(text);
	EXPECT_EQ(read_until_server_version(f, "VERSION_LOW"), 7);
	EXPECT_EQ(std::string((const char*)f.cursor, 4), "next");
	EXPECT_EQ(read_until_server_version(f, "VERSION_LOW"), 2147483647);
	const std::string white = "  \n\t ";
	ymap_class blank = ymap_class::from_memory(white);
	EXPECT_EQ(read_until_server_version(blank, "VERSION_LOW"), 2147483647);
}

}  // namespace
