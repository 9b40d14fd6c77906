// A form that holds typed input in a plain React state would lose it to the lock without a
// word. Every file that both keeps state and draws a text entry therefore holds its input in
// the form layer's kept state (lib/form.ts) or the in-place editing built on it; the few that
// hold no input worth keeping (search and filter boxes, passwords) are named here with why.
import { describe, expect, it } from 'vitest';

const SOURCES = import.meta.glob<string>('../src/**/*.tsx', { query: '?raw', import: 'default', eager: true });

const ENTRY =
  /<(TextInput|Textarea|NumberInput|NumberField|AmountField|DateField|TimeField|CheckedTextField|DictationEditor|AmountInput)\b/;
const FORM_LAYER = /\b(useSchemaForm|useKeptState|useInPlaceEdit|useUnsavedWork)\b/;

const NOT_KEPT: Record<string, string> = {
  'layout/SearchPalette.tsx': 'the quick search box',
  'features/rechnungen/wizard/PatientStep.tsx': 'a search box; the choice is in the address',
  'features/einstellungen/security/SecurityTab.tsx': 'passwords are never kept',
  'features/einstellungen/backup/BackupTab.tsx': "the restore's password is never kept",
  'features/rechnungen/PositionRowsTable.tsx': "the text of a number being typed; the number is its table's",
  'components/DateField.tsx': 'the text of a date being typed; the date is its form’s',
  'features/dokumente/DokumentNeuPage.tsx': 'a search box; the letter is its form’s',
  'features/dokumente/DokumentDetailPage.tsx': 'shows the letter read-only; editing is its form’s',
};

describe('forms keep their input over a lock', () => {
  it('every stateful file with a text entry holds it in the form layer', () => {
    const forgotten = Object.entries(SOURCES)
      .map(([path, text]) => [path.replace(/^\.\.\/src\//, ''), text] as const)
      .filter(([path, text]) => ENTRY.test(text) && /\buseState\b/.test(text) && !FORM_LAYER.test(text) && !(path in NOT_KEPT))
      .map(([path]) => path);
    expect(forgotten).toEqual([]);
  });
});
