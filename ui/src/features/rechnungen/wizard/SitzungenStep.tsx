import { Alert, Stack } from '@mantine/core';
import { IconInfoCircle } from '@tabler/icons-react';

import type { ListQueryResult } from '../../../api/queries';
import type { Id, Patient, Sitzung } from '../../../api/types';
import { EmptyState } from '../../../components/EmptyState';
import { QueryView } from '../../../components/QueryView';
import { formatNumber } from '../../../lib/format';
import { SitzungPicker, toggled, useSitzungBetraege } from '../sitzungSelection';

export function SitzungenStep({
  patient,
  faktor,
  sitzungen,
  selected,
  onSelect,
}: {
  patient: Patient | undefined;
  faktor: number;
  sitzungen: ListQueryResult<Sitzung>;
  selected: ReadonlySet<Id>;
  onSelect: (next: ReadonlySet<Id>) => void;
}) {
  const list = patient ? sitzungen.data : [];
  const fees = useSitzungBetraege(list);
  return (
    <Stack gap="sm" mt="md">
      {patient && (
        <Alert color="blue" icon={<IconInfoCircle size={16} />}>
          Patient: <b>{patient.name}</b> | Steigerungsfaktor: <b>{formatNumber(faktor)}</b>
        </Alert>
      )}
      {patient && (
        <QueryView
          query={sitzungen}
          loadingText="Sitzungen werden geladen..."
          isEmpty={list.length === 0}
          empty={
            <EmptyState title="Keine unbezahlten Sitzungen" description="Alle Sitzungen dieses Patienten wurden bereits abgerechnet." />
          }
        >
          <SitzungPicker
            sitzungen={list}
            selected={selected}
            fees={fees.data}
            onToggle={(id) => onSelect(toggled(selected, id))}
            onSelectAll={() => onSelect(new Set(list.map((s) => s.id)))}
          />
        </QueryView>
      )}
    </Stack>
  );
}
