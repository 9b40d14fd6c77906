// The text of the dictation editor and its editable area. The area holds one
// block element per line; its visible text joins the lines with line breaks, and
// caret offsets count characters of that text. The walk below is shared by the
// text, the caret offset and the placing of the caret, so that they always agree.

const SPACE_END = /\s$/;
const SPACE_START = /^\s/;

/** Joins two pieces with one blank unless either is empty or already has white space at the seam. */
export function joinWithBlank(before: string, after: string): string {
  if (!before || !after || SPACE_END.test(before) || SPACE_START.test(after)) return before + after;
  return `${before} ${after}`;
}

/** The text split at `offset` (clamped; the end when none). */
export function splitAt(text: string, offset: number | null | undefined): [string, string] {
  const at = offset === null || offset === undefined ? text.length : Math.max(0, Math.min(offset, text.length));
  return [text.slice(0, at), text.slice(at)];
}

/**
 * The final text of a dictation merged into `text` at `offset`, and the caret
 * just before the part after it. An empty result leaves the text unchanged.
 */
export function mergeDictation(text: string, offset: number | null | undefined, result: string): { text: string; caret: number } {
  const [before, after] = splitAt(text, offset);
  if (!result) return { text, caret: before.length };
  const merged = joinWithBlank(joinWithBlank(before, result), after);
  return { text: merged, caret: merged.length - after.length };
}

/** What the area shows while a dictation runs: the text so far and the pending words apart. */
export function liveParts(text: string, offset: number | null | undefined, confirmed: string, pending: string) {
  const [before, after] = splitAt(text, offset);
  const head = joinWithBlank(before, confirmed);
  const pendingShown = joinWithBlank(head, pending).slice(head.length);
  const sofar = head + pendingShown;
  const dictated = confirmed !== '' || pending !== '';
  const tail = dictated ? joinWithBlank(sofar, after).slice(sofar.length) : after;
  return { head, pending: pendingShown, tail };
}

// --- The area's DOM

const BLOCKS = new Set(['DIV', 'P', 'LI', 'UL', 'OL', 'BLOCKQUOTE', 'PRE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
const isBlock = (node: Node) => node.nodeType === Node.ELEMENT_NODE && BLOCKS.has((node as Element).tagName);
const isBr = (node: Node) => node.nodeType === Node.ELEMENT_NODE && (node as Element).tagName === 'BR';

/** A line-break element that only keeps its line open: the last thing in its block. */
function isPlaceholderBr(br: Node): boolean {
  for (let next = br.nextSibling; next; next = next.nextSibling) {
    if (next.nodeType === Node.TEXT_NODE && (next as Text).data === '') continue;
    return false;
  }
  return true;
}

type Visit =
  | { kind: 'text'; node: Text; start: number }
  | { kind: 'br'; node: Element; start: number; placeholder: boolean }
  | { kind: 'point'; node: Node; offset: number; start: number };

/**
 * Walks the area in document order. Blocks are separated by one line break
 * (emitted lazily, before the next content, so that nested or empty blocks do
 * not add extra lines); a line-break element counts as one character unless it
 * only holds its line open. `visit` returning true stops the walk.
 */
function walk(area: Node, visit: (v: Visit) => boolean | void, point?: { node: Node; offset: number }): string {
  let out = '';
  let hasContent = false;
  let pendingBreak = false;
  let stopped = false;
  const flush = () => {
    if (pendingBreak && hasContent) out += '\n';
    pendingBreak = false;
  };
  const atPoint = (node: Node, offset: number) => {
    if (!point || point.node !== node || point.offset !== offset) return;
    flush();
    if (visit({ kind: 'point', node, offset, start: out.length })) stopped = true;
  };
  const go = (node: Node) => {
    const children = Array.from(node.childNodes);
    children.forEach((child, index) => {
      if (stopped) return;
      atPoint(node, index);
      if (stopped) return;
      if (child.nodeType === Node.TEXT_NODE) {
        const text = child as Text;
        if (text.data === '' && !(point && point.node === text)) return;
        flush();
        if (point && point.node === text) {
          if (visit({ kind: 'point', node: text, offset: point.offset, start: out.length + point.offset })) {
            stopped = true;
            return;
          }
        }
        if (visit({ kind: 'text', node: text, start: out.length })) {
          stopped = true;
          return;
        }
        out += text.data;
        hasContent = true;
      } else if (isBr(child)) {
        flush();
        const placeholder = isPlaceholderBr(child);
        if (visit({ kind: 'br', node: child as Element, start: out.length, placeholder })) {
          stopped = true;
          return;
        }
        if (!placeholder) out += '\n';
        hasContent = true;
      } else if (isBlock(child)) {
        if (hasContent) pendingBreak = true;
        go(child);
        if (hasContent) pendingBreak = true;
      } else {
        go(child);
      }
    });
    if (!stopped) atPoint(node, children.length);
  };
  go(area);
  return out;
}

/** The area's visible text: its lines joined by line breaks. */
export function areaText(area: Node): string {
  return walk(area, () => {});
}

/**
 * The caret's offset in the area's text; the text's length when the selection
 * is not inside the area.
 */
export function caretOffset(area: Node, selection: Selection | null = document.getSelection()): number {
  const node = selection?.focusNode;
  if (!selection || selection.rangeCount === 0 || !node || !area.contains(node)) return areaText(area).length;
  let found = -1;
  const text = walk(
    area,
    (v) => {
      if (v.kind !== 'point') return false;
      found = v.start;
      return true;
    },
    { node, offset: selection.focusOffset },
  );
  return found < 0 ? text.length : found;
}

/** Places the caret at `offset` of the area's text; at a line-break element, at the start of its line. */
export function placeCaret(area: Node, offset: number, selection: Selection | null = document.getSelection()): void {
  if (!selection) return;
  const range = document.createRange();
  let placed = false;
  walk(area, (v) => {
    if (v.kind === 'text' && offset >= v.start && offset <= v.start + v.node.data.length) {
      range.setStart(v.node, offset - v.start);
      placed = true;
    } else if (v.kind === 'br' && offset <= v.start) {
      const parent = v.node.parentNode!;
      range.setStart(parent, Array.prototype.indexOf.call(parent.childNodes, v.node));
      placed = true;
    }
    return placed;
  });
  if (!placed) {
    range.selectNodeContents(area);
    range.collapse(false);
  } else {
    range.collapse(true);
  }
  selection.removeAllRanges();
  selection.addRange(range);
}

function appendInline(target: Node, text: string) {
  const doc = target.ownerDocument ?? document;
  text.split('\n').forEach((part, i) => {
    if (i > 0) target.appendChild(doc.createElement('br'));
    if (part) target.appendChild(doc.createTextNode(part));
  });
}

/** Fills the area with one block per line; an empty line is a block holding one line-break element. */
export function fillArea(area: HTMLElement, text: string): void {
  const doc = area.ownerDocument;
  const blocks = text.split('\n').map((line) => {
    const block = doc.createElement('div');
    block.appendChild(line ? doc.createTextNode(line) : doc.createElement('br'));
    return block;
  });
  area.replaceChildren(...blocks);
}

/** The live view of a running dictation: the pending words set off in a span of `pendingClass`. */
export function fillLive(area: HTMLElement, parts: { head: string; pending: string; tail: string }, pendingClass: string): void {
  if (!parts.pending) {
    fillArea(area, parts.head + parts.tail);
    return;
  }
  area.replaceChildren();
  appendInline(area, parts.head);
  const span = area.ownerDocument.createElement('span');
  span.className = pendingClass;
  span.textContent = parts.pending;
  area.appendChild(span);
  appendInline(area, parts.tail);
}
