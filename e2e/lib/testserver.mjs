// Starts build/velmoran-testserver in a private home and reads its address and token.
// `env` adds to its environment (the test hooks that point it at fixtures).
import { rm } from 'node:fs/promises';
import path from 'node:path';

import { buildDir, isolatedEnv } from './env.mjs';
import { sessionEnded, spawnInSession } from './processes.mjs';

export async function startTestServer({ env: extra = {} } = {}) {
  const { home, env } = await isolatedEnv(extra);
  const child = spawnInSession(path.join(buildDir, 'velmoran-testserver'), [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  let stdout = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

  const { origin, token } = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`test server did not start:\n${stderr}`)), 30000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => {
      stdout += d;
      const m = /velmoran-testserver listening (http:\/\/127\.0\.0\.1:\d+)\/ token ([0-9a-f]+)/.exec(stdout);
      if (m) {
        clearTimeout(timer);
        resolve({ origin: m[1], token: m[2] });
      }
    });
    child.on('error', reject);
    exited.then(({ code }) => reject(new Error(`test server ended (${code}):\n${stderr}`)));
  });

  return {
    origin,
    token,
    home,
    stderr: () => stderr,
    // Every line it printed, the "listening" line of a restarted server included.
    stdout: () => stdout,
    // Fixes the server's clock at a local date-time "YYYY-MM-DDTHH:MM:SS" (for invoices
    // issued weeks ago), or releases it without one; resolves once the server has it.
    async setNow(instant) {
      const answered = (stdout.match(/^now (set|refused)/gm) ?? []).length;
      child.stdin.write(instant ? `now ${instant}\n` : 'now\n');
      for (;;) {
        const answers = stdout.match(/^now (set|refused.*)$/gm) ?? [];
        if (answers.length > answered) {
          if (answers[answered] !== 'now set') throw new Error(`test server: ${answers[answered]}`);
          return;
        }
        await new Promise((resolve) => child.stdout.once('data', resolve));
      }
    },
    async stop() {
      child.stdin.end(); // the server ends when its input closes
      const killer = setTimeout(() => child.kill('SIGKILL'), 20000);
      const result = await exited;
      clearTimeout(killer);
      await sessionEnded(child.pid); // what it started (typesetter runs) goes with it
      await rm(home, { recursive: true, force: true });
      return result;
    },
  };
}
