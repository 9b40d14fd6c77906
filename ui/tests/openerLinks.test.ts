import { afterEach, describe, expect, it, vi } from 'vitest';

import { installOpenerLinks } from '../src/lib/openerLinks';
import { styleNonce } from '../src/lib/styleNonce';

describe('links handed to the system opener', () => {
  let uninstall = () => {};
  afterEach(() => {
    uninstall();
    document.body.innerHTML = '';
  });

  function click(href: string, opts: { target?: string; init?: MouseEventInit; handled?: boolean } = {}) {
    const open = vi.fn(async () => null);
    uninstall = installOpenerLinks(document, open);
    const a = document.createElement('a');
    a.href = href;
    if (opts.target) a.target = opts.target;
    const inner = document.createElement('span');
    a.append(inner);
    document.body.append(a);
    if (opts.handled) a.addEventListener('click', (e) => e.preventDefault());
    // Seen last (after the opener's listener on the document); stops jsdom from navigating.
    let prevented = false;
    const last = (e: Event) => {
      prevented = e.defaultPrevented;
      e.preventDefault();
    };
    window.addEventListener('click', last);
    inner.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...opts.init }));
    window.removeEventListener('click', last);
    uninstall();
    return { open, prevented: prevented && !opts.handled };
  }

  it.each([
    ['https://example.org/a', { target: '_blank' }],
    ['http://example.org', { init: { ctrlKey: true } }],
    ['mailto:praxis@example.org', { init: { shiftKey: true } }],
    ['tel:+4930123', { target: '_blank' }],
  ])('opens %s', (href, opts) => {
    const { open, prevented } = click(href, opts);
    expect(open).toHaveBeenCalledWith(new URL(href).href);
    expect(prevented).toBe(true);
  });

  it.each([
    ['a plain click', 'https://example.org', {}],
    ['another scheme', 'file:///etc/passwd', { target: '_blank' }],
    ['javascript', 'javascript:void(0)', { target: '_blank' }],
    ['the middle button', 'https://example.org', { target: '_blank', init: { button: 1 } }],
    ['Meta held', 'https://example.org', { target: '_blank', init: { metaKey: true } }],
    ['Alt held', 'https://example.org', { target: '_blank', init: { altKey: true } }],
    ['a click the page handled', 'https://example.org', { target: '_blank', handled: true }],
  ])('leaves %s alone', (_what, href, opts) => {
    expect(click(href, opts).open).not.toHaveBeenCalled();
  });
});

describe('style nonce of the entry page', () => {
  it('is read from its meta element, unless the placeholder is still there', () => {
    const doc = document.implementation.createHTMLDocument();
    expect(styleNonce(doc)).toBeUndefined();
    doc.head.innerHTML = '<meta name="velmoran-style-nonce" content="__VELMORAN_STYLE_NONCE__">';
    expect(styleNonce(doc)).toBeUndefined();
    doc.head.innerHTML = '<meta name="velmoran-style-nonce" content="q83vEjRWeJCrze8SNFZ4kA==">';
    expect(styleNonce(doc)).toBe('q83vEjRWeJCrze8SNFZ4kA==');
  });
});
