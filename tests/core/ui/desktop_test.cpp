#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/app_delegate.h"
#include "core/ui/gtk_pickers.h"
#include "core/ui/win_desktop.h"
#include "kit/frame_loop.h"
#include "kit/temp_dir.h"
#include "x11_clipboard_owner.h"
#include "x11_test_util.h"

namespace {

using skv_test::clipboard_owner;

void assign(const char* text, void* context) { *static_cast<std::string*>(context) = text; }

class X11Clipboard : public skv_test::x11_test
{
protected:
	void SetUp() override
	{
		skv_test::x11_test::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		m_old_timeout = g_clipboard_timeout_ms;
		g_clipboard_timeout_ms = 150;
	}
	void TearDown() override
	{
		g_clipboard_timeout_ms = m_old_timeout;
		skv_test::x11_test::TearDown();
	}

	// Takes the test's ping from the queue; false when it never arrives. A busy machine can
	// deliver it after the shortened timeout, so wait for it (a lost ping fails after 2 s).
	static bool ping_still_queued()
	{
		for (int i = 0; i < 200; ++i)
		{
			XSync(g_gfx_display, False);
			XEvent e;
			while (XCheckTypedEvent(g_gfx_display, ClientMessage, &e))
				if (e.xclient.message_type == atom("SKV_TEST_PING"))
					return true;
			poll(nullptr, 0, 10);
		}
		return false;
	}

	int m_old_timeout = 0;
};

TEST_F(X11Clipboard, OwnersTextArrivesAndOtherEventsStayQueued)
{
	const std::string text = "Flugplatz \xc3\xbc\xc3\xa4 42";
	clipboard_owner owner(clipboard_owner::answer_text, text);
	ASSERT_TRUE(owner.ok());
	std::string out;
	ASSERT_TRUE(WIN_clipboard_get_text(out));
	EXPECT_EQ(out, text);
	EXPECT_TRUE(ping_still_queued());

	std::string via_callback;
	ASSERT_TRUE(WIN_clipboard_get_text(assign, &via_callback));
	EXPECT_EQ(via_callback, text);
	ping_still_queued();
}

// Only one test owns the real clipboard: tests run side by side on one display.
std::string private_selection() { return "SKV_TEST_SELECTION_" + std::to_string(getpid()); }

TEST_F(X11Clipboard, UnansweredRequestsLeaveTheTextAlone)
{
	struct case_t
	{
		const char* name;
		int owner; // -1: nobody owns the selection
	};
	const case_t cases[] = {
		{"incremental transfer", clipboard_owner::answer_incr},
		{"silent owner", clipboard_owner::stay_silent},
		{"no owner", -1},
	};
	const std::string selection = private_selection();
	for (const case_t& c : cases)
	{
		std::unique_ptr<clipboard_owner> owner;
		if (c.owner >= 0)
		{
			owner = std::make_unique<clipboard_owner>(clipboard_owner::mode_t(c.owner), "", selection);
			ASSERT_TRUE(owner->ok());
		}
		std::string out = "unchanged";
		EXPECT_FALSE(get_atom_text(atom(selection.c_str()), assign, &out)) << c.name;
		EXPECT_EQ(out, "unchanged") << c.name;
		if (c.owner >= 0)
		{
			EXPECT_TRUE(ping_still_queued()) << c.name;
		}
	}

	// An answer that comes after the requester gave up is not taken for the next request's.
	std::string out;
	{
		clipboard_owner late(clipboard_owner::answer_late, "stale", selection);
		ASSERT_TRUE(late.ok());
		EXPECT_FALSE(get_atom_text(atom(selection.c_str()), assign, &out));
		for (int i = 0; i < 500 && !late.answered; ++i)
			poll(nullptr, 0, 10);
		ASSERT_TRUE(late.answered);
		XSync(g_gfx_display, False);
	}
	ping_still_queued();
	clipboard_owner owner(clipboard_owner::answer_text, "fresh", selection);
	ASSERT_TRUE(owner.ok());
	EXPECT_TRUE(get_atom_text(atom(selection.c_str()), assign, &out));
	EXPECT_EQ(out, "fresh");
}

std::string s_logged;

int recording_log(void* self, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	char line[64];
	const int n = std::vsnprintf(line, sizeof(line), format, args);
	va_end(args);
	s_logged = (self == static_cast<skyvane_app_delegate*>(self)->context ? "self " : "other ") + std::string(line);
	return n;
}

TEST(DesktopHost, ComputerNameAndLogFunction)
{
	char* name = ini_WIN_get_computer_name();
	ASSERT_NE(name, nullptr);
	char expected[65] = {};
	gethostname(expected, sizeof(expected) - 1);
	EXPECT_STREQ(name, expected);
	free(name);

	EXPECT_EQ(WIN_get_log_self(), static_cast<void*>(stderr));
	testing::internal::CaptureStderr();
	WIN_get_log_func()(WIN_get_log_self(), "%s %d\n", "log", 7);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "log 7\n");

	skyvane_app_delegate delegate{};
	delegate.context = &delegate;
	delegate.log_func = recording_log;
	WIN_set_app_deleate(&delegate);
	EXPECT_EQ(WIN_get_log_self(), &delegate);
	EXPECT_EQ(WIN_get_log_func()(WIN_get_log_self(), "x=%d", 3), 3);
	WIN_set_app_deleate(nullptr);
	EXPECT_EQ(s_logged, "self x=3");

	// The framework's own delegate writes into the log file as it is, without an entry prefix.
	skv_test::log_capture log;
	skyvane_app_delegate framework;
	EXPECT_EQ(framework.context, &framework);
	EXPECT_EQ(framework.log_func(framework.context, "%s=%d\n", "framework", 12), 13);
	EXPECT_NE(log.text().find("framework=12\n"), std::string::npos) << log.text();
	EXPECT_TRUE(framework.should_be_allowed_to_quit(framework.context));
}

// Answers the next file chooser GTK shows with the given response. A chooser may hold back an
// acceptance until it has looked at its folder (the save chooser does): it is answered again
// until it closes. By activation, the chooser first asks for the acceptance itself, as a double
// click or Return does, and the dialog then takes it without looking at the selection: an empty
// one included.
void answer_next_chooser(int response, bool by_activation = false)
{
	static int s_response;
	static bool s_by_activation;
	static bool s_answered;
	s_response = response;
	s_by_activation = by_activation;
	s_answered = false;
	g_timeout_add(20, [](gpointer) -> gboolean {
		GList* windows = gtk_window_list_toplevels();
		GtkWidget* chooser = nullptr;
		for (GList* w = windows; w; w = w->next)
			if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
				chooser = GTK_WIDGET(w->data);
		g_list_free(windows);
		if (!chooser)
			return s_answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
		if (s_by_activation)
		{
			GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(chooser));
			GList* children = gtk_container_get_children(GTK_CONTAINER(content));
			for (GList* c = children; c; c = c->next)
				if (GTK_IS_FILE_CHOOSER_WIDGET(c->data))
					g_signal_emit_by_name(c->data, "response-requested");
			g_list_free(children);
		}
		gtk_dialog_response(GTK_DIALOG(chooser), s_response);
		s_answered = true;
		return G_SOURCE_CONTINUE;
	}, nullptr);
}

class X11Pickers : public skv_test::x11_test
{
protected:
	void SetUp() override
	{
		skv_test::x11_test::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		// GTK must not reach a session bus, settings or recent files outside the test.
		static skv_test::temp_dir s_home;
		static const bool gtk_ok = [] {
			setenv("NO_AT_BRIDGE", "1", 1);
			setenv("GSETTINGS_BACKEND", "memory", 1);
			setenv("GIO_USE_VFS", "local", 1);
			for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
				setenv(v, s_home.path().c_str(), 1);
			return gtk_init_check(nullptr, nullptr);
		}();
		if (!gtk_ok)
			SKV_SKIP_WITHOUT("GTK could not start");
	}
};

TEST_F(X11Pickers, CancelChoosesNothing)
{
	skv_test::temp_dir dir;
	answer_next_chooser(GTK_RESPONSE_CANCEL);
	EXPECT_EQ(GTK_pick_folder("Folder", "label", "Choose", dir.path().c_str()), nullptr);

	std::vector<std::string> out;
	answer_next_chooser(GTK_RESPONSE_CANCEL);
	EXPECT_FALSE(WIN_get_multi_file_path_from_user("Files", "Open", "", dir.path().c_str(), out));
	answer_next_chooser(GTK_RESPONSE_DELETE_EVENT); // the window closed
	EXPECT_FALSE(WIN_get_file_path_internal(WIN_get_file_path_save, "Save", "Save", dir.path().c_str(), "", false, out));
	EXPECT_TRUE(out.empty());

	std::string path = dir.path();
	answer_next_chooser(GTK_RESPONSE_CANCEL);
	EXPECT_FALSE(WIN_get_folder_path_to_open_or_save_to("Folder", "Choose", "", path));
	EXPECT_EQ(path, dir.path());
}

TEST_F(X11Pickers, AnAcceptedOpenChoiceComesBackAndNoNameIsNoChoice)
{
	skv_test::temp_dir dir;
	dir.write("scenery.txt", "x");
	std::string path = dir / "scenery.txt";
	answer_next_chooser(GTK_RESPONSE_ACCEPT);
	EXPECT_TRUE(WIN_get_file_path_to_open("Open", "Open", "", path));
	EXPECT_EQ(path, dir / "scenery.txt");

	// Accepted in a folder with nothing in it: the chooser gives no name, and the path stays.
	ASSERT_EQ(mkdir((dir / "empty").c_str(), 0755), 0);
	path = dir / "empty";
	answer_next_chooser(GTK_RESPONSE_ACCEPT, true);
	EXPECT_FALSE(WIN_get_file_path_to_open("Open", "Open", "", path));
	EXPECT_EQ(path, dir / "empty");
}

// Only the folder picker reports a start path it could not preselect.
TEST_F(X11Pickers, OnlyTheFolderPickerReportsTheStartPath)
{
	skv_test::temp_dir dir;
	const std::string missing = dir / "gone/report.txt";
	std::vector<std::string> out;
	testing::internal::CaptureStdout();
	answer_next_chooser(GTK_RESPONSE_CANCEL);
	WIN_get_file_path_internal(WIN_get_file_path_save, "Save", "Save", missing.c_str(), "", false, out);
	answer_next_chooser(GTK_RESPONSE_CANCEL);
	WIN_get_file_path_internal(WIN_get_file_path_open, "Open", "Open", missing.c_str(), "", false, out);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

	testing::internal::CaptureStdout();
	answer_next_chooser(GTK_RESPONSE_CANCEL);
	EXPECT_EQ(GTK_pick_folder("Folder", "label", "Choose", nullptr), nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Problem setting default path.\n");
}

TEST_F(X11Pickers, AcceptedFolderComesBackInUtf8AndNumbersUseAPointAgain)
{
	skv_test::temp_dir dir;
	const std::string folder = dir / "Flugh\xc3\xa4" "fen";
	ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
	// A locale with a decimal comma, as GTK may leave behind.
	setlocale(LC_ALL, "de_DE.UTF-8");

	answer_next_chooser(GTK_RESPONSE_ACCEPT);
	// The platform-neutral name, as the destination screens call it: GTK's folder chooser.
	char* chosen = WIN_pick_folder("Folder", "Where to install", "Choose", folder.c_str());
	ASSERT_NE(chosen, nullptr);
	EXPECT_EQ(std::string(chosen), folder);
	free(chosen);

	char number[16];
	std::snprintf(number, sizeof(number), "%.1f", 1.5);
	EXPECT_STREQ(number, "1.5");
	EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");

	std::string path = folder;
	answer_next_chooser(GTK_RESPONSE_ACCEPT);
	EXPECT_TRUE(WIN_get_folder_path_to_open_or_save_to("Folder", "Choose", "", path));
	EXPECT_EQ(path, folder);
}

// Saving to a file that does not exist yet: its folder is opened and its name filled in, and
// accepting gives that path back.
TEST_F(X11Pickers, AcceptedSaveAndFolderChoicesComeBack)
{
	skv_test::temp_dir dir;
	std::string path = dir / "report.txt";
	answer_next_chooser(GTK_RESPONSE_ACCEPT);
	EXPECT_TRUE(WIN_get_file_path_to_save_to("Save", "Save", "", path));
	EXPECT_EQ(path, dir / "report.txt");

	std::vector<std::string> chosen;
	answer_next_chooser(GTK_RESPONSE_ACCEPT);
	EXPECT_TRUE(WIN_get_file_path_internal(WIN_get_file_path_folder, "Folders", "Choose", dir.path().c_str(), "", true,
		chosen));
	EXPECT_EQ(chosen, std::vector<std::string>{dir.path()});
}

} // namespace
