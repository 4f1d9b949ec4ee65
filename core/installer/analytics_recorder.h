#pragma once
// The process's usage-analytics recorder: one session at a time as a JSON document (who runs
// it, on what, with which options, what happened), handed to a subclass when it ends. The
// application's recorder decides what is sent; the upload itself is here. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/installer/http_req.h"

class gui_widget_controller;
namespace Json {
class Value;
}

class analytics_recorder
{
public:
	analytics_recorder();
	virtual ~analytics_recorder();

	// A hook for screen views; records nothing.
	virtual void viewed_screen(gui_widget_controller*) {}
	// Appends an event entry to the session document. An event logged while no session is open
	// lands in a document the next session start replaces.
	virtual void log_event(const std::string& text);
	// Called at the end of start_analytics_session with its flag.
	virtual void handle_analytics_startup(bool) {}
	// Called by end_analytics_session with the complete document.
	virtual void handle_analytics_shutdown(const std::string& /*session_uuid*/, Json::Value& /*session*/) {}
	// Whether the user agreed to send; a recorder that does not say declines.
	virtual bool user_allows_sending_analytics() const { return false; }

	// Appends an exception entry to the open session; does nothing without one.
	virtual void __log_exception(const std::string& key, const std::string& detail, const char* function,
		const char* file, int line, bool fatal);

	// Opens a new session; an open one is dropped unsent.
	void start_analytics_session(const std::string& product, const std::string& product_version, bool flag);
	// Closes the open session; nothing without one.
	void end_analytics_session();

	static uint64_t get_epoch_timestamp_secs();

	bool session_open() const { return m_session_open; }
	const std::string& session_uuid() const { return m_session_uuid; }
	const Json::Value& session() const { return *m_session; }

private:
	std::unique_ptr<Json::Value> m_session;
	std::string m_session_uuid;
	bool m_session_open = false;
};

// Made by main and deleted at shutdown; null before and in programs without analytics.
extern analytics_recorder* g_analytics;

// What the layers above know about the machine for a session: the graphics device's name and
// the monitors. The application installs a source; without one both stay empty.
struct analytics_display
{
	std::string name;
	int width = 0;
	int height = 0;
};
struct analytics_machine
{
	std::string gpu;
	std::vector<analytics_display> displays;
};
typedef void (*analytics_machine_fn)(analytics_machine& out);
// Returns the source it replaces.
analytics_machine_fn analytics_set_machine_source(analytics_machine_fn fn);

// The machine's stable number for the anonymous user id: the first 16 hex digits of the file
// (normally /etc/machine-id), 0 when it cannot be read.
uint64_t analytics_machine_id_from_file(const std::string& path);
// The number sessions use; tests replace the source (null restores the machine's own file).
typedef uint64_t (*analytics_machine_id_fn)();
analytics_machine_id_fn analytics_set_machine_id_source(analytics_machine_id_fn fn);
uint64_t analytics_machine_id();

// md5 of "<id> KeWo" as 32 lower-case hex digits.
std::string analytics_user_id(uint64_t machine_id);
// The "cmd_args" entries for the parsed command line (name to value): the names of options
// only, never values or bare arguments, which may carry paths with the user's name; the
// agreement page tells the user that no personally identifying information is collected.
std::vector<std::string> analytics_cmd_args(const std::vector<std::pair<std::string, std::string>>& options);
// SHA-256 hex of the session id XOR-ed bytewise with the repeated user id.
std::string analytics_verification(const std::string& session_uuid, const std::string& user_id);

// The lookup service's base address (the staging one with "--staging") followed by path.
std::string https_lookup(const char* path);
// The upload of a session document: the analytics address, the two header lines in order and
// the styled document as the body.
UTL_http_req analytics_upload_request(const Json::Value& session);
// Posts a copy of the document; started, not awaited. The outcome is not looked at.
void upload_analytics(const Json::Value& session);
