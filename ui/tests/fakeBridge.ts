import { resetTransport } from '../src/api/transport';

export type Call = [string, unknown];

// Stands in for the bridge the window injects: records each call and answers
// through `answer` (a throw rejects the call with the thrown value).
export function installFakeBridge(answer: (cmd: string, args: unknown) => unknown = () => null) {
  const calls: Call[] = [];
  resetTransport();
  window.__VELMORAN__ = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      return answer(cmd, args);
    },
    listen: () => () => {},
  };
  return {
    calls,
    uninstall() {
      delete window.__VELMORAN__;
      resetTransport();
    },
  };
}
