// The JavaScript bridge of the web view: what pages may call, the script that gives them
// window.skyvane, and the dispatch of what they post back.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>
#include <utility>

#include "core/browser/yq_browser_native.h"

#include <json/json.h>
#include "core/algo/json_utils.h"
#include "core/types/log.h"
#include "core/types/program_info.h"
#include "core/web/yq_url_origin.h"

namespace {

// Text of a JSON scalar, as jsoncpp reads one as text (null is ""); false for arrays and objects,
// which have none.
bool scalar_text(const Json::Value& v, std::string& out)
{
	if (v.isNull())
	{
		out.clear();
		return true;
	}
	if (v.isString() || v.isBool() || v.isNumeric())
	{
		out = v.asString();
		return true;
	}
	return false;
}

// The fallback stands in for an absent member or an array or object. A null member is present and
// reads as "", so {"level": null} gives an empty level rather than INFO.
std::string member_text(const Json::Value& message, const char* name, const std::string& fallback)
{
	std::string s;
	if (message.isObject() && message.isMember(name) && scalar_text(message[name], s))
		return s;
	return fallback;
}

// Unlike scalar_text this never fails: true is "1", 1.5 is "1.500000", and null, arrays and
// objects are "", so their names still reach the handler.
std::string event_param_text(const Json::Value& v)
{
	if (v.isString())
		return v.asString();
	if (v.isBool())
		return v.asBool() ? "1" : "0";
	// jsoncpp counts a double without a fraction as an integer if it fits: 3.0 gives "3", while
	// 4294967296 is past both ranges and comes out below as "4294967296.000000".
	if (v.isInt())
		return std::to_string(v.asInt());
	if (v.isUInt())
		return std::to_string(v.asUInt());
	if (v.isNumeric())
	{
		char buf[512];
		std::snprintf(buf, sizeof(buf), "%f", v.asDouble());
		return buf;
	}
	return "";
}

} // namespace

std::string yq_escape_page_log(const std::string& text, size_t max) { return skyvane_log_escape(text, max); }

// The filter decides where generate_rpc_javascript writes a wrapper; handle_rpc_call finds the
// handler by name alone. Registering a name again replaces its handler.
void yq_browser_bridge::register_rpc(const std::string& name, yq_rpc_handler handler, const std::string& url_filter)
{
	m_rpc_registry[name] = std::move(handler);
	if (!url_filter.empty())
		m_url_rpc_names[url_filter].push_back(name);
	else
		m_global_rpc_names.push_back(name);
}

void yq_browser_bridge::clear_rpcs()
{
	m_rpc_registry.clear();
	m_global_rpc_names.clear();
	m_url_rpc_names.clear();
}

std::string yq_browser_bridge::generate_base_rpc_javascript()
{
	std::string js;
	js += "(function() {\n";
	// A second run in the same page stops here; going on would replace rpcCallbacks and lose the
	// calls still waiting.
	js += "    if (window.skyvane && window.skyvane.rpc) return;\n";
	js += "    window.skyvane = window.skyvane || {};\n";
	js += "    window.skyvane.version = '";
	js += UTL_program_info::short_version;
	js += "';\n";
	js += "    window.rpcCallbacks = {};\n";
	js += "    window.rpcIdCounter = 0;\n";
	js += "    function sendMessage(message) {\n";
	js += "        try {\n";
	js += "            window.webkit.messageHandlers.skyvane.postMessage(JSON.stringify(message));\n";
	js += "        } catch (e) {\n";
	js += "            console.error('Failed to send message:', e);\n";
	js += "        }\n";
	js += "    }\n";
	js += "    window.skyvane.rpc = function(method, params) {\n";
	js += "        return new Promise(function(resolve, reject) {\n";
	// The counter keeps ids apart within a page but starts over in the next one; the time tells a
	// late answer to the old page from the new page's.
	js += "            var id = 'rpc_' + (++window.rpcIdCounter) + '_' + Date.now();\n";
	js += "            window.rpcCallbacks[id] = {resolve: resolve, reject: reject};\n";
	js += "            try {\n";
	js += "                window.webkit.messageHandlers.skyvane.postMessage(JSON.stringify(\n";
	js += "                    {type: 'rpc', id: id, method: method, params: params || {}}));\n";
	js += "            } catch (e) {\n";
	js += "                delete window.rpcCallbacks[id];\n";
	js += "                reject(new Error('Failed to send RPC message: ' + e.message));\n";
	js += "            }\n";
	js += "        });\n";
	js += "    };\n";
	// The first column names the page function, the second is the level handle_builtin_logging
	// compares with: LOG_W sends WARNING. Change both places together.
	const char* levels[][2] = {{"E", "ERROR"}, {"W", "WARNING"}, {"I", "INFO"}, {"D", "DEBUG"}};
	for (const auto& l : levels)
	{
		js += "    window.skyvane.LOG_";
		js += l[0];
		js += " = function(text) { sendMessage({type: 'skyvane_log', level: '";
		js += l[1];
		js += "', message: text}); };\n";
	}
	js += "    window.handleRPCResponse = function(data) {\n";
	js += "        if (data && data.type === 'rpc_response' && data.id && window.rpcCallbacks[data.id]) {\n";
	js += "            var cb = window.rpcCallbacks[data.id];\n";
	js += "            delete window.rpcCallbacks[data.id];\n";
	js += "            if (data.error) cb.reject(new Error(data.error)); else cb.resolve(data.result);\n";
	js += "        }\n";
	js += "    };\n";
	js += "})();\n";
	return js;
}

// Names are pasted in unescaped, so each must be fit for a property name after a dot. The base
// script has to run first, as it creates window.skyvane.
std::string yq_browser_bridge::generate_rpc_wrappers(const std::vector<std::string>& names)
{
	std::string js = "(function() {\n";
	for (const std::string& name : names)
		js += "    window.skyvane." + name + " = async function(params) { return await window.skyvane.rpc('" + name +
			  "', params); };\n";
	js += "})();\n";
	return js;
}

std::string yq_browser_bridge::generate_rpc_javascript(const std::string& url) const
{
	std::string js = generate_base_rpc_javascript();
	if (!m_global_rpc_names.empty())
		js += generate_rpc_wrappers(m_global_rpc_names);
	// The filter is a whole key: it matches when url equals it exactly, not as a prefix or
	// pattern.
	const auto it = m_url_rpc_names.find(url);
	if (it != m_url_rpc_names.end() && !it->second.empty())
		js += generate_rpc_wrappers(it->second);
	return js;
}

Json::Value yq_browser_bridge::parse_rpc_message(const std::string& text)
{
	// jsoncpp's older reader throws on deep nesting, which inside the signal handler would end the
	// program: its grammar, read by one that never throws.
	Json::Value root;
	if (parse_json_text(text, root, json_syntax::classic) && root.isObject())
		return root;
	Json::Value err(Json::objectValue);
	err["type"] = "error";
	err["message"] = "Invalid JSON message";
	return err;
}

std::string yq_browser_bridge::create_rpc_response(const std::string& id, const Json::Value& result,
	const std::string& error)
{
	Json::Value answer(Json::objectValue);
	answer["type"] = "rpc_response";
	answer["id"] = id;
	if (!error.empty())
		answer["error"] = error;
	else
		answer["result"] = result;
	Json::StreamWriterBuilder writer;
	writer["indentation"] = "";
	return Json::writeString(writer, answer) + "\n";
}

// The first kind that fits takes the message: log line, call, then event. An event nobody listens
// for is dropped silently.
void yq_browser_bridge::handle_js_json(const std::string& text)
{
	const Json::Value message = parse_rpc_message(text);
	if (handle_builtin_logging(message))
		return;
	if (member_text(message, "type", "") == "rpc")
	{
		handle_rpc_call(message);
		return;
	}
	std::string event;
	// An array or object has no text: reading one as text throws, which inside the signal handler
	// ends the program, so such a message counts as not valid.
	if (message.isObject() && message.isMember("event") && scalar_text(message["event"], event))
	{
		for (const yq_js_event_struct& e : m_page_events)
		{
			if (e.name != event)
				continue;
			std::map<std::string, std::string> params;
			for (const std::string& name : message.getMemberNames())
				if (name != "event")
					params[name] = event_param_text(message[name]);
			// A copy: the handler may navigate, which rebuilds the list.
			const auto handler = e.handler;
			handler(params);
			// Leaves at once, as the handler may have rebuilt the list this loop walks; of two
			// events with one name the first gets the message.
			return;
		}
		return;
	}
	// The page chooses this text: it is escaped, cut and counted like the page's log lines.
	if (!take_page_log_line())
		return;
	std::printf("Event is not valid JSON: %s\n", yq_escape_page_log(text, k_page_log_max).c_str());
	std::fflush(stdout);
}

bool yq_browser_bridge::take_page_log_line()
{
	if (!m_page_log_budget.take(std::chrono::steady_clock::now()))
		return false;
	// The count is told when a line is next allowed, not at each refusal, which would itself flood
	// the log.
	if (const size_t left_out = m_page_log_budget.take_left_out())
		skyvane_log_write(LOG_WARN, "BROWSER", "%zu page log lines left out: the page wrote too many", left_out);
	return true;
}

// True means the message was a log line and is dealt with, even if its level is unknown or the
// budget refused it.
bool yq_browser_bridge::handle_builtin_logging(const Json::Value& message)
{
	if (member_text(message, "type", "") != "skyvane_log")
		return false;
	const std::string level = member_text(message, "level", "INFO");
	const std::string text = yq_escape_page_log(member_text(message, "message", ""), k_page_log_max);
	skyvane_log_priority priority;
	if (level == "DEBUG")
		priority = LOG_DEBUG;
	else if (level == "INFO")
		priority = LOG_INFO;
	else if (level == "WARNING")
		priority = LOG_WARN;
	else if (level == "ERROR")
		priority = LOG_ERROR;
	else
		return true;
	// Asked after the level check, so a line with an unknown level uses no budget.
	if (take_page_log_line())
		skyvane_log_write(priority, "BROWSER", "%s", text.c_str());
	return true;
}

// A bucket of lines that starts full at 50 and refills at 5 per second: after 50 lines at once the
// next is refused, and a second later about 5 more pass.
bool yq_page_log_budget::take(time_point now)
{
	if (m_last && now > *m_last)
		m_lines = std::min(k_burst, m_lines + std::chrono::duration<double>(now - *m_last).count() * k_per_sec);
	// Moves on a refusal too, as the credit up to now is already added. An earlier now must not
	// move it back, or that time would count twice.
	if (!m_last || now > *m_last)
		m_last = now;
	if (m_lines < 1.0)
	{
		++m_left_out;
		return false;
	}
	m_lines -= 1.0;
	return true;
}

size_t yq_page_log_budget::take_left_out() { return std::exchange(m_left_out, 0); }

// Needs a JSON object: handle_js_json calls it when type reads "rpc", which no other kind of value
// can. Without a usable id and method nothing is sent back.
void yq_browser_bridge::handle_rpc_call(const Json::Value& message)
{
	std::string id, method;
	if (!message.isMember("id") || !message.isMember("method") || !scalar_text(message["id"], id) ||
		!scalar_text(message["method"], method))
	{
		std::printf("Invalid RPC call: missing id or method\n");
		std::fflush(stdout);
		return;
	}
	// An absent params becomes {}, but an explicit null reaches the handler as null.
	const Json::Value params = message.isMember("params") ? message["params"] : Json::Value(Json::objectValue);
	std::string answer;
	const auto it = m_rpc_registry.find(method);
	if (it == m_rpc_registry.end())
		answer = create_rpc_response(id, Json::Value(), "Method not found: " + method);
	else
	{
		// A copy: the handler may navigate, which empties the registry.
		const yq_rpc_handler handler = it->second;
		// A throwing handler becomes an error answer that rejects the page's promise:
		// set_browser_size without a width gives "RPC execution error: Missing width or height
		// parameters".
		try
		{
			answer = create_rpc_response(id, handler(params), "");
		}
		catch (const std::exception& e)
		{
			answer = create_rpc_response(id, Json::Value(), std::string("RPC execution error: ") + e.what());
		}
		catch (...)
		{
			answer = create_rpc_response(id, Json::Value(), "Unknown RPC execution error");
		}
	}
	// A handler that shut the web view down gets no answer delivered.
	if (can_answer_page())
		send_rpc_response_to_js(answer);
}

// The JSON answer is pasted in as a JavaScript object literal; the if covers a page that lacks the
// bridge script.
void yq_browser_bridge::send_rpc_response_to_js(const std::string& response)
{
	inject_javascript("if (window.handleRPCResponse) { window.handleRPCResponse(" + response + "); }");
}

bool yq_browser_bridge::accepts_messages_from(const std::string& page_url) const
{
	const std::string origin = yq_url_origin(m_bridge_url);
	// Two URLs without an origin would compare equal, so an empty one matches nothing.
	return !origin.empty() && origin == yq_url_origin(page_url);
}
