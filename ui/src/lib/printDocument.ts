import { styleNonce } from './styleNonce';
import { HAS_TEXT } from './svgReader';
import { ALL_RULES, leanSvg, type RewriteRules, type UprightGlyph } from './svgRewrite';

// Typeset pages as images: a page's SVG is never inserted into the page as
// markup, so a template, logo or letter cannot carry script or style into the
// interface. Inside an <img> an SVG runs no script and loads nothing.

// The documents' templates share their fonts, so the glyphs read for one preview serve
// the next; a document has a few hundred at most, 2,000 take a few megabytes.
const GLYPHS_KEPT = 2000;
const documentGlyphs = new Map<string, UprightGlyph | null>();

const leanPages = (svgs: readonly string[], rules: Readonly<RewriteRules> = ALL_RULES) => {
  if (documentGlyphs.size > GLYPHS_KEPT) documentGlyphs.clear();
  return svgs.map((svg) => leanSvg(svg, documentGlyphs, rules));
};
const svgBlob = (parts: string[]) => URL.createObjectURL(new Blob(parts, { type: 'image/svg+xml' }));

/** blob: URLs for the pages' images, one per page; they hold their pages until `releasePageUrls`. The image reads the text as it is. */
export function svgPageUrls(svgs: readonly string[]): string[] {
  return leanPages(svgs).map((page) => svgBlob([page]));
}

/** A page on the screen: the part of the image `url` from `top` down, `width` × `height` CSS pixels where its root gives them. */
export interface PageImage {
  url: string;
  top: number;
  width?: number;
  height?: number;
}

const PAGE_ROOT = /^<svg\b([^>]*)>/;
const SIZE = /\s(width|height)="(\d+(?:\.\d+)?)"/g;
const EMPTY_GLYPHS = '<defs id="glyph"></defs>';
const NAMES = /\bid=|href="#|url\(#/;

/** A page's width and height in CSS pixels, where its root gives them as plain numbers and places it nowhere else. */
function pageSize(page: string): { width: number; height: number } | undefined {
  const attrs = PAGE_ROOT.exec(page)?.[1];
  if (attrs === undefined || /\s[xy]=/.test(attrs)) return undefined;
  const size: Record<string, number> = {};
  for (const [, name, value] of attrs.matchAll(SIZE)) size[name] = Number(value);
  return size.width > 0 && size.height > 0 ? { width: size.width, height: size.height } : undefined;
}

/** The rewrites of each page, and whether pages may share an image (a benchmark switches them off). */
export interface PageImageRules {
  rules?: Readonly<RewriteRules>;
  stack?: boolean;
}

// Stacking saves ~4 % of the preview's time on a 3-page invoice.
/**
 * The pages' images for the screen. An image costs the screen time of its own before
 * it draws anything, so pages that can share one are stacked in one image, each shown
 * as its part of it: pages of known size that name nothing (no ids, nothing referring to
 * one), have no style sheet and no text elements, so that nothing in one page can reach
 * another. Other documents get an image per page.
 */
export function pageImages(svgs: readonly string[], { rules = ALL_RULES, stack = true }: PageImageRules = {}): PageImage[] {
  const pages = leanPages(svgs, rules).map((page) => page.replace(EMPTY_GLYPHS, ''));
  const sizes = pages.map(pageSize);
  const apart =
    !stack || pages.length < 2 || pages.some((page, i) => !sizes[i] || NAMES.test(page) || /<style\b/.test(page) || HAS_TEXT.test(page));
  if (apart) return pages.map((page, i) => ({ url: svgBlob([page]), top: 0, ...sizes[i] }));
  let top = 0;
  const parts: string[] = [];
  const images = pages.map((page, i) => {
    const { width, height } = sizes[i]!;
    parts.push(`<svg x="0" y="${top}"`, page.slice(4));
    const image = { url: '', top, width, height };
    top += height;
    return image;
  });
  // A size in whole pixels: an engine that rounds an image's size would otherwise scale it a little.
  const width = Math.ceil(Math.max(...images.map((image) => image.width)));
  const height = Math.ceil(top);
  const url = svgBlob([
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">`,
    ...parts,
    '</svg>',
  ]);
  return images.map((image) => ({ ...image, url }));
}

/**
 * Starts reading the pages' images at once, before any element shows them: an <img>
 * of the same URL then takes the image already read (or being read). Keep the
 * returned images as long as the pages may still be shown.
 */
export function startReadingPages(urls: readonly string[]): HTMLImageElement[] {
  return [...new Set(urls)].map((url) => {
    const img = new Image();
    img.src = url;
    return img;
  });
}

export function releasePageUrls(urls: readonly string[]) {
  for (const url of new Set(urls)) URL.revokeObjectURL(url);
}

const attr = (text: string) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// Each page on a sheet of its own at its true size, as its exported PDF (an address then sits
// in an envelope's window): the documents are A4, and the window prints on A4 without margins.
// On another paper the window gives the sheet the margins that fit an A4 page onto it
// (src/host/print.cpp); an @page rule here would take the sheet's layout from the window, and
// each page would then run over two sheets of a shorter paper.
// A page's box is a millimetre short of the sheet (the image is cut there, in the document's own
// margin): a box of the sheet's full height spills over by a rounding and adds a blank sheet.
export const PRINT_STYLE = [
  'html, body { margin: 0; padding: 0; }',
  '.page { width: 210mm; height: 296mm; overflow: hidden; page-break-after: always; }',
  '.page:last-child { page-break-after: avoid; }',
  'img { display: block; width: 210mm; height: auto; }',
].join('\n');

/**
 * The complete HTML document that prints the pages: one element of class "page" per page, in order.
 * The frame inherits the page's content security policy, so its style sheet carries the page's nonce.
 */
export function buildPrintDocument(pageUrls: readonly string[], nonce?: string): string {
  const pages = pageUrls.map((url, i) => `<div class="page"><img src="${attr(url)}" alt="Seite ${i + 1}"></div>`).join('\n');
  return `<!DOCTYPE html>\n<html lang="de"><head><meta charset="utf-8"><title>Drucken</title><style${nonce ? ` nonce="${attr(nonce)}"` : ''}>\n${PRINT_STYLE}\n</style></head>\n<body>\n${pages}\n</body></html>`;
}

const PRINT_DELAY_MS = 100;
const REMOVE_AFTER_MS = 1000;

const decoded = (img: HTMLImageElement) => img.decode().catch(() => undefined);

/**
 * Prints the pages through an invisible frame: its print dialog opens once every
 * image has decoded, and never sooner than 100 ms; the frame goes 1 s later. The
 * frame's images have URLs of their own, so closing the preview meanwhile takes nothing away.
 */
export async function printPages(svgs: readonly string[]): Promise<void> {
  if (svgs.length === 0) return;
  const frame = document.createElement('iframe');
  Object.assign(frame.style, { position: 'absolute', width: '0', height: '0', border: '0', left: '-9999px' });
  frame.setAttribute('aria-hidden', 'true');
  document.body.appendChild(frame);
  const doc = frame.contentDocument;
  const win = frame.contentWindow;
  if (!doc || !win) {
    frame.remove();
    return;
  }
  const pageUrls = svgPageUrls(svgs);
  doc.open();
  doc.write(buildPrintDocument(pageUrls, styleNonce()));
  doc.close();
  const images = Array.from(doc.images);
  await Promise.all([...images.map(decoded), new Promise((resolve) => setTimeout(resolve, PRINT_DELAY_MS))]);
  win.focus();
  win.print();
  setTimeout(() => {
    frame.remove();
    releasePageUrls(pageUrls);
  }, REMOVE_AFTER_MS);
}
