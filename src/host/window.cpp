#include "host/window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <memory>
#include <string>

#include "host/application.hpp"
#include "host/assets.hpp"
#include "host/logging.hpp"
#include "json/dump.hpp"

namespace velmoran::host {

namespace {

constexpr std::string_view kTarget = "velmoran_lib::host";
constexpr const char* kScheme = "velmoran";
constexpr std::string_view kOrigin = "velmoran://localhost/";

struct WindowRun {
  Application* app = nullptr;
  const WindowOptions* options = nullptr;
  const WindowHooks* hooks = nullptr;
  GtkApplication* gtk = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

bool from_our_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && std::string_view(uri).starts_with(kOrigin);
}

// --- The asset scheme ---------------------------------------------------------

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = find_asset(path ? path : "/");
  if (!asset) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, asset->bytes.size());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With explicit headers the response's own content type is ignored.
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  if (asset->content_type == "text/html")
    soup_message_headers_append(headers, "Content-Security-Policy", run->options->csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- The bridge -----------------------------------------------------------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string text;
};

gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
  JSCValue* value = jsc_value_new_string(p->context, p->text.c_str());
  webkit_script_message_reply_return_value(p->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  return G_SOURCE_REMOVE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), {}};
  // Answers are handed back to the main thread, whichever thread the command ran on.
  auto respond = [pending](Reply r) {
    pending->text =
        std::string(r.ok ? "{\"ok\":true" : "{\"ok\":false") + ",\"value\":" + velmoran::json::dump(r.value) + "}";
    g_idle_add(deliver_reply, pending);
  };
  if (!from_our_page(run->view)) {
    respond(Reply::reject("calls are accepted only from the application's own page"));
    return TRUE;
  }
  Call call;
  char* json_text = jsc_value_to_json(message, 0);
  nlohmann::json msg = nlohmann::json::parse(json_text ? json_text : "null", nullptr, false);
  g_free(json_text);
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    respond(Reply::reject("malformed call"));
    return TRUE;
  }
  call.name = msg["cmd"].get<std::string>();
  if (msg.value("raw", false)) {
    call.raw_body = true;
    call.args = nlohmann::json();
  } else {
    call.args = msg.contains("args") ? msg["args"] : nlohmann::json::object();
  }
  const std::string name = call.name;
  if (!run->hooks->dispatch(std::move(call), respond)) respond(Reply::reject("Command " + name + " not found"));
  return TRUE;
}

// --- Events -------------------------------------------------------------------

struct PendingEvent {
  WindowRun* run;
  std::string script;
};

gboolean deliver_event(gpointer data) {
  std::unique_ptr<PendingEvent> e(static_cast<PendingEvent*>(data));
  if (e->run->view)
    webkit_web_view_evaluate_javascript(e->run->view, e->script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  return G_SOURCE_REMOVE;
}

// --- Navigation -----------------------------------------------------------------

bool external_scheme(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  if (uri.starts_with(kOrigin)) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // ours: let it load
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Nothing outside the app's own scheme is loaded in the window.
  if (external_scheme(uri) && webkit_navigation_action_is_user_gesture(action))
    g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_quit_signal(gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  if (run->window) gtk_window_close(GTK_WINDOW(run->window));
  g_application_quit(G_APPLICATION(run->gtk));
  return G_SOURCE_CONTINUE;
}

WebKitWebView* create_view(WindowRun* run);

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Velmoran");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
}

WebKitWebView* create_view(WindowRun* run) {
  WebKitWebContext* context = webkit_web_context_get_default();
  static bool scheme_registered = false;
  if (!scheme_registered) {
    scheme_registered = true;
    webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, run, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (run->options->automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), run);
    }
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::velmoran", G_CALLBACK(on_script_message), run);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmoran", nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation",
                                            run->options->automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), run);
  return view;
}

void on_activate(GtkApplication* gtk, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  if (run->window) {  // a second start: show the running window
    gtk_window_present(GTK_WINDOW(run->window));
    return;
  }
  run->window = gtk_application_window_new(gtk);
  gtk_window_set_title(GTK_WINDOW(run->window), run->options->title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(run->window), run->options->width, run->options->height);
  gtk_widget_set_name(run->window, run->options->label.c_str());
  run->view = create_view(run);
  gtk_container_add(GTK_CONTAINER(run->window), GTK_WIDGET(run->view));
  g_signal_connect(run->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* r = static_cast<WindowRun*>(d);
                     r->view = nullptr;
                     r->window = nullptr;
                   }),
                   run);
  run->app->set_event_sink([run](const std::string& event, const nlohmann::json& payload) {
    auto* e = new PendingEvent{run, "window.__VELMORAN__ && window.__VELMORAN__.__emit(" + nlohmann::json(event).dump() +
                                        ", " + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                                        ");"};
    g_idle_add(deliver_event, e);
  });
  gtk_widget_show_all(run->window);
  const std::string url = std::string(kOrigin) + run->options->entry;
  webkit_web_view_load_uri(run->view, url.c_str());
  if (run->hooks->setup) run->hooks->setup();
}

}  // namespace

int run_window(Application& app, const WindowOptions& options, const WindowHooks& hooks) {
  WindowRun run;
  run.app = &app;
  run.options = &options;
  run.hooks = &hooks;
  run.gtk = gtk_application_new(options.app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(run.gtk, "activate", G_CALLBACK(on_activate), &run);

  // Without a session bus there is no single-instance check; run on our own.
  GError* err = nullptr;
  if (!g_application_register(G_APPLICATION(run.gtk), nullptr, &err)) {
    log::warnf(kTarget, "Running without single-instance check: {}", err ? err->message : "unknown");
    g_clear_error(&err);
    g_object_unref(run.gtk);
    run.gtk = gtk_application_new(options.app_id.c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(run.gtk, "activate", G_CALLBACK(on_activate), &run);
  }

  guint signals[3] = {g_unix_signal_add(SIGTERM, on_quit_signal, &run), g_unix_signal_add(SIGINT, on_quit_signal, &run),
                      g_unix_signal_add(SIGHUP, on_quit_signal, &run)};
  app.set_quit([&run] {
    g_idle_add(
        +[](gpointer d) -> gboolean {
          auto* r = static_cast<WindowRun*>(d);
          if (r->window) gtk_window_close(GTK_WINDOW(r->window));
          g_application_quit(G_APPLICATION(r->gtk));
          return G_SOURCE_REMOVE;
        },
        &run);
  });
  char* argv0[] = {const_cast<char*>("velmoran"), nullptr};
  const int code = g_application_run(G_APPLICATION(run.gtk), 1, argv0);
  for (guint s : signals) g_source_remove(s);
  app.set_event_sink(nullptr);
  app.set_quit(nullptr);
  g_object_unref(run.gtk);
  return code;
}

}  // namespace velmoran::host
