import { Alert, Button, Divider, Group, Modal, NumberInput, Paper, Stack, Text, Textarea } from '@mantine/core';
import { useEffect, useState } from 'react';

import { pdfApi } from '../../api/client';
import { useCreateMahnung } from '../../api/mutations';
import { usePraxis } from '../../api/queries';
import type { Id, IsoDate, Mahnung } from '../../api/types';
import { DateField } from '../../components/DateField';
import { isIsoDate, typedDateError } from '../../lib/fieldRules';
import { formatCurrency, todayIso } from '../../lib/format';
import { sumEuro } from '../../lib/money';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { addDays, defaultFee, dunningAfter, faelligError, levelName, mahndatumError, mahnungPeriod, proposedMahndatum } from './mahnung';
import { entryValue } from './pricing';

export interface MahnungDialogProps {
  opened: boolean;
  onClose: () => void;
  rechnungId: Id;
  stufe: number;
  /** The invoice total, 0 when not known. */
  rechnungsBetrag: number;
  /** The fees of the earlier letters, summed. */
  bisherigeGebuehren: number;
  rechnungsdatum: IsoDate;
  /** The invoice's letters so far. */
  mahnungen: readonly Mahnung[];
}

export function MahnungDialog({
  opened,
  onClose,
  rechnungId,
  stufe,
  rechnungsBetrag,
  bisherigeGebuehren,
  rechnungsdatum,
  mahnungen,
}: MahnungDialogProps) {
  const praxis = usePraxis();
  const create = useCreateMahnung();
  const name = levelName(stufe);
  const period = mahnungPeriod(praxis.data);
  const fee = defaultFee(praxis.data, stufe);
  const after = dunningAfter(stufe, { rechnungsdatum }, praxis.data?.zahlungsfristTage || 14, mahnungen);
  const afterDate = after?.date;
  const [mahndatum, setMahndatum] = useState('');
  const [faelligBis, setFaelligBis] = useState('');
  const [gebuehr, setGebuehr] = useState(0);
  const [notizen, setNotizen] = useState('');
  const [createdId, setCreatedId] = useState<Id | null>(null);
  const [exporting, setExporting] = useState(false);

  // The proposals, each time the dialog opens and again when the practice settings arrive.
  useEffect(() => {
    if (!opened) return;
    const proposed = proposedMahndatum(todayIso(), afterDate);
    setMahndatum(proposed);
    setFaelligBis(addDays(proposed, period) ?? '');
    setGebuehr(fee);
    setNotizen('');
    setCreatedId(null);
    setTried(false);
  }, [opened, period, fee, afterDate]);
  // Typed text that is no date stays in its field and is named once creating is tried.
  const [tried, setTried] = useState(false);
  const datesTyped = isIsoDate(mahndatum) && isIsoDate(faelligBis);
  const dateError = isIsoDate(mahndatum) ? mahndatumError(mahndatum, after) : typedDateError(mahndatum, tried);
  const dueError = isIsoDate(faelligBis)
    ? isIsoDate(mahndatum)
      ? faelligError(mahndatum, faelligBis)
      : undefined
    : typedDateError(faelligBis, tried);

  const changeMahndatum = (value: string) => {
    setMahndatum(value);
    const due = addDays(value, period);
    if (due) setFaelligBis(due);
  };

  const submit = () => {
    if (!datesTyped) return setTried(true);
    if (dateError || dueError) return;
    const notes = notizen.trim();
    create.mutate(
      { rechnungId, mahnstufe: stufe, mahndatum, faelligBis, mahngebuehr: sumEuro([gebuehr]), ...(notes ? { notizen: notes } : {}) },
      {
        onSuccess: (id) => {
          setCreatedId(id);
          notifySuccess('Mahnung erstellt', `${name} wurde erstellt.`);
        },
        onError: () => notifyFailure('Fehler', 'Mahnung konnte nicht erstellt werden.'),
      },
    );
  };

  const exportPdf = async () => {
    if (createdId === null) return;
    setExporting(true);
    try {
      const path = await pdfApi.exportMahnungPdf(createdId);
      notifySuccess('PDF exportiert', `Mahnung wurde gespeichert: ${path}`);
      onClose();
    } catch {
      notifyFailure('Fehler', 'PDF konnte nicht exportiert werden.');
    } finally {
      setExporting(false);
    }
  };

  return (
    <Modal opened={opened} onClose={onClose} title={`${name} erstellen`} size="lg">
      {createdId !== null ? (
        <Stack>
          <Alert color="green">Die {name} wurde erfolgreich erstellt.</Alert>
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              Schließen
            </Button>
            <Button onClick={() => void exportPdf()} loading={exporting}>
              PDF exportieren
            </Button>
          </Group>
        </Stack>
      ) : (
        <Stack>
          <DateField label="Mahndatum" required value={mahndatum} onChange={changeMahndatum} error={dateError} />
          <DateField
            label="Fällig bis"
            required
            value={faelligBis}
            onChange={setFaelligBis}
            description={`Standardmässig ${period} Tage nach Mahndatum`}
            error={dueError}
          />
          <NumberInput
            label="Mahngebühr"
            prefix="€ "
            min={0}
            decimalScale={2}
            fixedDecimalScale
            value={gebuehr}
            onChange={(v) => setGebuehr(entryValue(String(v), 0) > 0 ? entryValue(String(v), 0) : 0)}
            description={`Standardwert für ${stufe}. Mahnung: ${formatCurrency(fee)}`}
          />
          <Textarea
            label="Notizen"
            autosize
            minRows={2}
            placeholder="Optionale interne Notizen zur Mahnung"
            value={notizen}
            onChange={(e) => setNotizen(e.currentTarget.value)}
          />
          <Paper bg="blue.0" p="md" radius="sm" data-testid="dunning-summary">
            <Group justify="space-between">
              <Text size="sm">Offener Rechnungsbetrag:</Text>
              <Text size="sm">{formatCurrency(rechnungsBetrag)}</Text>
            </Group>
            {bisherigeGebuehren > 0 && (
              <Group justify="space-between">
                <Text size="sm">Bisherige Mahngebühren:</Text>
                <Text size="sm">{formatCurrency(bisherigeGebuehren)}</Text>
              </Group>
            )}
            <Group justify="space-between">
              <Text size="sm">Neue Mahngebühr:</Text>
              <Text size="sm">{formatCurrency(gebuehr)}</Text>
            </Group>
            <Divider my="xs" />
            <Group justify="space-between">
              <Text size="sm" fw={700}>
                Gesamtbetrag:
              </Text>
              <Text size="sm" fw={700} c="blue">
                {formatCurrency(sumEuro([rechnungsBetrag, bisherigeGebuehren, gebuehr]))}
              </Text>
            </Group>
          </Paper>
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              Abbrechen
            </Button>
            <Button color="orange" onClick={submit} loading={create.isPending} disabled={!!dateError || !!dueError}>
              {name} erstellen
            </Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
}
