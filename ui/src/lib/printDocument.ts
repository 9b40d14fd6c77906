import { styleNonce } from './styleNonce';

// Typeset pages as images: a page's SVG is never inserted into the page as
// markup, so a template, logo or letter cannot carry script or style into the
// interface. Inside an <img> an SVG runs no script and loads nothing.

// The typesetter draws each glyph as a <use> of a <symbol> that holds one path. A
// <use> of that path draws the same and spares the image a nested viewport per
// glyph; a page without text also loses the indentation between its tags. Both
// make a page's image markedly quicker to read.
const GLYPH_SYMBOL = /<symbol id="([^"]+)" overflow="visible">\s*<path ((?:(?!\bid=)[^>])*)\/>\s*<\/symbol>/g;
const HAS_TEXT = /<(?:text|foreignObject)\b/;

/** The same page drawn with fewer elements. */
export function leanSvg(svg: string): string {
  const lean = svg.replace(GLYPH_SYMBOL, '<path id="$1" $2/>');
  return HAS_TEXT.test(lean) ? lean : lean.replace(/>\s+</g, '><');
}

/** A page's SVG text as an image/svg+xml blob: the image reads the text as it is, without re-encoding. */
export const svgPageBlob = (svg: string) => new Blob([leanSvg(svg)], { type: 'image/svg+xml' });

/** blob: URLs for the pages' images; they hold their pages until `releasePageUrls`. */
export const svgPageUrls = (svgs: readonly string[]) => svgs.map((svg) => URL.createObjectURL(svgPageBlob(svg)));

export function releasePageUrls(urls: readonly string[]) {
  for (const url of urls) URL.revokeObjectURL(url);
}

const attr = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

export const PRINT_STYLE = [
  '@page { margin: 10mm; }',
  'body { margin: 0; padding: 0; }',
  '.page { page-break-after: always; }',
  '.page:last-child { page-break-after: avoid; }',
  'svg { max-width: 100%; height: auto; }',
  'img { display: block; max-width: 100%; height: auto; }',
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
  await Promise.all([
    ...images.map(decoded),
    new Promise((resolve) => setTimeout(resolve, PRINT_DELAY_MS)),
  ]);
  win.focus();
  win.print();
  setTimeout(() => {
    frame.remove();
    releasePageUrls(pageUrls);
  }, REMOVE_AFTER_MS);
}
