/*
 * Names each library function once, in one of three lists, and turns the lists into a table of
 * typed pointers, g_webkit, through which the web view makes its calls. Since a list takes the
 * macro to apply as its argument X, the same names can be expanded again for another purpose. The
 * pointers start null, so the table must be filled before the first call.
 */
#pragma once
// The WebKit, libsoup and JavaScriptCore functions the web view uses, resolved at run time.
// Only the web view's own files include this.
#include <webkit2/webkit2.h>

// Each name must be declared by the included headers, because the table takes its type from there.
// webkit_web_view_get_type is listed because the WEBKIT_TYPE_WEB_VIEW macro would call the
// function directly instead of through the table.
#define YQ_WEBKIT_FUNCTIONS(X)                                  \
	X(webkit_web_view_stop_loading)                             \
	X(webkit_uri_request_new)                                   \
	X(webkit_uri_request_get_http_headers)                      \
	X(webkit_user_content_manager_remove_all_scripts)           \
	X(webkit_user_script_new)                                   \
	X(webkit_user_content_manager_add_script)                   \
	X(webkit_user_script_unref)                                 \
	X(webkit_user_content_manager_register_script_message_handler) \
	X(webkit_web_view_load_request)                             \
	X(webkit_settings_new)                                      \
	X(webkit_user_content_manager_new)                          \
	X(webkit_settings_get_user_agent)                           \
	X(webkit_settings_set_user_agent)                           \
	X(webkit_settings_set_enable_page_cache)                    \
	X(webkit_settings_set_enable_developer_extras)              \
	X(webkit_web_view_set_settings)                             \
	X(webkit_javascript_result_get_js_value)                    \
	X(webkit_web_view_new_with_user_content_manager)            \
	X(webkit_web_view_get_type)                                 \
	X(webkit_web_view_get_uri)                                  \
	X(webkit_web_view_reload)                                   \
	X(webkit_web_view_reload_bypass_cache)                      \
	X(webkit_web_view_run_javascript)                           \
	X(webkit_authentication_request_get_scheme)                 \
	X(webkit_authentication_request_get_host)                   \
	X(webkit_authentication_request_authenticate)               \
	X(webkit_authentication_request_cancel)                     \
	X(webkit_credential_new)                                    \
	X(webkit_credential_free)                                   \
	X(webkit_web_view_get_website_data_manager)                 \
	X(webkit_website_data_manager_get_cookie_manager)           \
	X(webkit_cookie_manager_add_cookie)                         \
	X(webkit_cookie_manager_add_cookie_finish)

#define YQ_SOUP_FUNCTIONS(X)     \
	X(soup_message_headers_append) \
	X(soup_cookie_new)             \
	X(soup_cookie_free)

#define YQ_JSC_FUNCTIONS(X) \
	X(jsc_value_to_string)  \
	X(jsc_value_is_string)  \
	X(jsc_value_is_object)  \
	X(jsc_value_object_get_property)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct yq_webkit_api
{
// For soup_cookie_free this gives "decltype(&::soup_cookie_free) soup_cookie_free = nullptr;". The
// leading :: picks the global function, not the member of the same name, and decltype does not
// evaluate its operand, so no link-time reference to the library arises.
#define YQ_WEBKIT_POINTER(name) decltype(&::name) name = nullptr;
	YQ_WEBKIT_FUNCTIONS(YQ_WEBKIT_POINTER)
	YQ_SOUP_FUNCTIONS(YQ_WEBKIT_POINTER)
	YQ_JSC_FUNCTIONS(YQ_WEBKIT_POINTER)
#undef YQ_WEBKIT_POINTER
};
#pragma GCC diagnostic pop

// Filled by yq_browser_native_load_webkit when every function was found; empty otherwise.
extern yq_webkit_api g_webkit;
