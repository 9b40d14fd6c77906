#pragma once
#include <string_view>

// A secret (the recovery code) on the desktop's clipboard, as password managers put
// one there: offered with the hint that keeps it out of clipboard managers' histories
// and never handed to them to keep, and cleared after kSecretClipboardSeconds or when
// the program ends, whichever comes first, if the clipboard still holds it (what the
// user copied since stays). The program's copy of the secret is wiped once the
// clipboard no longer holds it. GTK's main thread only.
namespace velmoran::host {

inline constexpr unsigned kSecretClipboardSeconds = 30;

// False when there is no clipboard to put it on.
bool copy_secret_to_clipboard(std::string_view secret);

// Clears the clipboard if it still holds the secret (at the end of the program).
void forget_clipboard_secret();

}  // namespace velmoran::host
