// The print document and the page images that stand for typeset SVG pages.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { buildPrintDocument, pageImages } from './printDocument';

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
    // True size: pages of A4 on sheets whose layout the window sets (no @page rule of the page's
    // own), no page scaled to fit; a break after every page but the last.
    for (const rule of ['width: 210mm;', 'page-break-after: always;', '.page:last-child { page-break-after: avoid; }'])
      expect(style).toContain(rule);
    expect(style).not.toMatch(/@page|max-width|margin: [1-9]/);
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

describe('page images for the screen', () => {
  const blobs = new Map<string, Blob>();
  afterEach(() => {
    vi.unstubAllGlobals();
    blobs.clear();
  });
  const images = (svgs: string[]) => {
    vi.stubGlobal('URL', { ...URL, createObjectURL: (blob: Blob) => `blob:${blobs.set(`blob:${blobs.size}`, blob).size - 1}` });
    return pageImages(svgs);
  };
  const page = (body = '<path d="M 0 0 L 1 1 "/>', size = 'width="100.5" height="200"') =>
    `<svg class="typst-doc" viewBox="0 0 100.5 200" ${size} xmlns="http://www.w3.org/2000/svg">${body}</svg>`;

  it('stacks pages that share nothing in one image, each page its part of it', async () => {
    const shown = images([page(), page('<defs id="glyph"></defs>'), page()]);
    expect(shown).toEqual([0, 200, 400].map((top) => ({ url: 'blob:0', top, width: 100.5, height: 200 })));
    const stacked = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(blobs.get('blob:0')!);
    });
    const doc = new DOMParser().parseFromString(stacked, 'image/svg+xml');
    expect(doc.querySelector('parsererror')).toBeNull();
    expect(doc.documentElement.getAttribute('viewBox')).toBe('0 0 101 600');
    expect(Array.from(doc.documentElement.children, (svg) => [svg.getAttribute('y'), svg.getAttribute('viewBox')])).toEqual(
      [0, 200, 400].map((y) => [String(y), '0 0 100.5 200']),
    );
    expect(stacked).not.toContain('id=');
  });

  it.each([
    ['one page', [page()]],
    ['a page that names an element', [page(), page('<path id="p" d="M 0 0"/><use xlink:href="#p"/>')]],
    ['a page that refers to one', [page(), page('<path fill="url(#g)" d="M 0 0"/>')]],
    ['a page with a style sheet', [page(), page('<style>path { fill: red }</style>')]],
    ['a page with text', [page(), page('<text>a</text>')]],
    ['a page of a size given in units', [page(), page(undefined, 'width="210mm" height="297mm"')]],
  ])('gives %s an image per page', (_, svgs) => {
    const shown = images(svgs);
    expect(new Set(shown.map((image) => image.url)).size).toBe(svgs.length);
    expect(shown.every((image) => image.top === 0)).toBe(true);
  });
});
