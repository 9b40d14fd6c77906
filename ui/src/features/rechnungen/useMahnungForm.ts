import { useEffect, useState } from 'react';

import { pdfApi } from '../../api/client';
import { useCreateMahnung } from '../../api/mutations';
import { usePraxis } from '../../api/queries';
import type { Id } from '../../api/types';
import { refusalOr } from '../../lib/errors';
import { isIsoDate, typedDateError } from '../../lib/fieldRules';
import { useKeptState } from '../../lib/form';
import { todayIso } from '../../lib/format';
import { sumEuro } from '../../lib/money';
import { notifyExported, notifyFailure, notifySuccess } from '../../lib/notify';
import { overlongText } from '../../lib/textLimits';
import { addDays, defaultMahngebuehr, faelligError, levelName, mahnungPeriod, nextLevelText } from './mahnung';

export interface MahnungFormInput {
  opened: boolean;
  rechnungId: Id;
  stufe: number;
}

export type MahnungForm = ReturnType<typeof useMahnungForm>;

/** The dunning letter's fields with their proposals and checks, and its creation. */
export function useMahnungForm({ opened, rechnungId, stufe }: MahnungFormInput) {
  const praxis = usePraxis();
  const create = useCreateMahnung();
  const name = levelName(stufe);
  const period = mahnungPeriod(praxis.data);
  const fee = defaultMahngebuehr(praxis.data, stufe);
  // A letter is dated the day it is written; the page offers a level only once it is due.
  const [values, setValues, { propose }] = useKeptState(
    { key: `mahnung:${rechnungId}:${stufe}`, label: `${name} erstellen` },
    { mahndatum: '', faelligBis: '', gebuehr: 0, notizen: '' },
  );
  const { mahndatum, faelligBis, gebuehr, notizen } = values;
  const setFaelligBis = (v: string) => setValues((s) => ({ ...s, faelligBis: v }));
  const setGebuehr = (v: number) => setValues((s) => ({ ...s, gebuehr: v }));
  const setNotizen = (v: string) => setValues((s) => ({ ...s, notizen: v }));
  const [createdId, setCreatedId] = useState<Id | null>(null);
  // Typed text that is no date stays in its field and is named once creating is tried.
  const [tried, setTried] = useState(false);

  // The proposals, each time the dialog opens and again when the practice settings arrive.
  useEffect(() => {
    if (!opened) return;
    const today = todayIso();
    propose({ mahndatum: today, faelligBis: addDays(today, period) ?? '', gebuehr: fee, notizen: '' });
    setCreatedId(null);
    setTried(false);
  }, [propose, opened, period, fee]);
  const datesTyped = isIsoDate(mahndatum) && isIsoDate(faelligBis);
  const dueError = isIsoDate(faelligBis)
    ? isIsoDate(mahndatum)
      ? faelligError(mahndatum, faelligBis)
      : undefined
    : typedDateError(faelligBis, tried);

  // Notes beyond their limit are named under the field, and nothing is sent.
  const notesError = overlongText('NewMahnung', 'notizen', notizen.trim());

  const submit = () => {
    if (!datesTyped) return setTried(true);
    if (dueError || notesError) return;
    const notes = notizen.trim();
    create.mutate(
      { rechnungId, mahnstufe: stufe, mahndatum, faelligBis, mahngebuehr: sumEuro([gebuehr]), ...(notes ? { notizen: notes } : {}) },
      {
        onSuccess: (id) => {
          propose(values);
          setCreatedId(id);
          notifySuccess(`${stufe === 1 ? name : 'Mahnung'} erstellt`, `${name} wurde erstellt.`);
        },
        onError: (error) => notifyFailure('Fehler', refusalOr(error, `${name} konnte nicht erstellt werden.`)),
      },
    );
  };

  return {
    name,
    period,
    fee,
    values: { mahndatum, faelligBis, gebuehr, notizen },
    nextLevel: isIsoDate(faelligBis) ? nextLevelText(stufe, faelligBis) : undefined,
    setFaelligBis,
    setGebuehr,
    setNotizen,
    dueError,
    notesError,
    submit,
    creating: create.isPending,
    createdId,
  };
}

/** The created letter's PDF export; a successful export closes the dialog. */
export function useMahnungExport(createdId: Id | null, name: string, onClose: () => void) {
  const [exporting, setExporting] = useState(false);
  const exportPdf = async () => {
    if (createdId === null) return;
    setExporting(true);
    try {
      const path = await pdfApi.exportMahnungPdf(createdId);
      notifyExported('PDF exportiert', `${name} wurde gespeichert: ${path}`);
      onClose();
    } catch {
      notifyFailure('Fehler', 'PDF konnte nicht exportiert werden.');
    } finally {
      setExporting(false);
    }
  };
  return { exporting, exportPdf };
}
