import { invokeCommand } from '../api/transport';

// The page's clipboard API needs a secure context and, in some engines, a
// permission; the selection-based copy works in both engines from a click.
export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard && window.isSecureContext) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall through to the selection-based copy
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  const focused = document.activeElement as HTMLElement | null;
  area.select();
  try {
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
    focused?.focus();
  }
}

/** How long the window's clipboard keeps a copied secret. */
export const SECRET_CLIPBOARD_SECONDS = 30;

/**
 * Copies a secret (the recovery code): through the window, which clears the clipboard
 * after SECRET_CLIPBOARD_SECONDS and when the program ends if it still holds the code
 * ('guarded'); where the host has no clipboard (the test server) as any text ('copied').
 */
export async function copySecret(text: string): Promise<'guarded' | 'copied' | false> {
  try {
    await invokeCommand('plugin:clipboard-manager|write_secret', { text });
    return 'guarded';
  } catch {
    return (await copyText(text)) ? 'copied' : false;
  }
}
