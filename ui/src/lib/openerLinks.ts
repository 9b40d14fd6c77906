import { invokeCommand } from '../api/transport';

const EXTERNAL = new Set(['http:', 'https:', 'mailto:', 'tel:']);

// Hands a click on an external link to the system opener instead of the web view
// when the link opens a new window (target "_blank") or Ctrl or Shift is held.
// Left alone: clicks the page has handled already, other buttons than the primary
// one, clicks with Meta or Alt held, and links of other schemes.
export function installOpenerLinks(
  target: Document = document,
  open: (url: string) => Promise<unknown> = (url) => invokeCommand('plugin:opener|open_url', { url }),
): () => void {
  const onClick = (e: MouseEvent) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const anchor = e
      .composedPath()
      .find((n): n is HTMLAnchorElement => n instanceof Element && n.tagName === 'A' && n.hasAttribute('href'));
    if (!anchor) return;
    if (!(anchor.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url: URL;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!EXTERNAL.has(url.protocol)) return;
    e.preventDefault();
    open(url.href).catch((err: unknown) => console.error('opening a link failed', err));
  };
  target.addEventListener('click', onClick);
  return () => target.removeEventListener('click', onClick);
}
