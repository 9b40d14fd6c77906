import { Alert, Button, Group, Modal, Stack, Stepper, Text } from '@mantine/core';
import { useEffect, useState } from 'react';

import { useSingleFlight } from '../../api/oneAtATime';
import { useCreateRechnungsPosition } from '../../api/mutations';
import { useGoaTarife, useUnbilledSitzungen } from '../../api/queries';
import type { Id } from '../../api/types';
import { QueryView } from '../../components/QueryView';
import { formatNumber } from '../../lib/format';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { PositionRowsTable, positionRecord } from './PositionRowsTable';
import { faktorError, needsBegruendung, priceSitzung, type PositionRow } from './pricing';
import { SitzungPicker, toggled } from './sitzungSelection';

export interface AddSitzungenDialogProps {
  opened: boolean;
  onClose: () => void;
  rechnungId: Id;
  patientId: Id;
  faktor: number;
  vorhandeneSitzungIds: readonly Id[];
}

/** Further sessions of the patient onto a draft, priced like the wizard's positions. */
export function AddSitzungenDialog({ opened, onClose, rechnungId, patientId, faktor, vorhandeneSitzungIds }: AddSitzungenDialogProps) {
  const sitzungen = useUnbilledSitzungen(patientId);
  const tarife = useGoaTarife();
  const create = useCreateRechnungsPosition();
  const [step, setStep] = useState(0);
  const [selected, setSelected] = useState<ReadonlySet<Id>>(new Set());
  const [rows, setRows] = useState<PositionRow[]>([]);
  const [saving, setSaving] = useState(false);
  const available = sitzungen.data.filter((s) => !vorhandeneSitzungIds.includes(s.id));
  const selectionKey = available
    .filter((s) => selected.has(s.id))
    .map((s) => s.id)
    .join(',');

  useEffect(() => {
    if (step !== 1) return;
    setRows(available.filter((s) => selected.has(s.id)).map((s) => priceSitzung(s, tarife.data, faktor)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step, selectionKey, tarife.data, faktor]);

  const close = () => {
    setStep(0);
    setSelected(new Set());
    setRows([]);
    onClose();
  };

  const add = async () => {
    setSaving(true);
    let added = 0;
    try {
      for (const row of rows) {
        await create.mutateAsync(positionRecord(rechnungId, row));
        added += 1;
      }
      notifySuccess('Positionen hinzugefügt', `${added} Position(en) zur Rechnung hinzugefügt.`);
      close();
    } catch {
      // What was added stays; the rows saved leave the selection.
      setRows((r) => r.slice(added));
      notifyFailure('Fehler', 'Positionen konnten nicht hinzugefügt werden.');
    } finally {
      setSaving(false);
    }
  };

  const addFlight = useSingleFlight(add);
  const lacking = rows.some((r) => needsBegruendung(r) || faktorError(r.steigerungsfaktor));
  return (
    <Modal opened={opened} onClose={close} size="xl" title="Sitzungen zur Rechnung hinzufügen">
      <Stepper active={step} onStepClick={(s) => (s === 0 || selected.size > 0) && setStep(s)} size="sm" color="teal">
        <Stepper.Step label="Auswählen" description="Sitzungen wählen">
          <Stack mt="md">
            <QueryView query={sitzungen} loadingText="Sitzungen werden geladen...">
              {available.length === 0 ? (
                <Text size="sm" c="dimmed">
                  Keine weiteren unbezahlten Sitzungen verfügbar.
                </Text>
              ) : (
                <>
                  <SitzungPicker
                    sitzungen={available}
                    selected={selected}
                    onToggle={(id) => setSelected(toggled(selected, id))}
                    onSelectAll={() => setSelected(new Set(available.map((s) => s.id)))}
                  />
                  <Group justify="flex-end">
                    <Button variant="default" onClick={close}>
                      Abbrechen
                    </Button>
                    <Button onClick={() => setStep(1)} disabled={selected.size === 0}>
                      Weiter
                    </Button>
                  </Group>
                </>
              )}
            </QueryView>
          </Stack>
        </Stepper.Step>
        <Stepper.Step label="Konfigurieren" description="Faktor & Begründung">
          <Stack mt="md">
            <Alert color="blue">
              Steigerungsfaktor: <b>{formatNumber(faktor)}</b>
            </Alert>
            {lacking && (
              <Text size="sm" c="orange">
                Bei Faktor &gt; 2,3 ist eine Begründung erforderlich (GOÄ-Pflicht).
              </Text>
            )}
            <PositionRowsTable rows={rows} onChange={setRows} />
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setStep(0)} disabled={saving}>
                Zurück
              </Button>
              <Button variant="default" onClick={close} disabled={saving}>
                Abbrechen
              </Button>
              <Button
                color="teal"
                onClick={() => void addFlight.run()}
                loading={saving || addFlight.busy}
                disabled={rows.length === 0 || lacking}
              >
                Hinzufügen
              </Button>
            </Group>
          </Stack>
        </Stepper.Step>
      </Stepper>
    </Modal>
  );
}
