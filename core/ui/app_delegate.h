#pragma once
// The application delegate: the framework's reactions to media and input-device changes, its
// log function and the quit question, registered once at start-up.
struct skyvane_app_delegate
{
	// Filled with the framework's callbacks and the record's own address as context.
	skyvane_app_delegate();

	void* context; // the record's own address, passed back to every callback
	void (*got_new_dvd)(void* context);
	void (*got_new_joy)(void* context);
	int (*log_func)(void* context, const char* format, ...);
	bool (*should_be_allowed_to_quit)(void* context);
};

// Registers the delegate (the record must outlive the program's use of it).
void WIN_set_app_deleate(skyvane_app_delegate* delegate);
// The registered delegate, or null.
skyvane_app_delegate* WIN_get_app_deleate();
