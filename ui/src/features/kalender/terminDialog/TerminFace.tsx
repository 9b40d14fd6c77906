import { Button, Divider, Group, Select, Stack, Switch, Textarea, type OptionsFilter } from '@mantine/core';
import { IconCalendarCancel, IconTrash } from '@tabler/icons-react';

import { NumberField, TimeField } from '../../../components/CheckedTextField';
import { DateField } from '../../../components/DateField';
import { foldedOptions } from '../../../lib/search';
import type { Face, SitzungChoices, TerminFields } from './useTerminDialog';

const PICKER_LIMIT = 50;

interface TerminFaceProps {
  fields: TerminFields;
  choices: SitzungChoices;
  editing: boolean;
  /** The appointment is or becomes a blocker: its note is its name. */
  asBlocker: boolean;
  /** The appointment being edited has been cancelled. */
  abgesagt: boolean;
  working: boolean;
  onSubmit: () => void;
  onFace: (face: Face) => void;
  onClose: () => void;
}

/** The appointment form: date, time and length, for a new one blocker or session, the note and the buttons. */
export function TerminFace({ fields, choices, editing, asBlocker, abgesagt, working, onSubmit, onFace, onClose }: TerminFaceProps) {
  const { values, errors, set } = fields;
  return (
    <form
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit();
      }}
    >
      <Stack gap="md">
        <DateField
          label="Datum"
          required
          placeholder="Datum auswählen"
          value={values.datum}
          onChange={(v) => set('datum', v)}
          error={errors.datum}
        />
        <Group grow align="flex-start" wrap="nowrap">
          <TimeField label="Uhrzeit" required value={values.uhrzeit} onChange={(v) => set('uhrzeit', v)} error={errors.uhrzeit} />
          <NumberField
            label="Dauer (Minuten)"
            required
            bounds={{ min: 5, max: 180, whole: true }}
            value={values.dauer}
            onChange={(v) => set('dauer', v)}
            error={errors.dauer}
          />
        </Group>
        {!editing && <SitzungChoice fields={fields} choices={choices} />}
        <Textarea
          label={asBlocker ? 'Bezeichnung' : 'Notiz (optional)'}
          placeholder={asBlocker ? 'z.B. Mittagspause, Privater Termin...' : 'Zusätzliche Informationen zum Termin'}
          value={values.notiz}
          onChange={(e) => set('notiz', e.currentTarget.value)}
          error={errors.notiz}
        />
        <TerminButtons editing={editing} abgesagt={abgesagt} working={working} onFace={onFace} onClose={onClose} />
      </Stack>
    </form>
  );
}

/** A new appointment is a blocker or books a session of a running therapy with its GOÄ code. */
function SitzungChoice({ fields, choices }: { fields: TerminFields; choices: SitzungChoices }) {
  const { blocker, setBlocker, therapieId, chooseTherapie, goaCode, chooseGoaCode, errors } = fields;
  return (
    <>
      <Divider />
      <Switch
        label="Als Blocker erstellen"
        description="Blocker sind Zeitslots ohne Patientenzuordnung"
        checked={blocker}
        onChange={(e) => setBlocker(e.currentTarget.checked)}
      />
      {!blocker && (
        <>
          <Select
            label="Patient / Therapie"
            placeholder="Therapie auswählen"
            searchable
            clearable
            required
            data={choices.therapieChoices}
            // Thousands of therapies: the list shows the first matches and narrows as one types.
            limit={PICKER_LIMIT}
            filter={foldedOptions as OptionsFilter}
            nothingFoundMessage="Keine Therapie gefunden"
            value={therapieId}
            onChange={chooseTherapie}
            error={errors.therapie}
          />
          <Select
            label="GOÄ-Code"
            placeholder="Sitzungstyp auswählen"
            searchable
            clearable
            disabled={!therapieId}
            required={!!therapieId}
            data={choices.codeChoices}
            filter={foldedOptions as OptionsFilter}
            value={goaCode}
            onChange={chooseGoaCode}
            error={errors.goaCode}
          />
        </>
      )}
      <Divider />
    </>
  );
}

type TerminButtonsProps = Pick<TerminFaceProps, 'editing' | 'abgesagt' | 'working' | 'onFace' | 'onClose'>;

/** Cancel and delete for an appointment being edited, then close and save. */
function TerminButtons({ editing, abgesagt, working, onFace, onClose }: TerminButtonsProps) {
  return (
    <Stack gap="sm" className="dialog-actions">
      {editing && (
        <>
          <Divider />
          <Group>
            {!abgesagt && (
              <Button variant="light" color="orange" leftSection={<IconCalendarCancel size={16} />} onClick={() => onFace('cancel')}>
                Absagen
              </Button>
            )}
            <Button variant="light" color="red" leftSection={<IconTrash size={16} />} onClick={() => onFace('delete')}>
              Löschen
            </Button>
          </Group>
        </>
      )}
      <Group justify="flex-end">
        <Button variant="default" onClick={onClose}>
          Abbrechen
        </Button>
        <Button type="submit" loading={working}>
          {editing ? 'Speichern' : 'Erstellen'}
        </Button>
      </Group>
    </Stack>
  );
}
