import { Alert, Badge, Button, Divider, Group, Modal, Select, Stack, Switch, Text, Textarea } from '@mantine/core';
import { IconCalendarCancel, IconEye, IconInfoCircle, IconTrash } from '@tabler/icons-react';
import { memo, useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';

import { useGoaTarife, useTherapien } from '../../api/queries';
import type { NewTermin, NewTerminabsage, Sitzung, Termin } from '../../api/types';
import { NumberField, TimeField } from '../../components/CheckedTextField';
import { DateField } from '../../components/DateField';
import { goaChoices } from '../../lib/goa';
import { useSingleFlight } from '../../api/oneAtATime';
import { routeTo } from '../../routes';
import {
  ABGESAGT_VON,
  ABSAGE_START,
  terminValues,
  toNewAbsage,
  toNewTermin,
  type AbsageValues,
  type FormErrors,
  type TerminValues,
} from './terminForm';

export interface SitzungData {
  therapieId: number;
  goaCode: string;
}

export interface TerminDialogProps {
  opened: boolean;
  onClose: () => void;
  termin?: Termin | null;
  sitzung?: Sitzung | null;
  initialDate?: string;
  initialTime?: string;
  /** Each action rejects when it failed; the dialog then stays open with its input. */
  onSave: (termin: NewTermin, sitzung?: SitzungData) => Promise<void>;
  onDelete: (id: number) => Promise<void>;
  onCancel: (id: number, absage: NewTerminabsage) => Promise<void>;
  onReinstate: (absageId: number) => Promise<void>;
  busy?: boolean;
}

type Face = 'form' | 'cancel' | 'delete';

export const TerminDialog = memo(function TerminDialog({
  opened,
  onClose,
  termin,
  sitzung,
  initialDate,
  initialTime,
  onSave,
  onDelete,
  onCancel,
  onReinstate,
  busy = false,
}: TerminDialogProps) {
  const navigate = useNavigate();
  const therapien = useTherapien();
  const tarife = useGoaTarife();
  const editing = !!termin;
  const editedBlocker = editing && !sitzung;

  const [values, setValues] = useState<TerminValues>(() => terminValues(termin, initialDate, initialTime));
  const [errors, setErrors] = useState<FormErrors>({});
  const [blocker, setBlocker] = useState(false);
  const [therapieId, setTherapieId] = useState<string | null>(null);
  const [goaCode, setGoaCode] = useState<string | null>(null);
  const [absage, setAbsage] = useState<AbsageValues>(ABSAGE_START);
  const [face, setFace] = useState<Face>('form');

  useEffect(() => {
    setValues(terminValues(termin, initialDate, initialTime));
    setErrors({});
  }, [opened, termin, initialDate, initialTime]);

  const resetAll = () => {
    setValues(terminValues(termin, initialDate, initialTime));
    setErrors({});
    setBlocker(false);
    setTherapieId(null);
    setGoaCode(null);
    setAbsage(ABSAGE_START);
    setFace('form');
  };

  const close = () => {
    resetAll();
    onClose();
  };

  const set = <K extends keyof TerminValues>(key: K, value: TerminValues[K]) => {
    setValues((v) => ({ ...v, [key]: value }));
    setErrors((e) => (e[key] === undefined ? e : { ...e, [key]: undefined }));
  };

  const therapieChoices = useMemo(
    () => therapien.data.filter((t) => t.status === 'laufend').map((t) => ({ value: String(t.id), label: t.patientName })),
    [therapien.data],
  );
  const codeChoices = useMemo(() => goaChoices(tarife.data), [tarife.data]);

  // Save, cancel, delete and reinstate run one at a time: a double click or a
  // second Enter while one runs sends nothing more.
  const flight = useSingleFlight((step: () => Promise<void>) => step());
  const working = busy || flight.busy;

  const submit = async () => {
    const checked = toNewTermin(values);
    const errs: FormErrors = 'errors' in checked ? { ...checked.errors } : {};
    if (!editing && !blocker) {
      if (!therapieId) errs.therapie = 'Bitte eine Therapie auswählen';
      else if (!goaCode) errs.goaCode = 'Bitte einen GOÄ-Code auswählen';
    }
    if ('errors' in checked || Object.keys(errs).length > 0) {
      setErrors(errs);
      return;
    }
    const neueSitzung = !editing && !blocker && therapieId && goaCode ? { therapieId: Number(therapieId), goaCode } : undefined;
    try {
      await onSave(checked.termin, neueSitzung);
    } catch {
      return; // reported by the page; the input stays
    }
    close();
  };

  const submitCancel = async () => {
    if (!termin) return;
    try {
      await onCancel(termin.id, toNewAbsage(termin.id, absage));
    } catch {
      return;
    }
    close();
  };

  const confirmDelete = async () => {
    if (!termin) return;
    try {
      await onDelete(termin.id);
    } catch {
      return;
    }
    close();
  };

  const reinstate = async () => {
    if (!termin?.absage) return;
    try {
      await onReinstate(termin.absage.id);
    } catch {
      return;
    }
    close();
  };

  const title = !editing ? 'Neuer Termin' : editedBlocker ? 'Blocker bearbeiten' : 'Termin bearbeiten';
  const asBlocker = (!editing && blocker) || editedBlocker;

  return (
    <Modal opened={opened} onClose={close} title={title} size="md">
      <Stack gap="md">
        {editing && sitzung && (
          <Alert color="teal" variant="light">
            <Group justify="space-between" wrap="nowrap">
              <Group gap="xs">
                <Text size="sm" fw={500}>
                  {sitzung.patientName}
                </Text>
                <Badge size="sm" variant="light">
                  GOÄ {sitzung.goaCode}
                </Badge>
              </Group>
              <Button
                size="xs"
                color="teal"
                leftSection={<IconEye size={14} />}
                onClick={() => {
                  close();
                  navigate(routeTo('SITZUNG_DETAIL', sitzung.id));
                }}
              >
                Sitzung anzeigen
              </Button>
            </Group>
          </Alert>
        )}
        {editedBlocker && (
          <Alert color="gray" variant="light">
            Dieser Termin ist ein Blocker (ohne Patientenzuordnung)
          </Alert>
        )}
        {termin?.absage && (
          <Alert color="orange" variant="light" icon={<IconCalendarCancel size={18} />}>
            <Group justify="space-between" wrap="nowrap" align="flex-start">
              <Stack gap={2}>
                <Text size="sm" fw={500}>
                  Termin wurde abgesagt
                </Text>
                <Group gap="xs">
                  <Text size="sm" c="dimmed">
                    {ABGESAGT_VON[termin.absage.abgesagtVon] ?? termin.absage.abgesagtVon}
                  </Text>
                  {termin.absage.kurzfristig && (
                    <Badge size="sm" color="red">
                      Kurzfristig
                    </Badge>
                  )}
                </Group>
                {termin.absage.grund && <Text size="sm">Grund: {termin.absage.grund}</Text>}
              </Stack>
              <Button size="xs" color="orange" loading={working} onClick={() => void flight.run(reinstate)}>
                Absage aufheben
              </Button>
            </Group>
          </Alert>
        )}

        {face === 'delete' ? (
          <Stack gap="md">
            <Alert color="red" icon={<IconInfoCircle size={18} />}>
              Möchten Sie diesen Termin wirklich löschen? Diese Aktion kann nicht rückgängig gemacht werden.
            </Alert>
            <Group justify="flex-end" className="dialog-actions">
              <Button variant="default" onClick={() => setFace('form')}>
                Abbrechen
              </Button>
              <Button color="red" loading={working} onClick={() => void flight.run(confirmDelete)}>
                Löschen
              </Button>
            </Group>
          </Stack>
        ) : face === 'cancel' ? (
          <form
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              void flight.run(submitCancel);
            }}
          >
            <Stack gap="md">
              <Select
                label="Abgesagt von"
                allowDeselect={false}
                data={[
                  { value: 'patient', label: 'Patient' },
                  { value: 'therapeut', label: 'Therapeut' },
                  { value: 'sonstige', label: 'Sonstige' },
                ]}
                value={absage.abgesagtVon}
                onChange={(v) => v && setAbsage((a) => ({ ...a, abgesagtVon: v }))}
              />
              <Select
                label="Art der Absage"
                allowDeselect={false}
                data={[
                  { value: 'rechtzeitig', label: 'Rechtzeitig (> 24h vorher)' },
                  { value: 'kurzfristig', label: 'Kurzfristig (< 24h vorher)' },
                ]}
                value={absage.kurzfristig ? 'kurzfristig' : 'rechtzeitig'}
                onChange={(v) => v && setAbsage((a) => ({ ...a, kurzfristig: v === 'kurzfristig' }))}
              />
              <Textarea
                label="Grund (optional)"
                placeholder="Warum wurde der Termin abgesagt?"
                value={absage.grund}
                onChange={(e) => {
                  const grund = e.currentTarget.value;
                  setAbsage((a) => ({ ...a, grund }));
                }}
              />
              <Group justify="flex-end" className="dialog-actions">
                <Button variant="default" onClick={() => setFace('form')}>
                  Zurück
                </Button>
                <Button type="submit" color="orange" loading={working}>
                  Termin absagen
                </Button>
              </Group>
            </Stack>
          </form>
        ) : (
          <form
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              void flight.run(submit);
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
              {!editing && (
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
                        data={therapieChoices}
                        value={therapieId}
                        onChange={(v) => {
                          setTherapieId(v);
                          setErrors((e) => ({ ...e, therapie: undefined }));
                        }}
                        error={errors.therapie}
                      />
                      <Select
                        label="GOÄ-Code"
                        placeholder="Sitzungstyp auswählen"
                        searchable
                        clearable
                        disabled={!therapieId}
                        required={!!therapieId}
                        data={codeChoices}
                        value={goaCode}
                        onChange={(v) => {
                          setGoaCode(v);
                          setErrors((e) => ({ ...e, goaCode: undefined }));
                        }}
                        error={errors.goaCode}
                      />
                    </>
                  )}
                  <Divider />
                </>
              )}
              <Textarea
                label={asBlocker ? 'Bezeichnung' : 'Notiz (optional)'}
                placeholder={asBlocker ? 'z.B. Mittagspause, Privater Termin...' : 'Zusätzliche Informationen zum Termin'}
                value={values.notiz}
                onChange={(e) => set('notiz', e.currentTarget.value)}
              />
              <Stack gap="sm" className="dialog-actions">
                {editing && (
                  <>
                    <Divider />
                    <Group>
                      {!termin?.absage && (
                        <Button
                          variant="light"
                          color="orange"
                          leftSection={<IconCalendarCancel size={16} />}
                          onClick={() => setFace('cancel')}
                        >
                          Absagen
                        </Button>
                      )}
                      <Button variant="light" color="red" leftSection={<IconTrash size={16} />} onClick={() => setFace('delete')}>
                        Löschen
                      </Button>
                    </Group>
                  </>
                )}
                <Group justify="flex-end">
                  <Button variant="default" onClick={close}>
                    Abbrechen
                  </Button>
                  <Button type="submit" loading={working}>
                    {editing ? 'Speichern' : 'Erstellen'}
                  </Button>
                </Group>
              </Stack>
            </Stack>
          </form>
        )}
      </Stack>
    </Modal>
  );
});
