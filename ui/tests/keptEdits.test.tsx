import { act, cleanup, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { keepEdit, peekKept, useKept } from '../src/state/unsavedWork';

// A render React throws away (here: a child suspends on the first try) must not spend
// the kept edit: the render that reaches the page shows it, and only then is it forgotten.
describe('an edit kept over a lock', () => {
  afterEach(cleanup);

  it('survives a render that is started over, and is forgotten once shown', async () => {
    keepEdit('letter', 'Sehr geehrte Damen und Herren,');
    let release!: () => void;
    const pending = new Promise<void>((r) => (release = r));
    let ready = false;
    void pending.then(() => (ready = true));
    function Wait() {
      if (!ready) throw pending;
      return null;
    }
    function Letter() {
      const kept = useKept<string>('letter');
      return (
        <>
          <p>{kept ?? 'leer'}</p>
          <Wait />
        </>
      );
    }
    render(
      <Suspense fallback={<p>lädt</p>}>
        <Letter />
      </Suspense>,
    );
    expect(screen.getByText('lädt')).toBeTruthy();
    await act(async () => {
      release();
      await pending;
    });
    expect(screen.getByText('Sehr geehrte Damen und Herren,')).toBeTruthy();
    expect(peekKept('letter')).toBeUndefined();
  });
});
