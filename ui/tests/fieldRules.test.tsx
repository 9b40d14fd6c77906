// The checks of typed field text, the one-call-at-a-time guard of changes, and a form's hold on values it sent.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { useOneChange, useSingleFlight } from '../src/api/oneAtATime';
import { NOT_KEPT, useSchemaForm } from '../src/lib/form';
import { therapieStartRange } from '../src/lib/therapienRules';
import { z } from '../src/lib/zod';
import {
  dateTextProblem,
  parseAmount,
  parseGermanDate,
  parseNumber,
  parseTime,
  typedDateError,
  validIcd10,
  validNumber,
} from '../src/lib/fieldRules';

afterEach(cleanup);

describe('typed field text', () => {
  it.each([
    ['04.05.1990', '1990-05-04'],
    ['4.5.1990', '1990-05-04'],
    ['29.02.2024', '2024-02-29'],
    ['31.02.1980', null],
    ['29.02.2023', null],
    ['1990-05-04', null],
    ['04.05.90', '2090-05-04'],
    ['1.2.26', '2026-02-01'],
    ['15031985', '1985-03-15'],
    ['150326', '2026-03-15'],
    ['1503198', null],
    ['32.01.26', null],
    ['1.2.801', null],
    // Day and month alone: of this year.
    ['1.2.', '2026-02-01'],
    ['1.2', '2026-02-01'],
    ['30.2.', null],
  ])('the date %o reads as %o', (typed, iso) => expect(parseGermanDate(typed, undefined, new Date(2026, 11, 16))).toBe(iso));

  // A therapy's start: from the birth date to a year from today, two-digit years read within.
  it('reads and checks a therapy start within the birth date and a year from today', () => {
    const { min, max } = therapieStartRange('1979-03-04', new Date(2026, 11, 16));
    expect([min, max]).toEqual(['1979-03-04', '2027-12-16']);
    expect(parseGermanDate('1.3.80', max)).toBe('1980-03-01');
    expect(parseGermanDate('6.2.17', max)).toBe('2017-02-06');
    expect(parseGermanDate('1.3.27', max)).toBe('2027-03-01');
    expect(dateTextProblem('06.02.2017', min, max)).toBeUndefined();
    expect(dateTextProblem('1.3.79', min, max)).toBe('Das Datum darf nicht vor dem 04.03.1979 liegen');
    expect(dateTextProblem('1.1.2028', min, max)).toBe('Das Datum darf nicht nach dem 16.12.2027 liegen');
    expect(therapieStartRange(undefined, new Date(2026, 11, 16)).min).toBe('1900-01-01');
  });

  // A field with a latest day (a birth date: today) puts a two-digit year in the last century
  // when this one would lie after it.
  it.each([
    ['1.2.80', '1980-02-01'],
    ['16.12.26', '2026-12-16'],
    ['17.12.26', '1926-12-17'],
    ['010100', '2000-01-01'],
    ['15031985', '1985-03-15'],
  ])('a birth date %o reads as %o', (typed, iso) => expect(parseGermanDate(typed, '2026-12-16')).toBe(iso));

  it('names a date that is none, or outside the days allowed', () => {
    expect(dateTextProblem('31.02.2026')).toBe('Ungültiges Datum');
    expect(dateTextProblem('01.01.2019', '2020-01-01')).toBe('Das Datum darf nicht vor dem 01.01.2020 liegen');
    expect(dateTextProblem('02.01.2030', undefined, '2026-12-16')).toBe('Das Datum darf nicht nach dem 16.12.2026 liegen');
    expect(dateTextProblem('')).toBeUndefined();
  });

  it('names a typed text that is no date once sending was tried', () => {
    expect([typedDateError('31.02.2026', false), typedDateError('2026-02-28', true)]).toEqual([undefined, undefined]);
    expect([typedDateError('31.02.2026', true), typedDateError(' ', true)]).toEqual(['Ungültiges Datum', 'Bitte ausfüllen']);
  });

  it.each([
    ['09:00', '09:00'],
    ['9:05', '09:05'],
    ['23:59', '23:59'],
    ['25:99', null],
    ['24:00', null],
    // Short forms, read as dates are.
    ['930', '09:30'],
    ['0930', '09:30'],
    ['1430', '14:30'],
    ['9.30', '09:30'],
    ['09.30', '09:30'],
    ['9', '09:00'],
    ['14', '14:00'],
    ['0', '00:00'],
    [' 7 ', '07:00'],
    ['24', null],
    ['960', null],
    ['2400', null],
    ['12345', null],
    ['9:3', null],
    ['9,30', null],
    ['9:30:00', null],
    ['', null],
  ])('the time %o reads as %o', (typed, time) => expect(parseTime(typed)).toBe(time));

  it.each([
    ['2,3', 2.3],
    ['2.3', 2.3],
    [' 14 ', 14],
    ['', undefined],
    ['abc', null],
    ['zwei', null],
    ['1e3', null],
    ['2,3,4', null],
  ])('the number %o reads as %o', (typed, n) => expect(parseNumber(typed)).toBe(n));

  it.each([
    ['12,50', 12.5],
    ['€ 5', 5],
    ['1.234,56', 1234.56],
    ['0,1', 0.1],
    ['12,505', null],
    ['-1', null],
    ['fünf', null],
  ])('the amount %o reads as %o', (typed, euros) => expect(parseAmount(typed)).toBe(euros));

  it('names a number outside its bounds in German notation', () => {
    const check = validNumber({ min: 1, max: 3.5 });
    expect([check('4'), check('0,5'), check('2,3'), check('vierzehn')]).toEqual([
      'Höchstens 3,5',
      'Mindestens 1',
      undefined,
      'Bitte eine Zahl eingeben',
    ]);
    expect(validNumber({ whole: true })('14,5')).toBe('Bitte eine ganze Zahl eingeben');
  });

  it.each(['F41.1', 'f32.10', 'F43.2 G', 'Z00.0', 'G63.2*', 'F41.-', 'F20'])('%o is an ICD-10 code', (code) =>
    expect(validIcd10(code)).toBeUndefined(),
  );
  it.each(['xyz', 'F4', '41.1', 'F41.123', 'F41.1 X'])('%o is no ICD-10 code', (code) =>
    expect(validIcd10(code)).toBe('Ungültiger ICD-10-Code (z.B. F41.1)'),
  );
});

describe('one call at a time', () => {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={new QueryClient()}>{children}</QueryClientProvider>
  );

  it('drops a repeat of a change under way and is busy from the first call', async () => {
    const calls: unknown[] = [];
    const answers: ((id: number) => void)[] = [];
    const { result } = renderHook(
      () =>
        useOneChange<number, { name: string }>({
          mutationFn: (v) => {
            calls.push(v);
            return new Promise<number>((r) => answers.push(r));
          },
        }),
      { wrapper },
    );
    const done: number[] = [];
    act(() => {
      result.current.mutate({ name: 'A' }, { onSuccess: (id) => done.push(id) });
      result.current.mutate({ name: 'A' }, { onSuccess: (id) => done.push(id) });
      void result.current.mutateAsync({ name: 'A' }).then((id) => done.push(id));
    });
    expect(result.current.isPending).toBe(true);
    // Another record (another row of a list) is no repeat.
    act(() => {
      void result.current.mutate({ name: 'B' });
    });
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(calls).toEqual([{ name: 'A' }, { name: 'B' }]);
    await act(async () => {
      answers[0]!(7);
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(done).toEqual([7]);
  });

  it('runs an action of several calls once until its last answer', async () => {
    let steps = 0;
    let finish!: () => void;
    const { result } = renderHook(() =>
      useSingleFlight(async () => {
        steps += 1;
        await new Promise<void>((r) => (finish = r));
      }),
    );
    act(() => {
      void result.current.run();
      void result.current.run();
    });
    expect([steps, result.current.busy]).toEqual([1, true]);
    await act(async () => finish());
    expect(result.current.busy).toBe(false);
    act(() => void result.current.run());
    expect(steps).toBe(2);
  });

  it('tells whether a change it sent was done or refused', async () => {
    const { result } = renderHook(
      () => useOneChange<number, string>({ mutationFn: async (v) => (v === 'ok' ? 1 : Promise.reject(new Error(v))) }),
      { wrapper },
    );
    const outcomes: boolean[] = [];
    await act(async () => {
      outcomes.push(await result.current.mutate('ok'));
      outcomes.push(await result.current.mutate('refused'));
    });
    expect(outcomes).toEqual([true, false]);
  });
});

describe('a form sends its values once', () => {
  it('holds values sent until a field changes, and frees values refused', async () => {
    const schema = z.object({ name: z.string().min(1, 'Bitte ausfüllen') });
    const { result } = renderHook(() => useSchemaForm(schema, { name: 'A' }, NOT_KEPT));
    const sent: string[] = [];
    let answer: Promise<boolean> = new Promise(() => {});
    const send = (v: { name: string }) => (sent.push(v.name), answer);

    // A double Enter while the answer is out, and an Enter in the dialog its answer closes.
    act(() => {
      result.current.submit(send)();
      result.current.submit(send)();
    });
    answer = Promise.resolve(true);
    await act(async () => result.current.submit(send)());
    expect(sent).toEqual(['A']);

    act(() => result.current.setField('name', 'B'));
    answer = Promise.resolve(false);
    await act(async () => result.current.submit(send)());
    await act(async () => result.current.submit(send)());
    expect(sent).toEqual(['A', 'B', 'B']);

    // Values that fail their rules are not sent at all.
    act(() => result.current.setField('name', ''));
    await act(async () => result.current.submit(send)());
    expect([sent.length, result.current.errors.name]).toEqual([3, 'Bitte ausfüllen']);
  });
});
