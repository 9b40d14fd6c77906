#include "host/window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "host/application.hpp"
#include "host/assets.hpp"
#include "host/logging.hpp"
#include "host/page_host.hpp"
#include "host/paths.hpp"
#include "host/print.hpp"
#include "host/secret_clipboard.hpp"
#include "host/single_instance.hpp"
#include "host/token.hpp"
#include "host/refusals.hpp"
#include "json/bounded_parse.hpp"
#include "json/dump.hpp"
#include "json/secret.hpp"

namespace velmoran::host {

namespace {

constexpr std::string_view kWindowLog = "velmoran_lib::host";
constexpr const char* kScheme = "velmoran";
// Every page address starts with this; anything else is not ours.
const std::string kOrigin = std::string(kPageOrigin) + "/";

struct WindowRun {
  Application* app = nullptr;
  const WindowOptions* options = nullptr;
  const WindowHooks* hooks = nullptr;
  GtkApplication* gtk = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool page_connected = false;
  // Set once the window may close without asking the page (the page let go, or the program quits).
  bool closing = false;
  std::string page_token = fresh_token();  // what the top-level document's bridge sends along
};

bool from_our_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && std::string_view(uri).starts_with(kOrigin);
}

// A DRM render node: the machine has a GPU (without one, GL is Mesa's software llvmpipe).
bool has_render_node() {
  static const bool found = [] {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
  }();
  return found;
}

// --- The asset scheme ---------------------------------------------------------

void finish_with(WebKitURISchemeRequest* request, const AssetResponse& r) {
  auto* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  // With explicit headers the response's own content type is ignored: it is one of them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& h : r.headers) soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse r;
  if (!uri.starts_with(kPageOrigin) || (uri.size() > kPageOrigin.size() && uri[kPageOrigin.size()] != '/')) {
    r.status = 404;  // another host under our scheme
    r.headers.push_back({"Content-Type", "text/plain"});
    r.body = "not found";
  } else {
    std::string target = uri.substr(kPageOrigin.size());
    if (target.empty()) target = "/";
    try {
      r = serve_asset(run->options->assets, target, *run->options->security, kPageOrigin);
    } catch (const std::exception& e) {
      log::errorf(kWindowLog, "Serving {} failed: {}", target, e.what());
      r = AssetResponse{500, {{"Content-Type", "text/plain"}}, "internal error"};
    }
  }
  finish_with(request, r);
}

// --- The bridge -----------------------------------------------------------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string text;
  std::function<void()> delivered;
};

gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
  // From bytes, an all-ASCII text becomes the page's string as it is; from a C
  // string, JavaScriptCore converts all of it to UTF-16 first to find that out.
  GBytes* bytes = g_bytes_new_static(p->text.data(), p->text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(p->context, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(p->reply, value);
  g_object_unref(value);
  if (p->delivered) p->delivered();
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  return G_SOURCE_REMOVE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  auto* pending = new PendingReply{
      webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), {}};
  // Answers are handed back to the main thread, whichever thread the command ran on.
  auto respond = [pending](Reply r) {
    pending->text = bridge_envelope_text(r);
    pending->delivered = std::exchange(r.delivered, {});
    g_idle_add(deliver_reply, pending);
  };
  if (!from_our_page(run->view)) {
    respond(Reply::reject("calls are accepted only from the application's own page"));
    return TRUE;
  }
  if (!run->page_connected) {
    run->page_connected = true;
    log::debug(kWindowLog, "Page connected to the bridge");
  }
  char* json_text = jsc_value_to_json(message, 0);
  auto parsed = velmoran::json::parse_bounded_call(json_text ? json_text : "null");
  nlohmann::json& msg = parsed.value;
  if (json_text != nullptr) velmoran::json::wipe(json_text, std::strlen(json_text));  // may hold a password
  g_free(json_text);
  // The call takes the arguments; what stays here is wiped when this handler returns.
  struct WipeOnReturn {
    nlohmann::json& m;
    ~WipeOnReturn() { velmoran::json::wipe_texts(m); }
  } wipe_message{msg};
  // The view's address says which document is loaded, not which frame sent the
  // message: only the top-level document's bridge knows the token.
  if (!msg.is_object() || !msg.contains("page") || msg["page"] != run->page_token) {
    const nlohmann::json name = msg.is_object() && msg.contains("cmd") ? msg["cmd"] : nlohmann::json();
    log::warn(kWindowLog, "Refused a bridge call from a frame other than the page's own document: " +
                              name.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    respond(Reply::reject("calls are accepted only from the application's own page"));
    return TRUE;
  }
  Caller caller;
  caller.window = run->options->label;
  caller.webview = run->options->label;
  caller.own_page = true;
  Call call;
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    respond(Reply::reject("malformed call"));
    return TRUE;
  }
  call.name = msg["cmd"].get<std::string>();
  if (parsed.too_deep) {
    respond(Reply::reject(refusal::too_deep(call.name, parsed.deep_key)));
    return TRUE;
  }
  if (msg.value("raw", false)) {
    call.raw_body = true;
    call.args = nlohmann::json();
  } else {
    call.args = msg.contains("args") ? std::move(msg["args"]) : nlohmann::json::object();
  }
  run->hooks->page->handle(std::move(call), caller, respond);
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

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  // The empty document of a frame the page makes (the one it prints from) loads nothing;
  // refused, the frame would stay loading, and a print asked in it would wait for ever.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri == "about:blank") return FALSE;
  if (uri.starts_with(kOrigin)) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // ours: let it load
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Nothing outside the app's own scheme is loaded in the window. A link the user
  // followed goes to the system opener, through the opener's own scope check
  // (mailto, tel, http and https only).
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action)) {
    Call call;
    call.name = "plugin:opener|open_url";
    call.args = {{"url", uri}};
    // The address itself stays out of the log: it may name a patient (mailto:).
    run->hooks->page->handle(std::move(call), Caller{run->options->label, run->options->label, true}, [](Reply r) {
      if (!r.ok) log::warn(kWindowLog, "A link was not opened: refused by the opener's scope or no handler");
    });
  }
  return TRUE;
}

gboolean on_quit_signal(gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  run->closing = true;
  if (run->window) gtk_window_close(GTK_WINDOW(run->window));
  g_application_quit(G_APPLICATION(run->gtk));
  return G_SOURCE_CONTINUE;
}

WebKitWebView* create_view(WindowRun* run);

void set_icon(GtkWindow* window) {
  const auto pixels = window_icon_rgba();
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Velmoran");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver's browsing context is the one window's view: the program shows no other.
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return static_cast<WindowRun*>(d)->view;
                   }),
                   data);
}

// The engine's own data (the page's local storage, HSTS) and cache, in folders of the
// program's own (0700) instead of the ones it would name after the program.
WebKitWebContext* program_web_context() {
  static WebKitWebContext* context = [] {
    const auto data = paths::webkit_data_dir();
    const auto cache = paths::webkit_cache_dir();
    if (!data || !cache) {
      log::error(kWindowLog, "The web engine's folders cannot be named; it keeps its data in memory only");
      return webkit_web_context_new_ephemeral();
    }
    for (const auto& dir : {*data, *cache})
      if (auto made = paths::prepare_webkit_dir(dir); !made) log::error(kWindowLog, made.error());
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data->c_str(), "base-cache-directory", cache->c_str(), nullptr);
    WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return made;
  }();
  return context;
}

WebKitWebView* create_view(WindowRun* run) {
  WebKitWebContext* context = program_web_context();
  static bool scheme_registered = false;
  if (!scheme_registered) {
    scheme_registered = true;
    webkit_web_context_register_uri_scheme(context, kScheme, serve_request, run, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    // The page is German whatever the environment's LANG is: navigator.language and the
    // engine's own formats of dates, times and numbers follow this list.
    static const gchar* const kLanguages[] = {"de-DE", nullptr};
    webkit_web_context_set_preferred_languages(context, kLanguages);
    if (run->options->automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), run);
    }
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(run->page_token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::velmoran", G_CALLBACK(on_script_message), run);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmoran", nullptr);

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                   "is-controlled-by-automation", run->options->automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Without a GPU the composited frames still went through Mesa's software GL: some 90 ms between
  // the page's frame and the screen after every key. Drawn straight into the window instead, a key
  // shows in a third of the time; with a render node the engine keeps its own policy.
  if (!has_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), run);
  print_at_true_size(view);
  return view;
}

// Ctrl+Plus, Ctrl+Minus and Ctrl+0 zoom the page as a browser does: WebKitGTK has no keys
// of its own for it. The steps are a browser's; the keys are taken before the page sees them.
constexpr std::array<double, 13> kZoomSteps = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

double next_zoom(double now, int direction) {
  if (direction == 0) return 1.0;
  if (direction > 0) {
    for (double step : kZoomSteps)
      if (step > now + 0.001) return step;
    return kZoomSteps.back();
  }
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
    if (*it < now - 0.001) return *it;
  return kZoomSteps.front();
}

gboolean on_zoom_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if ((mods & GDK_CONTROL_MASK) == 0 || (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0) return FALSE;
  int direction = 0;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      direction = 1;
      break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      direction = -1;
      break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      direction = 0;
      break;
    default:
      return FALSE;
  }
  auto* view = WEBKIT_WEB_VIEW(widget);
  webkit_web_view_set_zoom_level(view, next_zoom(webkit_web_view_get_zoom_level(view), direction));
  return TRUE;
}

// Closing the window asks the page first, as a reload does: a page holding typed input that is
// not saved asks whether to discard it (its beforeunload), and only a page that lets go closes
// the window (through the view's "close").
gboolean on_close_asked(GtkWidget*, GdkEvent*, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  // A page that cannot answer (not ours, or its process hangs) does not hold the window open.
  if (run->closing || run->view == nullptr || !from_our_page(run->view) ||
      !webkit_web_view_get_is_web_process_responsive(run->view))
    return FALSE;
  webkit_web_view_try_close(run->view);
  return TRUE;
}

// The page's question before typed input goes, in the page's words and with "Weiter bearbeiten"
// as the default: WebKit's own is English. A driver answers it itself.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ||
      webkit_web_view_is_controlled_by_automation(view))
    return FALSE;
  auto* run = static_cast<WindowRun*>(data);
  GtkWidget* ask = gtk_message_dialog_new(GTK_WINDOW(run->window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "Ungespeicherte Änderungen verwerfen?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask),
                                           "Was noch nicht gespeichert ist, geht sonst verloren.");
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "Verwerfen", GTK_RESPONSE_ACCEPT, "Weiter bearbeiten", GTK_RESPONSE_CANCEL,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  const int answer = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  webkit_script_dialog_confirm_set_confirmed(dialog, answer == GTK_RESPONSE_ACCEPT);
  return TRUE;
}

// The window's size in logical pixels, no larger than the screen's work area: with a scale
// factor (GDK_SCALE=2) 1000 × 800 would ask for more than a small screen has.
std::pair<int, int> fit_work_area(int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {width, height};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return {width, height};
  return {std::min(width, area.width), std::min(height, area.height)};
}

void on_activate(GtkApplication* gtk, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  if (run->window) {  // a second start: show the running window
    gtk_window_present(GTK_WINDOW(run->window));
    return;
  }
  run->window = gtk_application_window_new(gtk);
  gtk_window_set_title(GTK_WINDOW(run->window), run->options->title.c_str());
  const auto [width, height] = fit_work_area(run->options->width, run->options->height);
  gtk_window_set_default_size(GTK_WINDOW(run->window), width, height);
  gtk_widget_set_name(run->window, run->options->label.c_str());
  run->view = create_view(run);
  gtk_container_add(GTK_CONTAINER(run->window), GTK_WIDGET(run->view));
  g_signal_connect(run->view, "key-press-event", G_CALLBACK(on_zoom_key), nullptr);
  g_signal_connect(run->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* r = static_cast<WindowRun*>(d);
                     r->view = nullptr;
                     r->window = nullptr;
                   }),
                   run);
  gtk_window_set_resizable(GTK_WINDOW(run->window), run->options->resizable);
  set_icon(GTK_WINDOW(run->window));
  run->hooks->page->attach([run](const nlohmann::json& message) {
    auto* e = new PendingEvent{
        run, "window.__VELMORAN__ && window.__VELMORAN__.__emit(" + message["event"].dump() + ", " +
                 message["payload"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");"};
    g_idle_add(deliver_event, e);
  });
  // window.close(), a driver closing its browsing context and a page that lets go of a close
  // close the window.
  g_signal_connect(run->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                     auto* r = static_cast<WindowRun*>(d);
                     r->closing = true;
                     if (r->window) gtk_window_close(GTK_WINDOW(r->window));
                   }),
                   run);
  g_signal_connect(run->window, "delete-event", G_CALLBACK(on_close_asked), run);
  g_signal_connect(run->view, "script-dialog", G_CALLBACK(on_script_dialog), run);
  // A page loaded anew has no listeners left.
  g_signal_connect(run->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer d) {
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<WindowRun*>(d)->hooks->page->reset_listeners();
                   }),
                   run);
  gtk_widget_show_all(run->window);
  const std::string url = std::string(kOrigin) + run->options->entry;
  webkit_web_view_load_uri(run->view, url.c_str());
  if (run->hooks->setup) run->hooks->setup();
}

}  // namespace

std::span<const unsigned char> window_icon_rgba() {
  // A blue rounded square with a white "V", drawn once.
  static const auto pixels = [] {
    std::array<unsigned char, 32 * 32 * 4> px{};
    const auto segment_distance = [](float x, float y, float ax, float ay, float bx, float by) {
      const float dx = bx - ax, dy = by - ay;
      const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
      return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
    };
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const float cx = x + 0.5f, cy = y + 0.5f;
        const float qx = std::max(std::abs(cx - 16.0f) - 8.0f, 0.0f), qy = std::max(std::abs(cy - 16.0f) - 8.0f, 0.0f);
        const bool inside = std::hypot(qx, qy) <= 7.0f;
        const bool letter =
            std::min(segment_distance(cx, cy, 9, 8, 16, 24), segment_distance(cx, cy, 23, 8, 16, 24)) < 2.2f;
        unsigned char* p = &px[static_cast<std::size_t>((y * 32 + x) * 4)];
        if (!inside) continue;
        p[0] = letter ? 255 : 0x1c;
        p[1] = letter ? 255 : 0x7e;
        p[2] = letter ? 255 : 0xd6;
        p[3] = 255;
      }
    return px;
  }();
  return pixels;
}

void prefer_cpu_painting_without_gpu() {
  // WebKit paints its layers with Skia's GPU back end whenever it gets a GL context, also when that
  // GL is llvmpipe: its painting workers then rasterise every tile through emulated GL and hold the
  // frame after a screen change back for a second or more. Skia's CPU painting is the faster of the
  // two there; with a render node (a real GPU) WebKit keeps its own choice.
  if (!has_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

std::optional<std::filesystem::path> keep_shader_cache() {
  // The web process runs sandboxed: it may write its compiled shaders only into a cache folder that
  // exists when it starts (the sandbox hands that folder in and never makes it). Without one it
  // compiles them anew at every start: through Mesa's software GL about half a second of the
  // compositor's time, spent around the first large changes (the dashboard after unlocking).
  const char* off = g_getenv("MESA_SHADER_CACHE_DISABLE");
  if (off != nullptr && std::string_view(off) != "false" && std::string_view(off) != "0") return std::nullopt;
  const char* dir = g_getenv("MESA_SHADER_CACHE_DIR");
  const std::filesystem::path path = dir != nullptr && *dir
                                         ? std::filesystem::path(dir)
                                         : std::filesystem::path(g_get_user_cache_dir()) / "mesa_shader_cache";
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    log::warn(kWindowLog, "No shader cache folder: the window compiles its shaders at every start");
    return std::nullopt;
  }
  return path;
}

int run_window(Application& app, const WindowOptions& options, const WindowHooks& hooks) {
  keep_shader_cache();
  WindowRun run;
  run.app = &app;
  run.options = &options;
  run.hooks = &hooks;
  // The program's own lock keeps one process per data folder and hands a second start over
  // to it. The desktop's rule, one process per application id, would join a start with
  // another data folder to the first window and end it: with that lock held, it is not asked.
  const GApplicationFlags unique =
      hooks.instance && hooks.instance->holds_lock() ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  run.gtk = gtk_application_new(options.app_id.c_str(), unique);
  g_signal_connect(run.gtk, "activate", G_CALLBACK(on_activate), &run);

  // Without a session bus there is no single-instance check; run on our own.
  GError* err = nullptr;
  if (hooks.instance)
    hooks.instance->set_on_activate([&run] {
      if (run.window) gtk_window_present(GTK_WINDOW(run.window));
    });
  if (!g_application_register(G_APPLICATION(run.gtk), nullptr, &err)) {
    log::warnf(kWindowLog, "Running without single-instance check: {}", err ? err->message : "unknown");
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
          r->closing = true;
          if (r->window) gtk_window_close(GTK_WINDOW(r->window));
          g_application_quit(G_APPLICATION(r->gtk));
          return G_SOURCE_REMOVE;
        },
        &run);
  });
  // The page's calls reach the host on this thread, the one GTK's clipboard needs.
  hooks.page->set_secret_clipboard(copy_secret_to_clipboard);
  char* argv0[] = {const_cast<char*>("velmoran"), nullptr};
  const int code = g_application_run(G_APPLICATION(run.gtk), 1, argv0);
  for (guint s : signals) g_source_remove(s);
  hooks.page->set_secret_clipboard(nullptr);
  forget_clipboard_secret();
  hooks.page->attach(nullptr);
  app.set_quit(nullptr);
  g_object_unref(run.gtk);
  return code;
}

}  // namespace velmoran::host
