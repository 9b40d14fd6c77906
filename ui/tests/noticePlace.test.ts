import { describe, expect, it } from 'vitest';

import { noticePlace, type Box } from '../src/lib/noticePlace';

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });
const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe('where the notices show', () => {
  // [what, window, dialogs, room, expected column]
  const cases: [string, [number, number], Box[], Box | undefined, { top: number; right: number; width: number; maxHeight: number }][] = [
    ['no dialog: top right, full width', [1024, 700], [], undefined, { top: 16, right: 16, width: 400, maxHeight: 668 }],
    ['a narrow window: the window less its margins', [360, 700], [], undefined, { top: 16, right: 16, width: 328, maxHeight: 668 }],
    ['beside a middle dialog', [1024, 700], [box(292, 60, 732, 640)], undefined, { top: 16, right: 16, width: 260, maxHeight: 668 }],
    [
      'a narrow room beside, room below: below',
      [1024, 700],
      [box(202, 35, 822, 255)],
      undefined,
      { top: 271, right: 16, width: 400, maxHeight: 413 },
    ],
    [
      'a narrow room beside and none below or above: beside',
      [1024, 700],
      [box(202, 35, 822, 690)],
      undefined,
      { top: 16, right: 16, width: 170, maxHeight: 668 },
    ],
    [
      'a wide dialog with room below it',
      [1024, 700],
      [box(122, 40, 902, 400)],
      undefined,
      { top: 416, right: 16, width: 400, maxHeight: 268 },
    ],
    [
      'a wide dialog with room above it',
      [1024, 700],
      [box(122, 300, 902, 690)],
      undefined,
      { top: 16, right: 16, width: 400, maxHeight: 268 },
    ],
    [
      'a full-window dialog: over its room',
      [1024, 700],
      [box(0, 0, 1024, 700)],
      box(0, 60, 1024, 640),
      { top: 76, right: 16, width: 400, maxHeight: 548 },
    ],
    [
      'two dialogs count as one',
      [1024, 700],
      [box(292, 60, 732, 640), box(122, 300, 902, 690)],
      box(122, 360, 902, 630),
      { top: 376, right: 138, width: 400, maxHeight: 238 },
    ],
  ];
  it.each(cases)('%s', (_what, [w, h], dialogs, room, expected) => {
    expect(noticePlace(w, h, dialogs, room)).toEqual(expected);
  });

  it('never lies over a dialog, whatever its size', () => {
    for (const [w, h] of [
      [1024, 700],
      [1280, 800],
    ])
      for (const width of [320, 440, 620, 780, 900, w])
        for (const height of [200, 450, 600, h]) {
          const left = (w - width) / 2;
          const top = Math.max(0, (h - height) / 2);
          const dialog = box(left, top, left + width, top + height);
          const room = box(dialog.left, dialog.top + 60, dialog.right, dialog.bottom - 60);
          const p = noticePlace(w, h, [dialog], room);
          const column = box(w - p.right - p.width, p.top, w - p.right, p.top + p.maxHeight);
          const free = [box(dialog.left, dialog.top, dialog.right, room.top), box(dialog.left, room.bottom, dialog.right, dialog.bottom)];
          const over = overlaps(column, dialog);
          expect(over ? free.some((f) => overlaps(column, f)) : false, `${width} × ${height} in ${w} × ${h}`).toBe(false);
          expect(p.width).toBeGreaterThan(150);
        }
  });
});
