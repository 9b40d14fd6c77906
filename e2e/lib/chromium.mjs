// Debian's Chromium driven by playwright-core; no browser is ever downloaded.
import { chromium } from 'playwright-core';

import { startTestServer } from './testserver.mjs';

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--headless',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

export function launchChromium() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS, timeout: 60000 });
}

// A browser context for the test server's page: the per-run token as cookie, and
// a record of every content-security-policy violation, console error and page error.
// `options` adds to or overrides the context's (viewport, locale, bypassCSP for a checker).
export async function pageContext(browser, server, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 800 }, locale: 'de-DE', ...options });
  await context.addCookies([{ name: 'velmoran-token', value: server.token, url: server.origin, httpOnly: true, sameSite: 'Strict' }]);
  await context.addInitScript(() => {
    window.__cspViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  const problems = [];
  context.on('console', (m) => {
    if (m.type() === 'error' || /Content Security Policy/i.test(m.text())) problems.push(`console: ${m.text()}`);
  });
  context.on('weberror', (e) => problems.push(`page error: ${e.error()}`));
  // VELMORAN_E2E_CPU_SLOWDOWN=N: each page runs N times slower, as on a busy machine.
  const slowdown = Number(process.env.VELMORAN_E2E_CPU_SLOWDOWN ?? 1);
  if (slowdown > 1)
    context.on('page', async (page) => {
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: slowdown });
    });
  return { context, problems };
}

// A test server in a private home with one page of the built front end on it.
export async function startPageSession({ beforePage, env, contextOptions } = {}) {
  const server = await startTestServer({ env });
  const browser = await launchChromium();
  const { context, problems } = await pageContext(browser, server, contextOptions);
  if (beforePage) await beforePage(context);
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  return {
    server,
    browser,
    context,
    problems,
    page,
    async close() {
      await browser.close();
      await server.stop();
    },
  };
}
