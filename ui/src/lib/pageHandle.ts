import { emit, invokeCommand, listen } from '../api/transport';

declare global {
  interface Window {
    __velmoranPage?: { invokeCommand: typeof invokeCommand; listen: typeof listen; emit: typeof emit };
  }
}

// The page's own transport on the window object, for the developer console and
// for browser tests (Chromium and the real window). It grants nothing new: any
// script of the page can reach the host through the same transport anyway.
export function exposePageHandle() {
  Object.defineProperty(window, '__velmoranPage', {
    value: Object.freeze({ invokeCommand, listen, emit }),
    writable: false,
    configurable: false,
  });
}
