import { Button, Group, Select, Stack, Textarea } from '@mantine/core';
import type { Dispatch, SetStateAction } from 'react';

import { overlongText } from '../../../lib/textLimits';
import type { AbsageValues } from '../terminForm';

const ABGESAGT_VON_CHOICES = [
  { value: 'patient', label: 'Patient' },
  { value: 'therapeut', label: 'Therapeut' },
  { value: 'sonstige', label: 'Sonstige' },
];

const ART_CHOICES = [
  { value: 'rechtzeitig', label: 'Rechtzeitig (> 24h vorher)' },
  { value: 'kurzfristig', label: 'Kurzfristig (< 24h vorher)' },
];

interface AbsageFaceProps {
  working: boolean;
  /** Back to the appointment form. */
  onBack: () => void;
  absage: AbsageValues;
  setAbsage: Dispatch<SetStateAction<AbsageValues>>;
  onSubmit: () => void;
}

export function AbsageFace({ absage, setAbsage, working, onBack, onSubmit }: AbsageFaceProps) {
  // A reason beyond its limit is named under it, and nothing is sent.
  const tooLong = overlongText('NewTerminabsage', 'grund', absage.grund);
  return (
    <form
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        if (!tooLong) onSubmit();
      }}
    >
      <Stack gap="md">
        <Select
          label="Abgesagt von"
          allowDeselect={false}
          data={ABGESAGT_VON_CHOICES}
          value={absage.abgesagtVon}
          onChange={(v) => v && setAbsage((a) => ({ ...a, abgesagtVon: v }))}
        />
        <Select
          label="Art der Absage"
          allowDeselect={false}
          data={ART_CHOICES}
          value={absage.kurzfristig ? 'kurzfristig' : 'rechtzeitig'}
          onChange={(v) => v && setAbsage((a) => ({ ...a, kurzfristig: v === 'kurzfristig' }))}
        />
        <Textarea
          label="Grund (optional)"
          placeholder="Warum wurde der Termin abgesagt?"
          value={absage.grund}
          error={tooLong}
          onChange={(e) => {
            const grund = e.currentTarget.value;
            setAbsage((a) => ({ ...a, grund }));
          }}
        />
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={onBack}>
            Zurück
          </Button>
          <Button type="submit" color="orange" loading={working}>
            Termin absagen
          </Button>
        </Group>
      </Stack>
    </form>
  );
}
