// The real window: the recovery code copied with "Kopieren" is on the desktop's clipboard,
// marked for clipboard managers as a secret, and gone from it once its time is up.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, afterEach, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { RECOVERY_CODE } from '../lib/app.mjs';
import { until } from '../lib/env.mjs';
import { screenOnFailure } from '../lib/screen.mjs';
import { elementArg } from '../lib/webdriver.mjs';
import { needsDisplay, openWindow } from '../lib/window.mjs';

const PASSWORD = 'zwischenablage-24';
const run = promisify(execFile);

// What the clipboard offers as `target` (UTF8_STRING: its text), or undefined while no one holds it.
async function clipboard(target = 'UTF8_STRING') {
  try {
    return (await run('xclip', ['-o', '-selection', 'clipboard', '-t', target], { timeout: 10000 })).stdout;
  } catch {
    return undefined;
  }
}

describe('the recovery code on the clipboard', needsDisplay, () => {
  afterEach(screenOnFailure);
  let w, code;
  before(async () => {
    w = await openWindow();
    code = await w.createStore(PASSWORD);
    assert.match(code, RECOVERY_CODE);
  });
  after(() => w?.close());

  test('is copied, kept out of clipboard histories, and cleared after 30 seconds', async () => {
    const { session, button, element } = w;
    await session.click(await button('Kopieren'));
    const note = await element(`//*[@data-testid='clipboard-note']`, 'the note beside the button');
    const said = await session.execute('return arguments[0].textContent;', [elementArg(note)]);
    assert.match(said, /nach 30 Sekunden aus der Zwischenablage gelöscht, ebenso beim Beenden/);
    assert.equal(await clipboard(), code);
    assert.match(await clipboard('TARGETS'), /x-kde-passwordManagerHint/);
    assert.equal(await clipboard('x-kde-passwordManagerHint'), 'secret');
    // Its time up, the clipboard holds it no longer and the button offers copying again.
    await until(async () => ((await clipboard()) !== code ? true : undefined), { timeout: 90000, what: 'the code cleared' });
    await button('Kopieren');
  });

  test('what another program copied after the code stays when its time is up', async () => {
    const { session, button, byText } = w;
    await session.click(await button('Kopieren'));
    await byText('Kopiert');
    assert.equal(await clipboard(), code);
    const other = execFile('xclip', ['-i', '-selection', 'clipboard', '-quiet']);
    try {
      other.stdin.end('etwas anderes');
      await until(async () => ((await clipboard()) === 'etwas anderes' ? true : undefined), { what: 'the other copy' });
      // The page offers copying again once the window's time for the code is up.
      await button('Kopieren');
      assert.equal(await clipboard(), 'etwas anderes');
    } finally {
      other.kill();
    }
  });
});
