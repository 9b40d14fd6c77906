#include "host/secret_clipboard.hpp"

#include <gtk/gtk.h>

#include <string>

#include "json/secret.hpp"

namespace velmoran::host {

namespace {

// Klipper, and clipboard managers that follow it, keep no entry offered with this target.
constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";
constexpr guint kTextInfo = 1;
constexpr guint kHintInfo = 2;

struct Held {
  std::string secret;
  guint expiry = 0;
  bool owned = false;
};

Held& held() {
  static Held h;
  return h;
}

void give(GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
  const Held& h = held();
  if (info == kHintInfo)
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>("secret"), 6);
  else
    gtk_selection_data_set_text(data, h.secret.data(), static_cast<gint>(h.secret.size()));
}

// The clipboard no longer holds the secret: cleared by us, or taken by another copy.
void let_go(GtkClipboard*, gpointer) {
  Held& h = held();
  if (h.expiry != 0) g_source_remove(h.expiry);
  h.expiry = 0;
  h.owned = false;
  json::wipe(h.secret);
}

void clear_if_held() {
  if (!held().owned) return;
  gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

}  // namespace

bool copy_secret_to_clipboard(std::string_view secret) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return false;
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, kTextInfo);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kPasswordManagerHint), 0, kHintInfo);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  // Taking the clipboard over lets go of a secret held before (let_go), so the new one
  // is kept only once it is ours.
  const bool ours = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), give, let_go, nullptr);
  gtk_target_table_free(targets, count);
  if (!ours) return false;
  Held& h = held();
  h.secret.assign(secret);
  h.owned = true;
  h.expiry = g_timeout_add_seconds(
      kSecretClipboardSeconds,
      +[](gpointer) -> gboolean {
        held().expiry = 0;
        clear_if_held();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return true;
}

void forget_clipboard_secret() { clear_if_held(); }

}  // namespace velmoran::host
