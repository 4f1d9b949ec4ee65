/*
 * Builds a session of usage data as one JSON document and turns such a document into an upload.
 * Starting a session resets the document and fills in ids, options and machine facts; the log
 * methods append to it; ending stamps it, hands it to the shutdown hook and empties it. Ending
 * sends nothing by itself: the hook has to call upload_analytics.
 */
#include "core/installer/analytics_recorder.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <utility>

#include <json/json.h>

#include "core/files/UTL_lang.h"
#include "core/installer/UTL_uuid.h"
#include "core/installer/http_download.h"
#include "core/installer/ins_paths.h"
#include "core/thread/UTL_async_func.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/types/md5.h"
#include "core/types/sha256.h"
#include "core/types/sysinfo.h"

analytics_recorder* g_analytics = nullptr;

namespace {

analytics_machine_fn s_machine_source = nullptr;
analytics_machine_id_fn s_machine_id_source = nullptr;

uint64_t machine_id_from_system() { return analytics_machine_id_from_file("/etc/machine-id"); }

} // namespace

// ---- facts ----

analytics_machine_fn analytics_set_machine_source(analytics_machine_fn fn) { return std::exchange(s_machine_source, fn); }

analytics_machine_id_fn analytics_set_machine_id_source(analytics_machine_id_fn fn)
{
	return std::exchange(s_machine_id_source, fn);
}

uint64_t analytics_machine_id() { return s_machine_id_source ? s_machine_id_source() : machine_id_from_system(); }

uint64_t analytics_machine_id_from_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	char text[16];
	// A file with fewer than 16 characters fails the read and counts as having no id; anything
	// past the sixteenth character is ignored.
	if (!in.read(text, sizeof text))
		return 0;
	uint64_t v = 0;
	for (char c : text)
	{
		const int d = hex_digit_value(c);
		if (d < 0)
			return 0;
		// The first digit ends up most significant: "1f" gives 1, then 1 * 16 + 15 = 31. Sixteen
		// digits fill the 64 bits exactly.
		v = v << 4 | (uint64_t)d;
	}
	return v;
}

// The number is printed as signed, so with a 64-bit long an id starting with hex digit 8 or above
// is hashed with a minus sign. Changing this text would give known machines new user ids.
std::string analytics_user_id(uint64_t machine_id) { return md5_it(stl_printf("%ld KeWo", (long)machine_id)); }

// Option names only: the values are the user's own paths and addresses ("-path" names a folder in
// the user's home, and so the user), which usage statistics have no need to carry off the machine.
std::vector<std::string> analytics_cmd_args(const std::vector<std::pair<std::string, std::string>>& options)
{
	std::vector<std::string> out;
	for (const auto& o : options)
		if (!o.first.empty() && o.first[0] == '-')
			out.push_back(o.first);
	return out;
}

std::string analytics_verification(const std::string& session_uuid, const std::string& user_id)
{
	// The user id repeats under the session id: with 32 and 36 characters, positions 32 to 35 meet
	// user characters 0 to 3. XOR can yield zero bytes, so the length must come from the string.
	// An empty user id leaves the session id as it is and avoids a modulo by zero.
	std::string mixed(session_uuid.size(), '\0');
	for (size_t i = 0; i < session_uuid.size(); ++i)
		mixed[i] = user_id.empty() ? session_uuid[i] : (char)(session_uuid[i] ^ user_id[i % user_id.size()]);
	return sha256(mixed);
}

// ---- the session ----

analytics_recorder::analytics_recorder() : m_session(std::make_unique<Json::Value>(Json::objectValue)) {}

analytics_recorder::~analytics_recorder() = default;

uint64_t analytics_recorder::get_epoch_timestamp_secs()
{
	using namespace std::chrono;
	return (uint64_t)duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void analytics_recorder::log_event(const std::string& text)
{
	// The append below turns a missing member into an array, so a session without events has no
	// "events" key at all.
	Json::Value e(Json::objectValue);
	e["timestamp"] = Json::UInt64(get_epoch_timestamp_secs());
	e["event_string"] = text;
	(*m_session)["events"].append(e);
}

void analytics_recorder::__log_exception(const std::string& key, const std::string& detail, const char* function,
	const char* file, int line, bool fatal)
{
	if (!m_session_open)
		return;
	Json::Value e(Json::objectValue);
	e["timestamp"] = Json::UInt64(get_epoch_timestamp_secs());
	e["key"] = key;
	e["metadata"] = detail;
	e["func"] = function ? function : "";
	e["file"] = file ? file : "";
	e["line"] = line;
	e["is_fatal"] = fatal;
	(*m_session)["exceptions"].append(e);
}

void analytics_recorder::start_analytics_session(const std::string& product, const std::string& product_version,
	bool flag)
{
	*m_session = Json::Value(Json::objectValue);
	// Cleared before the new id is drawn, so that a failed draw cannot leave this session with the
	// previous one's id.
	m_session_uuid.clear();
	m_session_open = true;

	(*m_session)["user_id"] = analytics_user_id(analytics_machine_id());
	(*m_session)["start_timestamp"] = Json::UInt64(get_epoch_timestamp_secs());
	(*m_session)["product"] = product;
	(*m_session)["product_version"] = product_version;
	if (err_expected<std::string> id = UTL_generate_uuid())
		m_session_uuid = std::move(*id);
	else
		skyvane_log_write(LOG_ERROR, "INS", "No analytics session id: %s", error_str(id.error()).c_str());
	(*m_session)["session_uuid"] = m_session_uuid;

	std::map<std::string, std::string> parsed;
	cmdline.get_options(parsed);
	const std::vector<std::string> args =
		analytics_cmd_args(std::vector<std::pair<std::string, std::string>>(parsed.begin(), parsed.end()));
	for (const std::string& a : args)
		(*m_session)["cmd_args"].append(a);

	(*m_session)["cpu"] = system_info->machine_desc;
	analytics_machine machine;
	if (s_machine_source)
		s_machine_source(machine);
	(*m_session)["gpu"] = machine.gpu;
	(*m_session)["ram_class"] = system_info->ram_class;
	(*m_session)["os"] = system_info->platform;
	const language lang =
		system_info->language >= 0 ? (language)system_info->language : UTL_translate_get_currently_loaded_language();
	(*m_session)["language"] = UTL_get_iso_639_language_code(lang);
	// Made as an array up front, so no monitors gives an empty list; "cmd_args" in contrast is
	// missing when there are no options.
	Json::Value displays(Json::arrayValue);
	for (const analytics_display& d : machine.displays)
	{
		Json::Value v(Json::objectValue);
		v["name"] = d.name;
		v["width"] = d.width;
		v["height"] = d.height;
		displays.append(v);
	}
	(*m_session)["display_devices"] = displays;

	handle_analytics_startup(flag);
}

void analytics_recorder::end_analytics_session()
{
	if (!m_session_open)
		return;
	(*m_session)["end_timestamp"] = Json::UInt64(get_epoch_timestamp_secs());
	// The hook gets the live document, which is emptied right after, so it must copy or serialise
	// what it wants to keep. The session still counts as open here.
	handle_analytics_shutdown(m_session_uuid, *m_session);
	*m_session = Json::Value(Json::objectValue);
	m_session_uuid.clear();
	m_session_open = false;
}

// ---- the upload ----

std::string https_lookup(const char* path) { return http_lookup(path); }

UTL_http_req analytics_upload_request(const Json::Value& session)
{
	UTL_http_req req;
	req.url = https_lookup("/_lookup_12_/analytics.html");
	const std::string check =
		analytics_verification(session.get("session_uuid", "").asString(), session.get("user_id", "").asString());
	req.headers = {"Content-Type: application/json", "skyvane: " + check};
	// The styled form: keys sorted, three-space indentation.
	Json::StreamWriterBuilder styled;
	styled["indentation"] = "   ";
	req.post_body = Json::writeString(styled, session) + "\n";
	req.log_http_errors = false;
	// The coroutine only frees its copy: it may end on the download thread, also at shutdown
	// when the run loop no longer runs.
	req.completion_context = http_ctx_inline;
	return req;
}

namespace {

// Taking the request by value puts it in the coroutine's own frame, where it outlives the caller's
// statement; a reference could dangle once the coroutine is suspended.
UTL_detached_task upload_task(UTL_http_req req)
{
	UTL_http_result r = co_await co_http_download(std::move(req));
	(void)r;
}

} // namespace

// The body is written out before this returns, so the caller may change or empty the document
// right away, as end_analytics_session does.
void upload_analytics(const Json::Value& session) { upload_task(analytics_upload_request(session)); }
