// The print document and the page images that stand for typeset SVG pages.
import { describe, expect, it } from 'vitest';

import { buildPrintDocument, leanSvg } from './printDocument';

describe('print document', () => {
  it('holds one page element per page in order, each an image of its page, and the print styles', () => {
    const urls = ['blob:http://127.0.0.1/1', 'blob:http://127.0.0.1/2', 'blob:http://127.0.0.1/3'];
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

  it('writes each page as an image of its URL and nothing else: no markup, no handlers', () => {
    const odd = 'blob:http://127.0.0.1/1" onload="alert(1)"><script>alert(2)</script>';
    const doc = new DOMParser().parseFromString(buildPrintDocument([odd]), 'text/html');
    expect(Array.from(doc.images, (img) => img.getAttribute('src'))).toEqual([odd]);
    expect(doc.querySelectorAll('script, svg')).toHaveLength(0);
    const handlers = Array.from(doc.querySelectorAll('*')).flatMap((el) => el.getAttributeNames().filter((a) => a.startsWith('on')));
    expect(handlers).toEqual([]);
  });
});

describe('lean page', () => {
  const page = (body: string) => `<svg xmlns="http://www.w3.org/2000/svg">\n    <defs>\n        ${body}\n    </defs>\n</svg>`;
  const glyph = '<symbol id="g1" overflow="visible">\n            <path d="M 0 0 L 1 1 Z "/>\n        </symbol>';
  it.each([
    ['a glyph symbol becomes its path', page(glyph), '<svg xmlns="http://www.w3.org/2000/svg"><defs><path id="g1" d="M 0 0 L 1 1 Z "/></defs></svg>'],
    [
      'a symbol of two shapes stays',
      page('<symbol id="g2" overflow="visible"><path d="M 0 0"/><path d="M 1 1"/></symbol>'),
      '<svg xmlns="http://www.w3.org/2000/svg"><defs><symbol id="g2" overflow="visible"><path d="M 0 0"/><path d="M 1 1"/></symbol></defs></svg>',
    ],
    [
      'a path with an id of its own stays inside its symbol',
      page('<symbol id="g3" overflow="visible"><path id="p" d="M 0 0"/></symbol>'),
      '<svg xmlns="http://www.w3.org/2000/svg"><defs><symbol id="g3" overflow="visible"><path id="p" d="M 0 0"/></symbol></defs></svg>',
    ],
    [
      'a page with text keeps its spaces',
      page(`${glyph}</defs><text><tspan>a</tspan> <tspan>b</tspan></text><defs>`),
      page('<path id="g1" d="M 0 0 L 1 1 Z "/></defs><text><tspan>a</tspan> <tspan>b</tspan></text><defs>'),
    ],
  ])('%s', (_, svg, lean) => {
    expect(leanSvg(svg)).toBe(lean);
    expect(new DOMParser().parseFromString(lean, 'image/svg+xml').querySelector('parsererror')).toBeNull();
  });
});
