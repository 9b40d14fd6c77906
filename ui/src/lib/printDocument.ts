import { styleNonce } from './styleNonce';

// Typeset pages as images: a page's SVG is never inserted into the page as
// markup, so a template, logo or letter cannot carry script or style into the
// interface. Inside an <img> an SVG runs no script and loads nothing.

// The typesetter draws each glyph as a <use> of a <symbol> that holds one path, and
// a line of text as a flipped group of such uses. The image reads a page far sooner
// as plain paths: a line whose every glyph is a plain outline becomes one path per
// fill (a line's glyphs share a font, wound alike, so one path fills what their own
// paths filled), each glyph at its offset, upright, in whole hundredths of a point
// that the path's transform scales back: a start point, then steps between points
// rounded alike, so no error adds up. Nothing else on the page changes. A glyph still
// referenced elsewhere stays as a path of its own (no nested viewport per glyph), and
// a page without text also loses the indentation between its tags.
const GLYPH_SYMBOL = /<symbol id="([^"]+)" overflow="visible">\s*<path ([^>]*)\/>\s*<\/symbol>/g;
const HAS_ID = /\bid=/;
const HAS_TEXT = /<(?:text|foreignObject)\b/;
const RUN = String.raw`<g class="typst-text" transform="scale\(1, -1\)">\s*((?:<use xlink:href="#[^"]+" x="[^"]+" fill="[^"]+"\/>\s*)+)<\/g>`;
// A line, alone in a group that only moves it, or by itself.
const TEXT_RUN = new RegExp(String.raw`<g transform="translate\(([^ ")]+) ([^ ")]+)\)">\s*${RUN}\s*<\/g>|${RUN}`, 'g');
const RUN_USE = /<use xlink:href="#([^"]+)" x="([^"]+)" fill="([^"]+)"\/>/g;
const REFERENCE = /(?:href="#|url\(#)([^")]+)/g;
const ARITY: Record<string, number> = { M: 2, L: 2, Q: 4, C: 6, Z: 0 };

/** A glyph turned upright: its start point in 1/100 pt, and the rest of its outline relative to it. */
export interface UprightGlyph {
  x: number;
  y: number;
  rest: string;
}

const isDigit = (c: number) => c >= 48 && c <= 57;

/** The end of the number that starts at i in d, or -1 if none starts there. */
function numberEnd(d: string, i: number): number {
  let c = d.charCodeAt(i);
  if (c === 43 || c === 45) c = d.charCodeAt(++i); // + -
  let digits = 0;
  while (isDigit(c)) (c = d.charCodeAt(++i)), digits++;
  if (c === 46) {
    c = d.charCodeAt(++i);
    while (isDigit(c)) (c = d.charCodeAt(++i)), digits++;
  }
  if (digits === 0) return -1;
  if (c === 69 || c === 101) {
    // e E
    let j = i + 1;
    c = d.charCodeAt(j);
    if (c === 43 || c === 45) c = d.charCodeAt(++j);
    if (!isDigit(c)) return -1;
    while (isDigit(c)) c = d.charCodeAt(++j);
    i = j;
  }
  return i;
}

/**
 * A glyph outline of absolute M/L/Q/C/Z commands, turned upright (y to -y), or null
 * for any other path data.
 */
export function uprightGlyph(d: string): UprightGlyph | null {
  let letter = '';
  let arity = 0;
  let args = 0;
  let x = 0;
  let start: UprightGlyph | undefined;
  // The current point, and the start of the subpath that Z goes back to.
  let cx = 0;
  let cy = 0;
  let sx = 0;
  let sy = 0;
  // Pieces of the outline after the start point, joined once: each line repeats them.
  const rest: string[] = [];
  let spaced = false;
  const complete = () => (arity === 0 ? args === 0 : args > 0 && args % arity === 0);
  for (let i = 0; i < d.length; ) {
    const c = d.charCodeAt(i);
    if (c === 32 || c === 44 || (c >= 9 && c <= 13)) {
      i++;
      continue;
    }
    const token = d[i];
    if (token in ARITY) {
      if (letter === '' ? token !== 'M' : !complete()) return null;
      letter = token;
      arity = ARITY[token];
      args = 0;
      if (letter === 'Z') {
        cx = sx;
        cy = sy;
      }
      if (start) rest.push(letter.toLowerCase());
      spaced = false;
      i++;
      continue;
    }
    const end = arity === 0 ? -1 : numberEnd(d, i);
    if (end < 0) return null;
    const n = Math.round(Number(d.slice(i, end)) * 100);
    i = end;
    if (++args % 2 === 1) {
      x = n;
      continue;
    }
    const y = 0 - n; // never -0
    if (!start) {
      start = { x, y, rest: '' };
      cx = sx = x;
      cy = sy = y;
      continue;
    }
    // Further points of the opening M draw lines.
    if (rest.length === 0) rest.push('l');
    const sdx = x - cx;
    const sdy = y - cy;
    rest.push((spaced && sdx >= 0 ? ' ' : '') + sdx + (sdy >= 0 ? ' ' : '') + sdy);
    spaced = true;
    if (args % arity === 0) {
      cx = x;
      cy = y;
      if (letter === 'M' && args === 2) {
        sx = x;
        sy = y;
      }
    }
  }
  if (!start || !complete()) return null;
  start.rest = rest.join('');
  return start;
}

/**
 * The same page drawn with fewer elements. The pages of one document share their
 * glyphs: `outlines` (outline path data to its upright glyph) carries them from page to page.
 */
export function leanSvg(svg: string, outlines = new Map<string, UprightGlyph | null>()): string {
  const glyphs = new Map<string, UprightGlyph | null>();
  for (const [, id, attrs] of svg.matchAll(GLYPH_SYMBOL)) {
    if (HAS_ID.test(attrs)) continue;
    const d = /^d="([^"]*)"\s*$/.exec(attrs)?.[1];
    if (d === undefined) {
      glyphs.set(id, null);
      continue;
    }
    let glyph = outlines.get(d);
    // A copy of the key: a part of the page's text would keep all of the page.
    if (glyph === undefined) outlines.set(` ${d}`.slice(1), (glyph = uprightGlyph(d)));
    glyphs.set(id, glyph);
  }
  const placed = new Set<string>();
  let lean = svg.replace(TEXT_RUN, (run, tx?: string, ty?: string, movedUses?: string, uses?: string) => {
    const paths: { fill: string; d: string[] }[] = [];
    const ids: string[] = [];
    const ox = tx === undefined ? 0 : Math.round(Number(tx) * 100);
    const oy = ty === undefined ? 0 : Math.round(Number(ty) * 100);
    if (!Number.isFinite(ox) || !Number.isFinite(oy)) return run;
    for (const [, id, x, fill] of (movedUses ?? uses ?? '').matchAll(RUN_USE)) {
      const glyph = glyphs.get(id);
      const dx = Math.round(Number(x) * 100);
      if (!glyph || !Number.isFinite(dx)) return run;
      ids.push(id);
      const y = glyph.y + oy;
      const d = `M${glyph.x + dx + ox}${y < 0 ? '' : ' '}${y}`;
      const last = paths[paths.length - 1];
      if (last?.fill === fill) last.d.push(d, glyph.rest);
      else paths.push({ fill, d: [d, glyph.rest] });
    }
    for (const id of ids) placed.add(id);
    return paths.map(({ fill, d }) => `<path transform="scale(.01)" d="${d.join('')}" fill="${fill}"/>`).join('');
  });
  // A glyph that only placed lines used goes; any other stays, as its path.
  const referenced = new Set(Array.from(lean.matchAll(REFERENCE), (m) => m[1]));
  lean = lean.replace(GLYPH_SYMBOL, (symbol, id: string, attrs: string) =>
    HAS_ID.test(attrs) ? symbol : placed.has(id) && !referenced.has(id) ? '' : `<path id="${id}" ${attrs}/>`,
  );
  return HAS_TEXT.test(lean) ? lean : lean.replace(/>\s+</g, '><');
}

// The documents' templates share their fonts, so the glyphs read for one preview serve
// the next; a document has a few hundred at most, 2,000 take a few megabytes.
const GLYPHS_KEPT = 2000;
const documentGlyphs = new Map<string, UprightGlyph | null>();

/** blob: URLs for the pages' images; they hold their pages until `releasePageUrls`. The image reads the text as it is. */
export function svgPageUrls(svgs: readonly string[]): string[] {
  if (documentGlyphs.size > GLYPHS_KEPT) documentGlyphs.clear();
  return svgs.map((svg) => URL.createObjectURL(new Blob([leanSvg(svg, documentGlyphs)], { type: 'image/svg+xml' })));
}

/**
 * Starts reading the pages' images at once, before any element shows them: an <img>
 * of the same URL then takes the image already read (or being read). Keep the
 * returned images as long as the pages may still be shown.
 */
export function startReadingPages(urls: readonly string[]): HTMLImageElement[] {
  return urls.map((url) => {
    const img = new Image();
    img.src = url;
    return img;
  });
}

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
