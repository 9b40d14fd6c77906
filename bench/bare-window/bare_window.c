/* The floor for the window benchmarks: a bare WebKitGTK window of the program's
 * size that loads one small page from a custom scheme, whose script makes one
 * call through a script message handler with reply, as the program's bridge
 * does. Prints "bare-window first call" when that call arrives, then stays open
 * until SIGTERM or SIGINT. No framework, no page build, no database.
 * With --password the page is one focused password field at PASSWORD_FIELD (left,
 * top, width, height in the window), and the view is set up as the program's is
 * on a machine without a GPU (bench/typing.mjs types into it). */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><div id=\"root\">Datenbank entsperren</div><script>"
    "window.webkit.messageHandlers.bare.postMessage({cmd:'database_exists',args:{}})"
    ".then(function(t){document.getElementById('root').textContent=t;});"
    "</script></body></html>";

// Where bench/typing.mjs finds the field: 300, 400, 400 x 34.
static const char kPasswordPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head><body>"
    "<input id=\"p\" type=\"password\" autofocus style=\"position:absolute;left:300px;top:400px;"
    "width:400px;height:34px;box-sizing:border-box;font-size:14px\"><script>"
    "document.getElementById('p').focus();"
    "window.webkit.messageHandlers.bare.postMessage({cmd:'database_exists',args:{}});"
    "</script></body></html>";
static const char* page = kPage;

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* stream = g_memory_input_stream_new_from_data(page, (gssize)strlen(page), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(page), "text/html");
  g_object_unref(stream);
}

static gboolean on_message(WebKitUserContentManager* m, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  (void)m;
  (void)message;
  (void)data;
  static gboolean first = TRUE;
  if (first) {
    first = FALSE;
    printf("bare-window first call\n");
    fflush(stdout);
  }
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "{\"ok\":true,\"value\":true}");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

static gboolean on_quit(gpointer data) {
  gtk_main_quit();
  (void)data;
  return G_SOURCE_REMOVE;
}

// A DRM render node: a GPU, as the program looks for one.
static gboolean has_render_node(void) {
  GDir* dir = g_dir_open("/dev/dri", 0, NULL);
  if (!dir) return FALSE;
  gboolean found = FALSE;
  for (const char* name; !found && (name = g_dir_read_name(dir)) != NULL;) found = g_str_has_prefix(name, "renderD");
  g_dir_close(dir);
  return found;
}

int main(int argc, char** argv) {
  const gboolean password = argc > 1 && strcmp(argv[1], "--password") == 0;
  if (password) {
    page = kPasswordPage;
    if (!has_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 800);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
  if (password && !has_render_node())
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGTERM, on_quit, NULL);
  g_unix_signal_add(SIGINT, on_quit, NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_main();
  return 0;
}
