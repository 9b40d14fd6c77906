// Reads the typesetter's SVG pages: the markup as a tree of elements, and path data of
// absolute commands number by number. Both refuse what they do not read, so a rewrite
// built on them leaves such a page as it is.

/** Text the image lays out itself: whitespace between its tags may show. */
export const HAS_TEXT = /<(?:text|foreignObject)\b/;

const ARITY: Record<string, number> = { M: 2, L: 2, Q: 4, C: 6, Z: 0 };
const TAG = /<(\/?)([A-Za-z][\w:.-]*)((?:\s+[\w:.-]+="[^"<]*")*)\s*(\/?)>/y;

const isDigit = (c: number) => c >= 48 && c <= 57;

/** The end of the number that starts at i in d, or -1 if none starts there. */
function numberEnd(d: string, i: number): number {
  let c = d.charCodeAt(i);
  if (c === 43 || c === 45) c = d.charCodeAt(++i); // + -
  let digits = 0;
  while (isDigit(c)) ((c = d.charCodeAt(++i)), digits++);
  if (c === 46) {
    c = d.charCodeAt(++i);
    while (isDigit(c)) ((c = d.charCodeAt(++i)), digits++);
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
 * Reads path data of absolute M/L/Q/C/Z commands: each command letter, then each of
 * its numbers with its count among the command's numbers so far. False, part way
 * through, for any other path data.
 */
export function walkOutline(
  d: string,
  command: (letter: string) => void,
  number: (value: number, count: number, letter: string, arity: number) => void,
): boolean {
  let letter = '';
  let arity = 0;
  let args = 0;
  const complete = () => (arity === 0 ? args === 0 : args > 0 && args % arity === 0);
  for (let i = 0; i < d.length;) {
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

export interface SvgElement {
  name: string;
  attrs: string;
  start: number;
  /** The end of its start tag, and of the element. */
  open: number;
  end: number;
  empty: boolean;
  /** It holds characters, not only elements. */
  text: boolean;
  children: SvgElement[];
}

/** The page's elements as a tree, or null for markup it does not read (comments, declarations, loose tags). */
export function pageTree(svg: string): SvgElement | null {
  const root: SvgElement = { name: '', attrs: '', start: 0, open: 0, end: svg.length, empty: false, text: false, children: [] };
  const open = [root];
  for (let i = 0; i < svg.length;) {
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
      const el: SvgElement = { name, attrs, start: i, open: end, end, empty: Boolean(empty), text: false, children: [] };
      parent.children.push(el);
      if (!empty) open.push(el);
    }
    i = end;
  }
  const [page] = root.children;
  return open.length === 1 && !root.text && root.children.length === 1 && page.name === 'svg' && !page.text ? page : null;
}
