// The one way from the page to the host. In the program's window the host injects
// window.__VELMORAN__ at document start (calls travel through a script message
// handler); in a plain browser against the test server the same calls travel as
// HTTP requests to the page's own origin and events arrive as server-sent events.
// Either way a call resolves with the command's JSON result or rejects with its
// failure value: an AppError object ({type, details}) or a plain text.

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}
export type EventCallback<T = unknown> = (event: HostEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

interface Bridge {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  listen(event: string, callback: EventCallback): () => void;
}

declare global {
  interface Window {
    __VELMORAN__?: Bridge;
  }
}

interface Subscription {
  unsubscribe(): void;
  ready: Promise<void>; // events emitted from now on are delivered
}

interface Backend {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  // Local delivery of host events to `callback`.
  subscribe(event: string, callback: EventCallback): Subscription;
}

export const INVOKE_PATH = '/__velmoran/invoke';
export const EVENTS_PATH = '/__velmoran/events';

function bridgeBackend(bridge: Bridge): Backend {
  return {
    invoke: (cmd, args) => bridge.invoke(cmd, args),
    subscribe: (event, callback) => ({ unsubscribe: bridge.listen(event, callback), ready: Promise.resolve() }),
  };
}

// The test server's transport: POST {cmd, args}, answer {ok, value}.
export function httpBackend(base = ''): Backend {
  const listeners = new Map<string, Set<EventCallback>>();
  let source: EventSource | null = null;
  let opened: Promise<void> = Promise.resolve();

  function ensureSource() {
    if (source) return;
    source = new EventSource(base + EVENTS_PATH);
    const s = source;
    opened = new Promise((resolve, reject) => {
      s.addEventListener('open', () => resolve(), { once: true });
      s.addEventListener('error', () => {
        // Refused for good (not a passing network error, which it retries itself).
        if (s.readyState === EventSource.CLOSED) {
          if (source === s) source = null;
          reject('the event stream of the host cannot be opened');
        }
      });
    });
    source.onmessage = (message) => {
      let parsed: HostEvent;
      try {
        parsed = JSON.parse(message.data) as HostEvent;
      } catch {
        return;
      }
      for (const cb of Array.from(listeners.get(parsed.event) ?? [])) {
        try {
          cb(parsed);
        } catch (e) {
          console.error(e);
        }
      }
    };
  }

  return {
    async invoke(cmd, args) {
      const response = await fetch(base + INVOKE_PATH, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ cmd, args }),
      });
      const text = await response.text();
      if (!response.ok) throw `${response.status} ${text}`.trim();
      let reply: { ok?: unknown; value?: unknown };
      try {
        reply = JSON.parse(text) as { ok?: unknown; value?: unknown };
      } catch {
        throw 'malformed reply from the host';
      }
      if (reply.ok === true) return reply.value ?? null;
      throw reply.value ?? null;
    },
    subscribe(event, callback) {
      ensureSource();
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(callback);
      return { unsubscribe: () => void set.delete(callback), ready: opened };
    },
  };
}

let backend: Backend | null = null;

function currentBackend(): Backend {
  if (!backend) backend = window.__VELMORAN__ ? bridgeBackend(window.__VELMORAN__) : httpBackend();
  return backend;
}

// For tests: forget the chosen transport so that the next call chooses again.
export function resetTransport() {
  backend = null;
}

// Members whose value is undefined are left out, exactly as JSON leaves them out.
function toJsonArgs(args: Record<string, unknown>): unknown {
  return JSON.parse(JSON.stringify(args ?? {}));
}

let unreachable = false;

/**
 * Runs `work` with the host out of reach: a call made meanwhile is never sent and never
 * settles. For screens rendered out of sight while the store is locked, whose reads must
 * not reach it.
 */
export function withoutHost(work: () => void) {
  const before = unreachable;
  unreachable = true;
  try {
    work();
  } finally {
    unreachable = before;
  }
}

export async function invokeCommand<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  if (unreachable) return new Promise<T>(() => {});
  const json = toJsonArgs(args);
  return (await currentBackend().invoke(cmd, json)) as T;
}

// Listens to a host event. The host is told through `plugin:event|listen` (which
// the page permissions admit); the returned function stops listening again.
export async function listen<T = unknown>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  const { unsubscribe, ready } = currentBackend().subscribe(event, callback as EventCallback);
  let eventId: number;
  try {
    await ready;
    eventId = await invokeCommand<number>('plugin:event|listen', { event, target: { kind: 'Any' } });
  } catch (e) {
    unsubscribe();
    throw e;
  }
  return async () => {
    unsubscribe();
    await invokeCommand('plugin:event|unlisten', { event, eventId });
  };
}

// Sends an event through the host to every listener (the page's own included).
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invokeCommand('plugin:event|emit', { event, payload });
}
