import { styleNonce } from './styleNonce';

// Typeset pages as images: a page's SVG is never inserted into the page as
// markup, so a template, logo or letter cannot carry script or style into the
// interface. Inside an <img> an SVG runs no script and loads nothing.

// The typesetter draws each glyph as a <use> of a <symbol> that holds one path, a
// line of text as a flipped group of such uses, and nests groups that only move what
// they hold. Each element costs the image time of its own, so a page reads far sooner
// as a few long paths:
// - a line whose every glyph is a plain outline becomes one path per fill, each glyph
//   at its offset, upright, in whole hundredths of a point that the path's transform
//   scales back: a start point, then steps between points rounded alike, so no error
//   adds up (a line's glyphs share a font, wound alike, so one path fills what their
//   own paths filled);
// - groups that only move their content are folded into its coordinates;
// - neighbouring lines in one opaque colour, and neighbouring plain solid strokes drawn
//   alike, join into one path (side by side they cover what they covered one by one;
//   a stroke of several pieces draws each piece alone).
// Anything else keeps its markup, in its place, inside one group for the move it was
// under. A glyph still referenced elsewhere stays as a path of its own (no nested
// viewport per glyph), and a page without text also loses the indentation between its tags.
const GLYPH_SYMBOL = /<symbol id="([^"]+)" overflow="visible">\s*<path ([^>]*)\/>\s*<\/symbol>/g;
const HAS_ID = /\bid=/;
const HAS_TEXT = /<(?:text|foreignObject)\b/;
const REFERENCE = /(?:href="#|url\(#)([^")]+)/g;
const ARITY: Record<string, number> = { M: 2, L: 2, Q: 4, C: 6, Z: 0 };
const TAG = /<(\/?)([A-Za-z][\w:.-]*)((?:\s+[\w:.-]+="[^"<]*")*)\s*(\/?)>/y;
const NUM = String.raw`[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?`;
const TRANSLATE = String.raw`\s+transform="translate\((${NUM})(?:\s*,\s*|\s+)(${NUM})\)"`;
// Classes count only where a style sheet could select them.
const MOVE_GROUP = new RegExp(String.raw`^(?:\s+class="[^"]*"|${TRANSLATE})*$`);
const BARE_MOVE_GROUP = new RegExp(String.raw`^(?:${TRANSLATE})?$`);
const LINE = ' class="typst-text" transform="scale(1, -1)"';
const LINE_GLYPH = /^ xlink:href="#([^"]+)" x="([^"]+)" fill="([^"]+)"$/;
const OPAQUE = /^#[0-9a-fA-F]{6}$/;
const PLAIN_STROKE = /^( class="typst-shape" fill="none" stroke="#[0-9a-fA-F]{6}"(?: stroke-(?:width|linecap|linejoin|miterlimit)="[^"]*")*) d="([^"]*)"$/;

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
  const read = walkOutline(
    d,
    (letter) => {
      if (letter === 'Z') {
        cx = sx;
        cy = sy;
      }
      if (start) rest.push(letter.toLowerCase());
      spaced = false;
    },
    (value, count, letter, arity) => {
      const n = Math.round(value * 100);
      if (count % 2 === 1) {
        x = n;
        return;
      }
      const y = 0 - n; // never -0
      if (!start) {
        start = { x, y, rest: '' };
        cx = sx = x;
        cy = sy = y;
        return;
      }
      // Further points of the opening M draw lines.
      if (rest.length === 0) rest.push('l');
      const sdx = x - cx;
      const sdy = y - cy;
      rest.push((spaced && sdx >= 0 ? ' ' : '') + sdx + (sdy >= 0 ? ' ' : '') + sdy);
      spaced = true;
      if (count % arity === 0) {
        cx = x;
        cy = y;
        if (letter === 'M' && count === 2) {
          sx = x;
          sy = y;
        }
      }
    },
  );
  if (!read || !start) return null;
  start.rest = rest.join('');
  return start;
}

/**
 * Reads path data of absolute M/L/Q/C/Z commands: each command letter, then each of
 * its numbers with its count among the command's numbers so far. False, part way
 * through, for any other path data.
 */
function walkOutline(
  d: string,
  command: (letter: string) => void,
  number: (value: number, count: number, letter: string, arity: number) => void,
): boolean {
  let letter = '';
  let arity = 0;
  let args = 0;
  const complete = () => (arity === 0 ? args === 0 : args > 0 && args % arity === 0);
  for (let i = 0; i < d.length; ) {
    const c = d.charCodeAt(i);
    if (c === 32 || c === 44 || (c >= 9 && c <= 13)) {
      i++;
      continue;
    }
    const token = d[i];
    if (token in ARITY) {
      if (letter === '' ? token !== 'M' : !complete()) return false;
      letter = token;
      arity = ARITY[token];
      args = 0;
      command(letter);
      i++;
      continue;
    }
    const end = arity === 0 ? -1 : numberEnd(d, i);
    if (end < 0) return false;
    number(Number(d.slice(i, end)), ++args, letter, arity);
    i = end;
  }
  return letter !== '' && complete();
}

interface Element {
  name: string;
  attrs: string;
  start: number;
  /** The end of its start tag, and of the element. */
  open: number;
  end: number;
  empty: boolean;
  /** It holds characters, not only elements. */
  text: boolean;
  children: Element[];
}

/** The page's elements as a tree, or null for markup it does not read (comments, declarations, loose tags). */
function pageTree(svg: string): Element | null {
  const root: Element = { name: '', attrs: '', start: 0, open: 0, end: svg.length, empty: false, text: false, children: [] };
  const open = [root];
  for (let i = 0; i < svg.length; ) {
    const parent = open[open.length - 1];
    if (svg[i] !== '<') {
      let next = svg.indexOf('<', i);
      if (next < 0) next = svg.length;
      if (/\S/.test(svg.slice(i, next))) parent.text = true;
      i = next;
      continue;
    }
    TAG.lastIndex = i;
    const m = TAG.exec(svg);
    if (!m) return null;
    const [tag, closing, name, attrs, empty] = m;
    const end = i + tag.length;
    if (closing) {
      if (parent.name !== name || empty || attrs) return null;
      parent.end = end;
      open.pop();
    } else {
      const el: Element = { name, attrs, start: i, open: end, end, empty: Boolean(empty), text: false, children: [] };
      parent.children.push(el);
      if (!empty) open.push(el);
    }
    i = end;
  }
  const [page] = root.children;
  return open.length === 1 && !root.text && root.children.length === 1 && page.name === 'svg' && !page.text ? page : null;
}

const point = (n: number) => String(Math.round(n * 1e5) / 1e5);

/** A shape's outline moved by (dx, dy) (unmoved, as it was), or null unless it is absolute M/L/Q/C/Z commands only. */
function movedOutline(d: string, dx: number, dy: number): string | null {
  const out: string[] = [];
  const read = walkOutline(
    d,
    (letter) => out.push(letter),
    (value, count) => out.push(point(value + (count % 2 === 1 ? dx : dy))),
  );
  if (!read) return null;
  return dx === 0 && dy === 0 ? d : out.join(' ');
}

/**
 * The same page drawn with fewer elements; a page it does not read stays as it is.
 * The pages of one document share their glyphs: `outlines` (outline path data to its
 * upright glyph) carries them from page to page.
 */
export function leanSvg(svg: string, outlines = new Map<string, UprightGlyph | null>()): string {
  const page = pageTree(svg);
  if (!page) return svg;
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
  const moveGroup = /<style\b/.test(svg) ? BARE_MOVE_GROUP : MOVE_GROUP;
  const placed = new Set<string>();
  const out: string[] = [];
  // The pieces of the path being drawn: all alike, nothing drawn between them.
  let alike = '';
  let pieces: string[] = [];
  let path: (d: string) => string = String;
  let lines = 0;
  const flush = () => {
    if (pieces.length > 0) out.push(path(pieces.join('')));
    alike = '';
    pieces = [];
  };
  const draw = (key: string, piece: string, pathOf: (d: string) => string) => {
    if (key !== alike) flush();
    alike = key;
    path = pathOf;
    pieces.push(piece);
  };
  // A line of glyph outlines as upright paths, false (nothing drawn) if any glyph is something else.
  const placeLine = (line: Element, dx: number, dy: number): boolean => {
    const uses: [UprightGlyph, number, string, string][] = [];
    for (const use of line.children) {
      const m = use.name === 'use' && use.empty ? LINE_GLYPH.exec(use.attrs) : null;
      const glyph = m && glyphs.get(m[1]);
      const x = m ? Math.round(Number(m[2]) * 100) : NaN;
      if (!glyph || !Number.isFinite(x)) return false;
      uses.push([glyph, x, m[3], m[1]]);
    }
    const ox = Math.round(dx * 100);
    const oy = Math.round(dy * 100);
    if (uses.length === 0 || !Number.isFinite(ox) || !Number.isFinite(oy)) return false;
    lines++;
    for (const [glyph, x, fill, id] of uses) {
      placed.add(id);
      const y = glyph.y + oy;
      // A colour that is not opaque would show where two lines overlap: its lines stay apart.
      const key = OPAQUE.test(fill) ? `run ${fill}` : `run ${fill} ${lines}`;
      draw(key, `M${glyph.x + x + ox}${y < 0 ? '' : ' '}${y}${glyph.rest}`, (d) => `<path transform="scale(.01)" d="${d}" fill="${fill}"/>`);
    }
    return true;
  };
  const walk = (elements: Element[], dx: number, dy: number) => {
    for (const el of elements) {
      if (el.name === 'g' && !el.text) {
        const move = moveGroup.exec(el.attrs);
        if (move) {
          walk(el.children, dx + Number(move[1] ?? 0), dy + Number(move[2] ?? 0));
          continue;
        }
        if (el.attrs === LINE && placeLine(el, dx, dy)) continue;
      }
      const stroke = el.name === 'path' && el.empty ? PLAIN_STROKE.exec(el.attrs) : null;
      const outline = stroke && movedOutline(stroke[2], dx, dy);
      if (stroke && outline !== null) {
        const style = stroke[1];
        draw(`stroke${style}`, alike === `stroke${style}` ? ` ${outline}` : outline, (d) => `<path${style} d="${d}"/>`);
        continue;
      }
      flush();
      const moved = dx !== 0 || dy !== 0;
      if (moved) out.push(`<g transform="translate(${point(dx)} ${point(dy)})">`);
      if (el.name === 'g' && !el.text && !el.empty) {
        // A group doing more than moving keeps its own coordinates for what it holds.
        out.push(svg.slice(el.start, el.open));
        walk(el.children, 0, 0);
        flush();
        out.push('</g>');
      } else out.push(svg.slice(el.start, el.end));
      if (moved) out.push('</g>');
    }
  };
  walk(page.children, 0, 0);
  flush();
  let lean = svg.slice(page.start, page.open) + out.join('') + '</svg>';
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

const leanPages = (svgs: readonly string[]) => {
  if (documentGlyphs.size > GLYPHS_KEPT) documentGlyphs.clear();
  return svgs.map((svg) => leanSvg(svg, documentGlyphs));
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

/**
 * The pages' images for the screen. An image costs the screen time of its own before
 * it draws anything, so pages that can share one are stacked in one image, each shown
 * as its part of it: pages of known size that name nothing (no ids, nothing referring to
 * one), have no style sheet and no text elements, so that nothing in one page can reach
 * another. Other documents get an image per page.
 */
export function pageImages(svgs: readonly string[]): PageImage[] {
  const pages = leanPages(svgs).map((page) => page.replace(EMPTY_GLYPHS, ''));
  const sizes = pages.map(pageSize);
  const apart = pages.length < 2 || pages.some((page, i) => !sizes[i] || NAMES.test(page) || /<style\b/.test(page) || HAS_TEXT.test(page));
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
  const url = svgBlob([`<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">`, ...parts, '</svg>']);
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
