// Each method of the command client against the host's command catalogue: the
// command it names exists and it sends exactly the catalogue's argument keys.
import { afterAll, describe, expect, it } from 'vitest';

import catalogueText from '../../tests/fixtures/catalogue.tsv?raw';
import * as client from '../src/api/client';
import { installFakeBridge } from './fakeBridge';

const catalogue = new Map(
  catalogueText
    .split('\n')
    .filter((line) => line.trim() !== '' && !line.startsWith('#'))
    .map((line) => {
      const [name, , , args] = line.split('\t');
      const keys = args === '-' ? [] : args.split(',').map((a) => a.trim().split(':')[0]);
      return [name, keys] as const;
    }),
);

// Optional keys a method leaves out on purpose: the host then takes its default.
const LEFT_OUT: Record<string, string[]> = { 'dictationApi.start': ['modelSize'] };

type Method = (...args: unknown[]) => Promise<unknown>;
const methods = Object.entries(client)
  .filter(([, group]) => typeof group === 'object' && group !== null)
  .flatMap(([group, api]) => Object.entries(api as Record<string, Method>).map(([name, fn]) => [`${group}.${name}`, fn] as const));

describe('command client against the catalogue', () => {
  const bridge = installFakeBridge(() => null);
  afterAll(() => bridge.uninstall());

  it('offers methods to check', () => {
    expect(methods.length).toBeGreaterThan(50);
  });

  // Every parameter is given, so optional keys are sent too.
  it.each(methods)('%s', async (name, fn) => {
    bridge.calls.length = 0;
    await fn(...Array.from({ length: fn.length }, (_, i) => i + 1));
    expect(bridge.calls).toHaveLength(1);
    const [command, args] = bridge.calls[0];
    expect(catalogue.has(command), `${command} is in the catalogue`).toBe(true);
    const expected = catalogue.get(command)!.filter((key) => !LEFT_OUT[name]?.includes(key));
    expect(Object.keys(args as object)).toEqual(expected);
  });
});
