// Where the built program and its test tools are, and a private home per run.
import { mkdtemp, readFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = path.resolve(repoRoot, process.env.VELMORAN_BUILD_DIR ?? 'build');
export const artifactsDir = path.resolve(process.env.VELMORAN_E2E_ARTIFACTS ?? path.join(buildDir, 'e2e-artifacts'));

// HOME and the XDG folders in a fresh temporary folder, so that runs never meet.
export async function isolatedEnv(extra = {}) {
  const home = await mkdtemp(path.join(os.tmpdir(), 'velmoran-e2e-'));
  return {
    home,
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_STATE_HOME: path.join(home, 'state'),
      ...extra,
    },
  };
}

// Resolves with the first value of `probe()` that is not undefined, polling.
export async function until(probe, { timeout = 30000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await probe();
      if (v !== undefined) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last}` : ''}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

// A free port on 127.0.0.1 for a program that is told its port (WebKitWebDriver, the
// inspector server). It lies below the kernel's range for ports it hands out by itself
// (listen on port 0, outgoing connections), so the flows running beside this one cannot
// take it between this check and the program's own bind.
export async function freePort() {
  const [low] = (await readFile('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').catch(() => '32768')).trim().split(/\s+/).map(Number);
  const top = Math.min(low, 65536) - 1;
  const bottom = Math.max(1024, top - 12000);
  for (;;) {
    const port = bottom + Math.floor(Math.random() * (top - bottom + 1));
    const free = await new Promise((resolve) => {
      const srv = net.createServer();
      srv.once('error', () => resolve(false));
      srv.listen(port, '127.0.0.1', () => srv.close(() => resolve(true)));
    });
    if (free) return port;
  }
}
