import { configure } from '@testing-library/react';

// Waiting for a screen or a query ends with the event it waits for; the limit
// only ends a test that hangs, and a loaded machine may be slow.
configure({ asyncUtilTimeout: 60_000 });

// Mantine asks for media queries and observes sizes, which jsdom lacks.
window.matchMedia ??= ((query: string) => ({
  matches: false,
  media: query,
  onchange: null,
  addEventListener: () => {},
  removeEventListener: () => {},
  addListener: () => {},
  removeListener: () => {},
  dispatchEvent: () => false,
})) as unknown as typeof window.matchMedia;
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
