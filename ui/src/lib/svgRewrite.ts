import { HAS_TEXT, pageTree, type SvgElement, walkOutline } from './svgReader';

// The typesetter draws each glyph as a <use> of a <symbol> that holds one path, a
// line of text as a flipped group of such uses, and nests groups that only move what
// they hold. Each element costs the image time of its own, so a page reads far sooner
// as a few long paths. The rules below each take one kind of element out; anything
// they leave keeps its markup, in its place, inside one group for the move it was under.

/** The rewrites, each on unless switched off (a benchmark weighs one by switching it off). */
export interface RewriteRules {
  foldMoves: boolean;
  uprightLines: boolean;
  joinLines: boolean;
  joinStrokes: boolean;
  glyphPaths: boolean;
  tightTags: boolean;
}

export const ALL_RULES: Readonly<RewriteRules> = {
  foldMoves: true,
  uprightLines: true,
  joinLines: true,
  joinStrokes: true,
  glyphPaths: true,
  tightTags: true,
};

const GLYPH_SYMBOL = /<symbol id="([^"]+)" overflow="visible">\s*<path ([^>]*)\/>\s*<\/symbol>/g;
const HAS_ID = /\bid=/;
const REFERENCE = /(?:href="#|url\(#)([^")]+)/g;
const NUM = String.raw`[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?`;
const TRANSLATE = String.raw`\s+transform="translate\((${NUM})(?:\s*,\s*|\s+)(${NUM})\)"`;
// Classes count only where a style sheet could select them.
const MOVE_GROUP = new RegExp(String.raw`^(?:\s+class="[^"]*"|${TRANSLATE})*$`);
const BARE_MOVE_GROUP = new RegExp(String.raw`^(?:${TRANSLATE})?$`);
const LINE = ' class="typst-text" transform="scale(1, -1)"';
const LINE_GLYPH = /^ xlink:href="#([^"]+)" x="([^"]+)" fill="([^"]+)"$/;
const OPAQUE = /^#[0-9a-fA-F]{6}$/;
const PLAIN_STROKE =
  /^( class="typst-shape" fill="none" stroke="#[0-9a-fA-F]{6}"(?: stroke-(?:width|linecap|linejoin|miterlimit)="[^"]*")*) d="([^"]*)"$/;

/** A glyph turned upright: its start point in 1/100 pt, and the rest of its outline relative to it. */
export interface UprightGlyph {
  x: number;
  y: number;
  rest: string;
}

/**
 * A glyph outline of absolute M/L/Q/C/Z commands, turned upright (y to -y), or null
 * for any other path data. Its points are whole hundredths of a point: a start point,
 * then steps between points rounded alike, so no error adds up.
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

/** A page being rewritten: its glyphs, what it has written, and the path being drawn. */
class Rewrite {
  readonly out: string[] = [];
  /** The glyphs that placed lines drew. */
  readonly placed = new Set<string>();
  lines = 0;
  // The pieces of the path being drawn: all alike, nothing drawn between them.
  alike = '';
  private pieces: string[] = [];
  private path: (d: string) => string = String;

  constructor(
    readonly svg: string,
    readonly glyphs: ReadonlyMap<string, UprightGlyph | null>,
    readonly moveGroup: RegExp,
    readonly rules: Readonly<RewriteRules>,
  ) {}

  flush() {
    if (this.pieces.length > 0) this.out.push(this.path(this.pieces.join('')));
    this.alike = '';
    this.pieces = [];
  }

  /** Adds a piece to the path being drawn, which ends first unless it is drawn alike (`key`). */
  draw(key: string, piece: string, pathOf: (d: string) => string) {
    if (key !== this.alike) this.flush();
    this.alike = key;
    this.path = pathOf;
    this.pieces.push(piece);
  }

  walk(elements: readonly SvgElement[], dx: number, dy: number) {
    const { rules } = this;
    for (const el of elements) {
      if (rules.foldMoves && foldMove(this, el, dx, dy)) continue;
      if (rules.uprightLines && uprightLine(this, el, dx, dy)) continue;
      if (rules.joinStrokes && joinStroke(this, el, dx, dy)) continue;
      this.keep(el, dx, dy);
    }
  }

  /** An element no rule takes: its markup, under one group for its move. */
  keep(el: SvgElement, dx: number, dy: number) {
    this.flush();
    const moved = dx !== 0 || dy !== 0;
    if (moved) this.out.push(`<g transform="translate(${point(dx)} ${point(dy)})">`);
    if (el.name === 'g' && !el.text && !el.empty) {
      // A group doing more than moving keeps its own coordinates for what it holds.
      this.out.push(this.svg.slice(el.start, el.open));
      this.walk(el.children, 0, 0);
      this.flush();
      this.out.push('</g>');
    } else this.out.push(this.svg.slice(el.start, el.end));
    if (moved) this.out.push('</g>');
  }
}

// saves ~9 % of the preview's time on a 3-page invoice
/** A group that only moves what it holds is folded into its content's coordinates. */
function foldMove(page: Rewrite, el: SvgElement, dx: number, dy: number): boolean {
  if (el.name !== 'g' || el.text) return false;
  const move = page.moveGroup.exec(el.attrs);
  if (!move) return false;
  page.walk(el.children, dx + Number(move[1] ?? 0), dy + Number(move[2] ?? 0));
  return true;
}

// saves ~25 % of the preview's time on a 3-page invoice
/**
 * A line whose every glyph is a plain outline becomes one path per fill, each glyph at
 * its offset, upright, in hundredths of a point that the path's transform scales back
 * (a line's glyphs share a font, wound alike, so one path fills what their own paths
 * filled). False, nothing drawn, if any glyph is something else.
 */
function uprightLine(page: Rewrite, line: SvgElement, dx: number, dy: number): boolean {
  if (line.name !== 'g' || line.text || line.attrs !== LINE) return false;
  const uses: [UprightGlyph, number, string, string][] = [];
  for (const use of line.children) {
    const m = use.name === 'use' && use.empty ? LINE_GLYPH.exec(use.attrs) : null;
    const glyph = m && page.glyphs.get(m[1]);
    const x = m ? Math.round(Number(m[2]) * 100) : NaN;
    if (!glyph || !Number.isFinite(x)) return false;
    uses.push([glyph, x, m[3], m[1]]);
  }
  const ox = Math.round(dx * 100);
  const oy = Math.round(dy * 100);
  if (uses.length === 0 || !Number.isFinite(ox) || !Number.isFinite(oy)) return false;
  page.lines++;
  for (const [glyph, x, fill, id] of uses) {
    page.placed.add(id);
    const y = glyph.y + oy;
    page.draw(
      runKey(page, fill),
      `M${glyph.x + x + ox}${y < 0 ? '' : ' '}${y}${glyph.rest}`,
      (d) => `<path transform="scale(.01)" d="${d}" fill="${fill}"/>`,
    );
  }
  return true;
}

// saves ~3 % of the preview's time on a 3-page invoice
/**
 * Neighbouring lines in one opaque colour join into one path: side by side they cover
 * what they covered one by one. A colour that is not opaque would show where two lines
 * overlap, so its lines stay apart.
 */
function runKey(page: Rewrite, fill: string): string {
  return page.rules.joinLines && OPAQUE.test(fill) ? `run ${fill}` : `run ${fill} ${page.lines}`;
}

// saves ~1 % of the preview's time on a 3-page invoice (within the figure's noise)
/**
 * Neighbouring plain solid strokes drawn alike join into one path, their moves folded
 * into their outlines (a stroke of several pieces draws each piece alone).
 */
function joinStroke(page: Rewrite, el: SvgElement, dx: number, dy: number): boolean {
  const stroke = el.name === 'path' && el.empty ? PLAIN_STROKE.exec(el.attrs) : null;
  const outline = stroke && movedOutline(stroke[2], dx, dy);
  if (!stroke || outline === null) return false;
  const key = `stroke${stroke[1]}`;
  page.draw(key, page.alike === key ? ` ${outline}` : outline, (d) => `<path${stroke[1]} d="${d}"/>`);
  return true;
}

/**
 * The glyphs of the page's symbols, by id: upright for a symbol of one path of plain
 * outline, null for one the lines cannot place. `outlines` carries them from page to page.
 */
function pageGlyphs(svg: string, outlines: Map<string, UprightGlyph | null>): Map<string, UprightGlyph | null> {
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
  return glyphs;
}

// saves nothing on a 3-page invoice (only its lines use glyphs, so its pages come out the same); serves pages that use a glyph elsewhere
/**
 * A glyph that only placed lines used goes; any other glyph symbol becomes its path (no
 * nested viewport per glyph).
 */
function glyphSymbols(lean: string, placed: ReadonlySet<string>, rules: Readonly<RewriteRules>): string {
  const referenced = new Set(Array.from(lean.matchAll(REFERENCE), (m) => m[1]));
  return lean.replace(GLYPH_SYMBOL, (symbol, id: string, attrs: string) =>
    HAS_ID.test(attrs) ? symbol : placed.has(id) && !referenced.has(id) ? '' : rules.glyphPaths ? `<path id="${id}" ${attrs}/>` : symbol,
  );
}

// saves ~7 % of the preview's time on a 3-page invoice, partly as the emptied glyph list then lets the pages share one image
/** A page without text loses the indentation between its tags. */
const tightTags = (lean: string) => (HAS_TEXT.test(lean) ? lean : lean.replace(/>\s+</g, '><'));

/**
 * The same page drawn with fewer elements; a page it does not read stays as it is.
 * The pages of one document share their glyphs: `outlines` (outline path data to its
 * upright glyph) carries them from page to page.
 */
export function leanSvg(svg: string, outlines = new Map<string, UprightGlyph | null>(), rules: Readonly<RewriteRules> = ALL_RULES): string {
  const root = pageTree(svg);
  if (!root) return svg;
  const glyphs = rules.uprightLines ? pageGlyphs(svg, outlines) : new Map<string, UprightGlyph | null>();
  const page = new Rewrite(svg, glyphs, /<style\b/.test(svg) ? BARE_MOVE_GROUP : MOVE_GROUP, rules);
  page.walk(root.children, 0, 0);
  page.flush();
  const lean = glyphSymbols(svg.slice(root.start, root.open) + page.out.join('') + '</svg>', page.placed, rules);
  return rules.tightTags ? tightTags(lean) : lean;
}
