import { resetTransport, type EventCallback } from '../src/api/transport';

export type Call = [string, unknown];

// Stands in for the bridge the window injects: records each call and answers
// through `answer` (a throw rejects the call with the thrown value); `emit`
// delivers a host event to the page's listeners.
export function installFakeBridge(answer: (cmd: string, args: unknown) => unknown = () => null) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<EventCallback>>();
  resetTransport();
  window.__VELMORAN__ = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      return answer(cmd, args);
    },
    listen: (event, callback) => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(callback);
      return () => void set.delete(callback);
    },
  };
  return {
    calls,
    commands: () => calls.map(([cmd]) => cmd),
    emit(event: string, payload: unknown) {
      for (const cb of Array.from(listeners.get(event) ?? [])) cb({ event, payload });
    },
    listening: (event: string) => listeners.get(event)?.size ?? 0,
    uninstall() {
      delete window.__VELMORAN__;
      resetTransport();
    },
  };
}
