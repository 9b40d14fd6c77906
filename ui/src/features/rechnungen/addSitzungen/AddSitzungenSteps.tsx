import { Alert, Button, Group, Stack, Text } from '@mantine/core';

import { QueryView } from '../../../components/QueryView';
import { formatNumber } from '../../../lib/format';
import { PositionRowsTable } from '../PositionRowsTable';
import { SitzungPicker, toggled } from '../sitzungSelection';
import type { AddSitzungen } from './useAddSitzungen';

/** The first step: which of the patient's open sessions join the draft. */
export function ChooseStep({ add: a }: { add: AddSitzungen }) {
  return (
    <Stack mt="md">
      <QueryView query={a.sitzungen} loadingText="Sitzungen werden geladen...">
        {a.available.length === 0 ? (
          <Text size="sm" c="dimmed">
            Keine weiteren unbezahlten Sitzungen verfügbar.
          </Text>
        ) : (
          <>
            <SitzungPicker
              sitzungen={a.available}
              selected={a.selected}
              onToggle={(id) => a.setSelected(toggled(a.selected, id))}
              onSelectAll={() => a.setSelected(new Set(a.available.map((s) => s.id)))}
            />
            <Group justify="flex-end">
              <Button variant="default" onClick={a.close}>
                Abbrechen
              </Button>
              <Button onClick={() => a.setStep(1)} disabled={a.selected.size === 0}>
                Weiter
              </Button>
            </Group>
          </>
        )}
      </QueryView>
    </Stack>
  );
}

/** The second step: the rows with their factor and reasons, then "Hinzufügen". */
export function ConfigureStep({ add: a, faktor }: { add: AddSitzungen; faktor: number }) {
  return (
    <Stack mt="md">
      <Alert color="blue">
        Steigerungsfaktor: <b>{formatNumber(faktor)}</b>
      </Alert>
      {a.lacking && (
        <Text size="sm" c="orange">
          Bei Faktor &gt; 2,3 ist eine Begründung erforderlich (GOÄ-Pflicht).
        </Text>
      )}
      <PositionRowsTable rows={a.rows} onChange={a.setRows} />
      <Group justify="flex-end">
        <Button variant="default" onClick={() => a.setStep(0)} disabled={a.saving}>
          Zurück
        </Button>
        <Button variant="default" onClick={a.close} disabled={a.saving}>
          Abbrechen
        </Button>
        <Button
          color="teal"
          onClick={() => void a.addFlight.run()}
          loading={a.saving || a.addFlight.busy}
          disabled={a.rows.length === 0 || a.lacking}
        >
          Hinzufügen
        </Button>
      </Group>
    </Stack>
  );
}
