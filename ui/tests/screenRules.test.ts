// Small rules of the shared screen parts: the keys of in-place editing, the
// quick-search hint per system, and the pages of a long list.
import { describe, expect, it } from 'vitest';

import { editKeyAction } from '../src/components/EditableField';
import { pageOf } from '../src/components/PagedList';
import { searchModifierLabel } from '../src/layout/AppHeader';

describe('in-place edit keys', () => {
  const key = (key: string, tagName = 'INPUT', more: { ctrlKey?: boolean; defaultPrevented?: boolean } = {}) =>
    editKeyAction({ key, ctrlKey: false, metaKey: false, defaultPrevented: false, target: { tagName }, ...more });
  it.each([
    ['Enter in a text field saves', key('Enter'), 'save'],
    ['Escape cancels', key('Escape'), 'cancel'],
    ['Enter in a text area is a line break', key('Enter', 'TEXTAREA'), null],
    ['Ctrl+Enter in a text area saves', key('Enter', 'TEXTAREA', { ctrlKey: true }), 'save'],
    ['a key an open choice list used is left to it', key('Enter', 'INPUT', { defaultPrevented: true }), null],
    ['other keys do nothing', key('a'), null],
  ])('%s', (_, got, want) => expect(got).toBe(want));
});

describe('quick-search hint', () => {
  it.each([
    ['Linux x86_64', 'Strg'],
    ['Win32', 'Strg'],
    ['MacIntel', '⌘'],
    ['iPad', '⌘'],
  ])('%s → %s', (platform, label) => expect(searchModifierLabel(platform)).toBe(label));
});

describe('pages of a long list', () => {
  const items = Array.from({ length: 5000 }, (_, i) => i);
  it('cuts the list into pages of fifty and keeps the page within range', () => {
    expect(pageOf(items, 1)).toMatchObject({ pages: 100, current: 1 });
    expect(pageOf(items, 1).items).toHaveLength(50);
    expect(pageOf(items, 100).items.at(-1)).toBe(4999);
    expect(pageOf(items, 101)).toMatchObject({ current: 100 });
    expect(pageOf(items.slice(0, 51), 2).items).toEqual([50]);
    expect(pageOf([], 3)).toEqual({ pages: 1, current: 1, items: [] });
  });
});
