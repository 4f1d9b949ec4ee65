/*
 * Runs GTK's file chooser as a blocking dialog and hands the chosen paths back as strings.
 * GTK_pick_folder and WIN_get_file_path_internal both go through make_dialog, preselect,
 * gtk_dialog_run and close_dialog; the last must stay last, because the choice is read from the
 * chooser before it is destroyed. The other pickers are thin wrappers over these two. What is kept
 * between calls is the replaceable handler of WIN_pick_folder.
 */
#include "core/ui/gtk_pickers.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// There is no parent window. Closing the dialog by its frame gives neither of the two responses,
// so callers test for accept and treat everything else as a cancel.
GtkWidget* make_dialog(const char* title, GtkFileChooserAction action, const char* accept_text)
{
	// "gtk-cancel" first, then the accept button, as the desktop's dialogs order them.
	return gtk_file_chooser_dialog_new(title, nullptr, action, "gtk-cancel", GTK_RESPONSE_CANCEL, accept_text,
		GTK_RESPONSE_ACCEPT, nullptr);
}

bool is_folder(const char* path)
{
	// stat follows symbolic links, so a link to a folder counts as one; a path that does not exist
	// makes stat fail and gives false.
	struct stat st;
	return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Has three cases: an existing folder is opened, a save path is split, and any other path is
// selected as a file. Saving to a new /maps/new.txt opens /maps with new.txt in the name field.
// The path must not be null.
bool preselect(GtkFileChooser* chooser, const char* path, bool saving)
{
	if (is_folder(path))
		return gtk_file_chooser_set_current_folder(chooser, path);
	if (saving)
	{
		// A file that does not exist yet: its folder, and its name in the name field.
		gchar* folder = g_path_get_dirname(path);
		gchar* name = g_path_get_basename(path);
		const bool ok = gtk_file_chooser_set_current_folder(chooser, folder);
		gtk_file_chooser_set_current_name(chooser, name);
		g_free(folder);
		g_free(name);
		return ok;
	}
	return gtk_file_chooser_set_filename(chooser, path);
}

// Lets GTK finish with the dialog's windows, destroys it and puts the locale back: numbers are
// written and read with a point elsewhere.
void close_dialog(GtkWidget* dialog)
{
	while (gtk_events_pending())
		gtk_main_iteration();
	gtk_widget_destroy(dialog);
	// Destroying leaves more events behind; without this second round the window could linger on
	// screen, since GTK's loop need not run again.
	while (gtk_events_pending())
		gtk_main_iteration();
	std::setlocale(LC_ALL, "C");
}

} // namespace

// Null stands alike for a cancel, a missing filename and a name that cannot be converted to UTF-8.
// A null or refused start path only prints a line; the dialog still runs.
char* GTK_pick_folder(const char* title, const char* label_text, const char* accept_text, const char* start_path)
{
	GtkWidget* dialog = make_dialog(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, accept_text);
	if (!dialog)
	{
		std::puts("File chooser dialog creation unsuccessfull.");
		return nullptr;
	}
	GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
	if (!start_path || !preselect(chooser, start_path, false))
		std::puts("Problem setting default path.");
	if (GtkWidget* label = gtk_label_new(label_text ? label_text : ""))
		gtk_file_chooser_set_extra_widget(chooser, label);
	else
	{
		std::fputs("Problem creating new label.", stdout);
		std::fflush(stdout);
	}

	char* result = nullptr;
	if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
	{
		if (gchar* name = gtk_file_chooser_get_filename(chooser))
		{
			if (gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr))
			{
				// Copied with strdup because the caller releases the result with free, while
				// GLib's own string goes back through g_free.
				result = strdup(utf8);
				g_free(utf8);
			}
			g_free(name);
		}
	}
	close_dialog(dialog);
	return result;
}

static WIN_pick_folder_handler& pick_folder_handler()
{
	// Built on first use, so a handler can be set even from a static initialiser.
	static WIN_pick_folder_handler h;
	return h;
}

char* WIN_pick_folder(const char* title, const char* label_text, const char* accept_text, const char* start_path)
{
	if (pick_folder_handler())
		return pick_folder_handler()(title, label_text, accept_text, start_path);
	return GTK_pick_folder(title, label_text, accept_text, start_path);
}

WIN_pick_folder_handler WIN_set_pick_folder_handler(WIN_pick_folder_handler handler)
{
	WIN_pick_folder_handler old = std::move(pick_folder_handler());
	pick_folder_handler() = std::move(handler);
	return old;
}

bool WIN_get_file_path_internal(WIN_get_file_path_t kind, const char* title, const char* accept_text,
	const char* start_path, const char*, bool multiple, std::vector<std::string>& out)
{
	const GtkFileChooserAction action = kind == WIN_get_file_path_save ? GTK_FILE_CHOOSER_ACTION_SAVE
		: kind == WIN_get_file_path_folder							 ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
																	 : GTK_FILE_CHOOSER_ACTION_OPEN;
	GtkWidget* dialog = make_dialog(title, action, accept_text);
	if (!dialog)
	{
		std::puts("File chooser dialog creation unsuccessfull.");
		return false;
	}
	GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
	// No line when this fails: the dialog then opens where GTK starts, and the user picks anyway.
	if (start_path && *start_path)
		preselect(chooser, start_path, kind == WIN_get_file_path_save);
	if (kind == WIN_get_file_path_save)
	{
		gtk_file_chooser_set_create_folders(chooser, TRUE);
		gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
	}
	if (multiple)
		gtk_file_chooser_set_select_multiple(chooser, TRUE);

	bool chosen = false;
	if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
	{
		if (multiple)
		{
			GSList* names = gtk_file_chooser_get_filenames(chooser);
			for (GSList* n = names; n; n = n->next)
			{
				out.emplace_back(static_cast<const char*>(n->data));
				chosen = true;
			}
			g_slist_free_full(names, g_free);
		}
		else if (gchar* name = gtk_file_chooser_get_filename(chooser))
		{
			// An empty name is still appended although the answer is then false; the single-path
			// wrapper rejects it by its own test.
			out.emplace_back(name);
			chosen = *name != 0;
			g_free(name);
		}
	}
	close_dialog(dialog);
	return chosen;
}

// The path is read as the start and written only on success, so a cancel leaves the caller's value
// as it was.
bool WIN_get_file_path_internal_single(WIN_get_file_path_t kind, const char* title, const char* accept_text,
	const char* file_type, std::string& path)
{
	std::vector<std::string> chosen;
	WIN_get_file_path_internal(kind, title, accept_text, path.c_str(), file_type, false, chosen);
	if (chosen.size() != 1 || chosen[0].empty())
		return false;
	path = chosen[0];
	return true;
}

bool WIN_get_file_path_to_open(const char* title, const char* accept_text, const char* file_type, std::string& path)
{
	return WIN_get_file_path_internal_single(WIN_get_file_path_open, title, accept_text, file_type, path);
}

bool WIN_get_file_path_to_save_to(const char* title, const char* accept_text, const char* file_type, std::string& path)
{
	return WIN_get_file_path_internal_single(WIN_get_file_path_save, title, accept_text, file_type, path);
}

// Goes to GTK_pick_folder directly, so a handler set for WIN_pick_folder has no effect here.
bool WIN_get_folder_path_to_open_or_save_to(const char* title, const char* accept_text, const char*, std::string& path)
{
	char* folder = GTK_pick_folder(title, "", accept_text, path.c_str());
	if (!folder)
		return false;
	path = folder;
	free(folder);
	return true;
}

bool WIN_get_multi_file_path_from_user(const char* title, const char* accept_text, const char* file_type,
	const char* start_path, std::vector<std::string>& out)
{
	return WIN_get_file_path_internal(WIN_get_file_path_open, title, accept_text, start_path, file_type, true, out);
}
