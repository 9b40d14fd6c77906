import { Alert, Button, Divider, Group, Modal, NumberInput, Paper, Stack, Text, TextInput, Textarea } from '@mantine/core';

import type { Id } from '../../api/types';
import { closeAsking } from '../../components/askDiscard';
import { DateField } from '../../components/DateField';
import { formatCurrency, formatDate } from '../../lib/format';
import { sumEuro } from '../../lib/money';
import { entryValue } from './pricing';
import { type MahnungForm, useMahnungExport, useMahnungForm } from './useMahnungForm';

export interface MahnungDialogProps {
  opened: boolean;
  onClose: () => void;
  rechnungId: Id;
  stufe: number;
  /** The invoice total, 0 when not known. */
  rechnungsBetrag: number;
  /** The fees of the earlier letters, summed. */
  bisherigeGebuehren: number;
}

export function MahnungDialog(props: MahnungDialogProps) {
  const { opened, onClose, stufe, rechnungsBetrag, bisherigeGebuehren } = props;
  const form = useMahnungForm(props);
  const { exporting, exportPdf } = useMahnungExport(form.createdId, form.name, onClose);
  const { name, dueError } = form;

  return (
    <Modal opened={opened} onClose={closeAsking([`mahnung:${props.rechnungId}:${stufe}`], onClose)} title={`${name} erstellen`} size="lg">
      {form.createdId !== null ? (
        <Stack>
          <Alert color="green">Die {name} wurde erfolgreich erstellt.</Alert>
          {form.nextLevel && <Text size="sm">{form.nextLevel}</Text>}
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
          <MahnungFields form={form} />
          <MahnungSummary rechnungsBetrag={rechnungsBetrag} bisherigeGebuehren={bisherigeGebuehren} gebuehr={form.values.gebuehr} />
          <Group justify="flex-end" style={STAYING_BUTTONS}>
            <Button variant="default" onClick={onClose}>
              Abbrechen
            </Button>
            <Button color="orange" onClick={form.submit} loading={form.creating} disabled={!!dueError}>
              {name} erstellen
            </Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
}

// In a low window the dialog scrolls within itself: its buttons stay in sight at its foot.
const STAYING_BUTTONS = {
  position: 'sticky',
  bottom: 0,
  zIndex: 1,
  background: 'var(--mantine-color-body)',
  paddingBlock: 'var(--mantine-spacing-xs)',
} as const;

function MahnungFields({ form }: { form: MahnungForm }) {
  const { values, period, fee, name } = form;
  return (
    <>
      <TextInput
        label="Mahndatum"
        readOnly
        value={formatDate(values.mahndatum)}
        description={`Eine ${name} wird mit dem Tag datiert, an dem sie erstellt wird.`}
      />
      <DateField
        label="Fällig bis"
        required
        value={values.faelligBis}
        onChange={form.setFaelligBis}
        description={`Standardmäßig ${period} Tage nach Mahndatum`}
        error={form.dueError}
      />
      {form.nextLevel && (
        <Text size="sm" c="dimmed" data-testid="next-level">
          {form.nextLevel}
        </Text>
      )}
      <NumberInput
        label="Mahngebühr"
        suffix=" €"
        decimalSeparator=","
        thousandSeparator="."
        min={0}
        decimalScale={2}
        fixedDecimalScale
        value={values.gebuehr}
        onChange={(v) => form.setGebuehr(entryValue(String(v), 0) > 0 ? entryValue(String(v), 0) : 0)}
        description={`Standardwert für ${name}: ${formatCurrency(fee)}`}
      />
      <Textarea
        label="Notizen"
        autosize
        minRows={2}
        placeholder="Optionale interne Notizen zur Mahnung"
        value={values.notizen}
        onChange={(e) => form.setNotizen(e.currentTarget.value)}
        error={form.notesError}
      />
    </>
  );
}

/** What the letter asks for: the open amount, the earlier fees and the new one. */
function MahnungSummary({
  rechnungsBetrag,
  bisherigeGebuehren,
  gebuehr,
}: {
  rechnungsBetrag: number;
  bisherigeGebuehren: number;
  gebuehr: number;
}) {
  return (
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
  );
}
