// A minimal W3C WebDriver client for WebKitWebDriver, which drives the real
// program (its window, scheme, content security policy and bridge).
import { freePort, until } from './env.mjs';
import { sessionEnded, spawnInSession } from './processes.mjs';

export async function startWebDriver(env) {
  const port = await freePort();
  const child = spawnInSession('/usr/bin/WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const base = `http://127.0.0.1:${port}`;
  let gone = false;
  exited.then(() => (gone = true));
  const up = await until(
    async () => {
      if (gone) return false;
      const r = await fetch(`${base}/status`);
      return r.ok ? true : undefined;
    },
    { timeout: 30000, what: 'WebKitWebDriver' },
  );
  if (!up) throw new Error(`WebKitWebDriver ended before it answered:\n${output}`);
  return {
    base,
    output: () => output,
    // Ends the driver, then waits for the program it started and that program's
    // children, which may still be writing into their home.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const t = setTimeout(() => child.kill('SIGKILL'), 10000);
        await exited;
        clearTimeout(t);
      }
      await sessionEnded(child.pid);
    },
  };
}

export async function request(base, method, path, body) {
  const r = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await r.json();
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(json.value ?? json)}`);
  return json.value;
}

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
const elementId = (value) => value[ELEMENT_KEY];
/** An element found before, as a script argument of `execute`. */
export const elementArg = (element) => ({ [ELEMENT_KEY]: element });

// How long a script may run before the driver gives up on it (30 s by default). A command
// the page awaits (a typeset invoice, an update downloaded and installed) takes as long as
// the loaded machine needs; the limit on the whole flow file is what ends a hung one.
export const SCRIPT_TIMEOUT = 600000;

export async function newSession(base, binary, args) {
  const value = await request(base, 'POST', '/session', {
    capabilities: { alwaysMatch: { timeouts: { script: SCRIPT_TIMEOUT }, 'webkitgtk:browserOptions': { binary, args } } },
  });
  const id = value.sessionId;
  const s = (method, path, body) => request(base, method, `/session/${id}${path}`, body);
  return {
    id,
    url: () => s('GET', '/url'),
    title: () => s('GET', '/title'),
    execute: (script, args = []) => s('POST', '/execute/sync', { script, args }),
    executeAsync: (script, args = []) => s('POST', '/execute/async', { script, args }),
    screenshot: () => s('GET', '/screenshot'),
    // Elements by XPath; each has the W3C element id as its key.
    find: (xpath) => s('POST', '/element', { using: 'xpath', value: xpath }).then(elementId),
    findAll: (xpath) => s('POST', '/elements', { using: 'xpath', value: xpath }).then((list) => list.map(elementId)),
    click: (element) => s('POST', `/element/${element}/click`, {}),
    type: (element, text) => s('POST', `/element/${element}/value`, { text }),
    clear: (element) => s('POST', `/element/${element}/clear`, {}),
    windowRect: () => s('GET', '/window/rect'),
    close: () => s('DELETE', ''),
  };
}
