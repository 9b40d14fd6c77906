// The print document and the page images that stand for typeset SVG pages.
import { describe, expect, it } from 'vitest';

import { buildPrintDocument, svgPageUrl } from './printDocument';

const HOSTILE = '<svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"><script>alert(2)</script><text>Ä ü</text></svg>';

describe('print document', () => {
  it('holds one page element per page in order, each an image of its page, and the print styles', () => {
    const urls = ['<svg>1</svg>', '<svg>2</svg>', '<svg>3</svg>'].map(svgPageUrl);
    const doc = new DOMParser().parseFromString(buildPrintDocument(urls), 'text/html');
    expect(doc.title).toBe('Drucken');
    const pages = Array.from(doc.querySelectorAll('body > .page'));
    expect(pages).toHaveLength(3);
    expect(pages.map((p) => p.querySelector('img')?.getAttribute('src'))).toEqual(urls);
    const style = doc.querySelector('style')?.textContent ?? '';
    expect(new DOMParser().parseFromString(buildPrintDocument(urls, 'abc+/='), 'text/html').querySelector('style')?.nonce).toBe('abc+/=');
    for (const rule of ['@page { margin: 10mm; }', '.page { page-break-after: always; }', '.page:last-child { page-break-after: avoid; }'])
      expect(style).toContain(rule);
  });

  it('never carries a page as markup: script and handlers stay inside the image data', () => {
    const url = svgPageUrl(HOSTILE);
    expect(url.startsWith('data:image/svg+xml;base64,')).toBe(true);
    const html = buildPrintDocument([url]);
    expect(html).not.toMatch(/<script|onload|<svg/);
    const doc = new DOMParser().parseFromString(html, 'text/html');
    expect(doc.querySelectorAll('script, svg')).toHaveLength(0);
  });

  it('keeps the page text exactly, UTF-8 included', () => {
    const base64 = svgPageUrl(HOSTILE).split(',')[1];
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    expect(new TextDecoder().decode(bytes)).toBe(HOSTILE);
  });
});
