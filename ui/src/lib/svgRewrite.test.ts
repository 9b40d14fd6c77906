// The rewrites that draw a typeset SVG page with fewer elements.
import { describe, expect, it } from 'vitest';

import { ALL_RULES, leanSvg, uprightGlyph } from './svgRewrite';

describe('lean page', () => {
  const page = (body: string) => `<svg xmlns="http://www.w3.org/2000/svg">\n    <defs>\n        ${body}\n    </defs>\n</svg>`;
  const glyph = '<symbol id="g1" overflow="visible">\n            <path d="M 0 0 L 1 1 Z "/>\n        </symbol>';
  it.each([
    [
      'a glyph symbol becomes its path',
      page(glyph),
      '<svg xmlns="http://www.w3.org/2000/svg"><defs><path id="g1" d="M 0 0 L 1 1 Z "/></defs></svg>',
    ],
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
      '<svg xmlns="http://www.w3.org/2000/svg"><defs>\n        <path id="g1" d="M 0 0 L 1 1 Z "/></defs><text><tspan>a</tspan> <tspan>b</tspan></text><defs>\n    </defs></svg>',
    ],
  ])('%s', (_, svg, lean) => {
    expect(leanSvg(svg)).toBe(lean);
    expect(new DOMParser().parseFromString(lean, 'image/svg+xml').querySelector('parsererror')).toBeNull();
  });
});

describe('upright glyph', () => {
  it.each([
    [
      'lines, a second contour after Z, a quadratic',
      'M 1 1 L 2 2 L 2 1 Z M 3 3 Q 4 4 5 3 Z ',
      { x: 100, y: -100, rest: 'l100-100l0 100zm200-200q100-100 200 0z' },
    ],
    ['further points of the opening M', 'M 0 0 1 1 2 0 Z', { x: 0, y: 0, rest: 'l100-100 100 100z' }],
    ['a cubic, exponents, rounding to 1/100', 'M 1e1 -.5 C 1 1 2 2 3.004 2.996 Z', { x: 1000, y: 50, rest: 'c-900-150-800-250-700-350z' }],
  ])('%s', (_, d, glyph) => expect(uprightGlyph(d)).toEqual(glyph));

  it.each([
    ['a missing coordinate', 'M 0 0 L 1'],
    ['a command it does not place', 'M 0 0 H 1'],
    ['relative commands', 'm 0 0 l 1 1 z'],
    ['no opening M', 'L 0 0'],
    ['a number after Z', 'M 0 0 Z 1 1'],
    ['a number the page would not read', 'M 0 0 L 0x1 2'],
    ['nothing', ''],
  ])('refuses %s', (_, d) => expect(uprightGlyph(d)).toBeNull());
});

describe('lean page: lines of glyphs', () => {
  const svg = (body: string, defs: string) =>
    `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">\n    <g>\n        ${body}\n    </g>\n    <defs id="glyph">\n        ${defs}\n    </defs>\n</svg>`;
  const symbol = (id: string, inner: string) => `<symbol id="${id}" overflow="visible">\n            ${inner}\n        </symbol>`;
  const A = symbol('gA', '<path d="M 0 0 L 1 2 Z "/>');
  const B = symbol('gB', '<path d="M 0 1 Q 1 1 1 0 Z "/>');
  const use = (id: string, x: string, fill = '#000000') => `<use xlink:href="#${id}" x="${x}" fill="${fill}"/>`;
  const line = (...uses: string[]) =>
    `<g class="typst-text" transform="scale(1, -1)">\n            ${uses.join('\n            ')}\n        </g>`;
  const moved = (inner: string) => `<g transform="translate(10 20.004)">\n        ${inner}\n        </g>`;
  const lean = (body: string, defs = '') =>
    `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">${body}<defs id="glyph">${defs}</defs></svg>`;
  const AB = 'M1000 2000l100-200zM1550 1900q100 0 100 100z';

  it.each([
    [
      'a moved line becomes one upright path, its glyphs gone',
      svg(moved(line(use('gA', '0'), use('gB', '5.5'))), A + B),
      lean(`<path transform="scale(.01)" d="${AB}" fill="#000000"/>`),
    ],
    [
      'a line by itself, in two fills',
      svg(line(use('gA', '0'), use('gB', '0.004', '#aaaaaa'), use('gA', '2')), A + B),
      lean(
        '<path transform="scale(.01)" d="M0 0l100-200z" fill="#000000"/><path transform="scale(.01)" d="M0-100q100 0 100 100z" fill="#aaaaaa"/><path transform="scale(.01)" d="M200 0l100-200z" fill="#000000"/>',
      ),
    ],
    [
      'a glyph also used outside a line stays for that use',
      svg(`${line(use('gA', '0'))}<use xlink:href="#gA" x="1" y="1" fill="#000000"/>`, A),
      lean(
        '<path transform="scale(.01)" d="M0 0l100-200z" fill="#000000"/><use xlink:href="#gA" x="1" y="1" fill="#000000"/>',
        '<path id="gA" d="M 0 0 L 1 2 Z "/>',
      ),
    ],
    [
      'a line using an id that is not a glyph stays as it is',
      svg(line(use('gA', '0'), use('gI', '3')), A + symbol('gI', '<image width="4" height="4" xlink:href="data:image/png;base64,AAAA"/>')),
      lean(
        '<g class="typst-text" transform="scale(1, -1)"><use xlink:href="#gA" x="0" fill="#000000"/><use xlink:href="#gI" x="3" fill="#000000"/></g>',
        '<path id="gA" d="M 0 0 L 1 2 Z "/><symbol id="gI" overflow="visible"><image width="4" height="4" xlink:href="data:image/png;base64,AAAA"/></symbol>',
      ),
    ],
    [
      'an image and shapes keep their place between the lines',
      svg(
        `${line(use('gA', '0'))}<image width="9" height="9" xlink:href="data:image/png;base64,AAAA"/><path class="typst-shape" fill="none" stroke="#000000" d="M 0 0 L 9 0 "/>${moved(line(use('gB', '0')))}`,
        A + B,
      ),
      lean(
        '<path transform="scale(.01)" d="M0 0l100-200z" fill="#000000"/><image width="9" height="9" xlink:href="data:image/png;base64,AAAA"/><path class="typst-shape" fill="none" stroke="#000000" d="M 0 0 L 9 0 "/><path transform="scale(.01)" d="M1000 1900q100 0 100 100z" fill="#000000"/>',
      ),
    ],
    [
      'a page without text loses only its indentation',
      svg('<path class="typst-shape" fill="none" stroke="#000000" d="M 0 0 L 9 0 "/>', ''),
      lean('<path class="typst-shape" fill="none" stroke="#000000" d="M 0 0 L 9 0 "/>'),
    ],
  ])('%s', (_, page, expected) => {
    expect(leanSvg(page)).toBe(expected);
    expect(new DOMParser().parseFromString(expected, 'image/svg+xml').querySelector('parsererror')).toBeNull();
  });

  it('reads a glyph shared by several pages once', () => {
    const outlines = new Map();
    const page = svg(line(use('gA', '0')), A);
    expect(leanSvg(page, outlines)).toBe(leanSvg(page));
    expect([...outlines.keys()]).toEqual(['M 0 0 L 1 2 Z ']);
  });
});

describe('lean page: moves folded, neighbours drawn alike joined', () => {
  const open = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">';
  const page = (body: string) =>
    `${open}${body}<defs id="glyph"><symbol id="gA" overflow="visible"><path d="M 0 0 L 1 2 Z "/></symbol></defs></svg>`;
  const lean = (body: string, glyph = '') => `${open}${body}<defs id="glyph">${glyph}</defs></svg>`;
  const unplaced = '<path id="gA" d="M 0 0 L 1 2 Z "/>';
  const line = (x = '0', fill = '#000000') =>
    `<g class="typst-text" transform="scale(1, -1)"><use xlink:href="#gA" x="${x}" fill="${fill}"/></g>`;
  const moved = (x: string, y: string, inner: string) => `<g class="typst-group" transform="translate(${x} ${y})">${inner}</g>`;
  const run = (d: string, fill = '#000000') => `<path transform="scale(.01)" d="${d}" fill="${fill}"/>`;
  const stroke = (d: string, extra = '') => `<path class="typst-shape" fill="none" stroke="#000000" stroke-width="0.5"${extra} d="${d}"/>`;
  const image = '<image width="9" height="9" xlink:href="data:image/png;base64,AAAA"/>';
  it.each([
    [
      'lines under nested moves take the moves into their starts, and neighbours of one fill join',
      page(moved('1.5', '2', `<g>${line()}</g>${moved('0', '-3.004', line('2'))}`)),
      lean(run('M150 200l100-200zM350-100l100-200z')),
    ],
    [
      'a colour that is not opaque, another fill, an image or a shape between lines keeps them apart, in their order',
      page(
        `${line('0', '#00000080')}${line('1', '#00000080')}${line('2')}${moved('2', '3', image)}${line('3')}${stroke('M 0 0 L 1 0 ')}${line('4')}`,
      ),
      lean(
        `${run('M0 0l100-200z', '#00000080')}${run('M100 0l100-200z', '#00000080')}${run('M200 0l100-200z')}<g transform="translate(2 3)">${image}</g>` +
          `${run('M300 0l100-200z')}${stroke('M 0 0 L 1 0 ')}${run('M400 0l100-200z')}`,
      ),
    ],
    [
      'plain strokes under moves join into one outline moved alike',
      page(`${moved('10', '0.25', stroke('M 0 0 L 0 5.5 '))}${moved('0.1', '0.2', stroke('M 1 1 C 1 2 3 4 5 6 Q 1 1 2 2 Z'))}`),
      lean(stroke('M 10 0.25 L 10 5.75 M 1.1 1.2 C 1.1 2.2 3.1 4.2 5.1 6.2 Q 1.1 1.2 2.1 2.2 Z'), unplaced),
    ],
    [
      'a stroke drawn otherwise, or of commands it does not move, stays as it was under its move',
      page(moved('1', '1', `${stroke('M 0 0 L 1 0', ' stroke-dasharray="1 1"')}${stroke('M 0 0 H 1')}`)),
      lean(
        `<g transform="translate(1 1)">${stroke('M 0 0 L 1 0', ' stroke-dasharray="1 1"')}</g><g transform="translate(1 1)">${stroke('M 0 0 H 1')}</g>`,
        unplaced,
      ),
    ],
    [
      'a group doing more than moving keeps its coordinates for what it holds',
      page(`<g transform="scale(2)">${moved('1', '1', line())}</g>${moved('1', '0', '<g opacity="0.5"><path d="M 0 0"/></g>')}`),
      lean(
        `<g transform="scale(2)">${run('M100 100l100-200z')}</g><g transform="translate(1 0)"><g opacity="0.5"><path d="M 0 0"/></g></g>`,
      ),
    ],
    [
      'with a style sheet, a group with a class stays',
      page(`<style>.typst-group { opacity: .5 }</style>${moved('1', '1', line())}`),
      lean(`<style>.typst-group { opacity: .5 }</style><g class="typst-group" transform="translate(1 1)">${run('M0 0l100-200z')}</g>`),
    ],
  ])('%s', (_, svg, expected) => {
    expect(leanSvg(svg)).toBe(expected);
    expect(new DOMParser().parseFromString(expected, 'image/svg+xml').querySelector('parsererror')).toBeNull();
  });

  it.each([
    ['a comment', `${open}<!-- a --><g transform="translate(1 1)"><path d="M 0 0"/></g></svg>`],
    ['unbalanced tags', `${open}<g transform="translate(1 1)"><path d="M 0 0"/></svg>`],
    ['text outside its root', `${open}<g transform="translate(1 1)"><path d="M 0 0"/></g></svg>x`],
  ])('leaves a page with %s as it is', (_, svg) => expect(leanSvg(svg)).toBe(svg));
});

describe('lean page: each rule switched off alone', () => {
  const group = (x: string, y: string, inner: string) => `<g class="typst-group" transform="translate(${x} ${y})">${inner}</g>`;
  const line = (x: string) => `<g class="typst-text" transform="scale(1, -1)"><use xlink:href="#gA" x="${x}" fill="#000000"/></g>`;
  const stroke = (d: string) => `<path class="typst-shape" fill="none" stroke="#000000" d="${d}"/>`;
  const symbol = (id: string) => `<symbol id="${id}" overflow="visible"><path d="M 0 0 L 1 2 Z "/></symbol>`;
  const page = [
    '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">',
    group('1', '2', line('0') + line('2')),
    group('0', '1', stroke('M 0 0 L 1 0')),
    stroke('M 0 0 L 0 1'),
    '<use xlink:href="#gB" x="1" y="1" fill="#000000"/>',
    `<defs id="glyph">\n        ${symbol('gA')}\n        ${symbol('gB')}\n    </defs>`,
    '</svg>',
  ].join('\n    ');
  it.each([
    ['foldMoves', 'transform="translate(1 2)"'],
    ['uprightLines', '<use xlink:href="#gA"'],
    ['joinLines', 'fill="#000000"/><path transform="scale(.01)"'],
    ['joinStrokes', 'd="M 0 0 L 0 1"'],
    ['glyphPaths', '<symbol id="gB"'],
    ['tightTags', '>\n'],
  ] as const)('%s: its rewrite alone is left out', (rule, mark) => {
    const all = leanSvg(page);
    const without = leanSvg(page, undefined, { ...ALL_RULES, [rule]: false });
    expect(all).not.toContain(mark);
    expect(without).toContain(mark);
    expect(new DOMParser().parseFromString(without, 'image/svg+xml').querySelector('parsererror')).toBeNull();
  });
});
