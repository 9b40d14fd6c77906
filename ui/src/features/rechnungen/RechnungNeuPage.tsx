import { Alert, Badge, Button, Card, Group, Paper, ScrollArea, Stack, Stepper, Text, TextInput, Title } from '@mantine/core';
import { IconArrowLeft, IconInfoCircle, IconSearch } from '@tabler/icons-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';

import { positionenApi, rechnungenApi } from '../../api/client';
import { useGoaTarife, usePatients, useUnbilledSitzungen } from '../../api/queries';
import { useQueryClient } from '@tanstack/react-query';
import { queryKeys as k } from '../../api/queryKeys';
import type { Id } from '../../api/types';
import { DateField } from '../../components/DateField';
import { EmptyState } from '../../components/EmptyState';
import { openable } from '../../components/EntryCard';
import { PagedList } from '../../components/PagedList';
import { QueryView } from '../../components/QueryView';
import { formatCurrency, formatDate, formatNumber, todayIso } from '../../lib/format';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { routeTo } from '../../routes';
import { PositionRowsTable, positionRecord } from './PositionRowsTable';
import { needsBegruendung, patientFaktor, priceSitzung, totalOf, type PositionRow } from './pricing';
import { SitzungPicker, toggled, useSitzungFees } from './sitzungSelection';

// The draft a failed "Entwurf erstellen" left behind, so that pressing it again
// completes that draft instead of creating a second one.
interface CreatedDraft {
  rechnungId: Id;
  patientId: Id;
  saved: Set<Id>;
}

export function RechnungNeuPage() {
  const navigate = useNavigate();
  const client = useQueryClient();
  const [params] = useSearchParams();
  const [step, setStep] = useState(0);
  const [search, setSearch] = useState('');
  const [patientId, setPatientId] = useState<Id | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<Id>>(new Set());
  const [rows, setRows] = useState<PositionRow[] | null>(null);
  const [datum, setDatum] = useState(() => todayIso());
  const [saving, setSaving] = useState(false);
  const draft = useRef<CreatedDraft | null>(null);

  const patients = usePatients();
  const tarife = useGoaTarife();
  const sitzungen = useUnbilledSitzungen(patientId ?? undefined);
  const sitzungList = patientId ? sitzungen.data : [];
  const fees = useSitzungFees(sitzungList);
  const patient = patients.data.find((p) => p.id === patientId);
  const faktor = patientFaktor(patient);

  // The patient named in the address is chosen once the list is there.
  const wanted = Number(params.get('patientId'));
  useEffect(() => {
    if (patientId === null && wanted && patients.data.some((p) => p.id === wanted)) setPatientId(wanted);
  }, [patients.data, wanted, patientId]);

  const shownPatients = useMemo(() => {
    const needle = search.trim().toLowerCase();
    return needle.length >= 2 ? patients.data.filter((p) => p.name.toLowerCase().includes(needle)) : patients.data;
  }, [patients.data, search]);

  // Rows are priced afresh each time step 3 shows, and whenever its inputs change there.
  const selection = sitzungList.filter((s) => selected.has(s.id));
  const selectionKey = selection.map((s) => s.id).join(',');
  useEffect(() => {
    if (step !== 2 || !patient) return;
    setRows(selection.map((s) => priceSitzung(s, tarife.data, faktor)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step, selectionKey, tarife.data, patient?.id, faktor]);

  const choosePatient = (id: Id) => {
    if (id === patientId) return;
    setPatientId(id);
    setSelected(new Set());
    setRows(null);
  };
  const changeSelection = (next: ReadonlySet<Id>) => {
    setSelected(next);
    setRows(null);
  };

  const positions = rows ?? [];
  const canContinue =
    step === 0 ? patient !== undefined : step === 1 ? selection.length > 0 : positions.length > 0 && !positions.some(needsBegruendung);

  const createDraft = async () => {
    if (!patient) return;
    setSaving(true);
    try {
      let d = draft.current;
      if (!d || d.patientId !== patient.id) {
        const rechnungId = await rechnungenApi.create({ patientId: patient.id, rechnungsdatum: datum });
        d = draft.current = { rechnungId, patientId: patient.id, saved: new Set() };
        await client.invalidateQueries({ queryKey: k.rechnungen.all });
      }
      for (const row of positions) {
        if (d.saved.has(row.sitzungId)) continue;
        await positionenApi.create(positionRecord(d.rechnungId, row));
        d.saved.add(row.sitzungId);
        await Promise.all([
          client.invalidateQueries({ queryKey: k.positionen.byRechnung(d.rechnungId) }),
          client.invalidateQueries({ queryKey: k.rechnungTotal.byRechnung(d.rechnungId) }),
          client.invalidateQueries({ queryKey: k.sitzungen.all }),
        ]);
      }
      notifySuccess(
        'Entwurf erstellt',
        'Die Rechnung wurde als Entwurf gespeichert. Klicken Sie auf "Ausstellen" um eine Rechnungsnummer zu erhalten.',
      );
      navigate(routeTo('RECHNUNG_DETAIL', d.rechnungId));
    } catch {
      notifyFailure('Fehler', 'Rechnung konnte nicht erstellt werden.');
    } finally {
      setSaving(false);
    }
  };

  return (
    <Stack gap="md">
      <Group>
        <Button variant="subtle" leftSection={<IconArrowLeft size={16} />} onClick={() => navigate(routeTo('RECHNUNGEN'))}>
          Zurück
        </Button>
      </Group>
      <div>
        <Title order={2}>Neue Rechnung</Title>
        <Text c="dimmed" size="sm">
          Erstellen Sie eine neue Rechnung in wenigen Schritten
        </Text>
      </div>
      <Card withBorder padding="lg">
        <Stepper active={step} onStepClick={setStep} color="teal">
          <Stepper.Step label="Patient" description="Patient auswählen">
            <Stack gap="sm" mt="md">
              <TextInput
                leftSection={<IconSearch size={16} />}
                placeholder="Patient suchen..."
                value={search}
                onChange={(e) => setSearch(e.currentTarget.value)}
              />
              <QueryView
                query={patients}
                loadingText="Patienten werden geladen..."
                isEmpty={shownPatients.length === 0}
                empty={<EmptyState title="Keine Patienten gefunden" description="Erstellen Sie zuerst einen Patienten." />}
              >
                <PagedList
                  items={shownPatients}
                  resetKey={search}
                  initialIndex={shownPatients.findIndex((p) => p.id === (patientId ?? wanted))}
                  frame={(entries) => (
                    <ScrollArea h={300}>
                      <Stack gap="xs">{entries}</Stack>
                    </ScrollArea>
                  )}
                >
                  {(p) => (
                    <Card
                      key={p.id}
                      withBorder
                      padding="sm"
                      style={{ cursor: 'pointer' }}
                      bg={p.id === patientId ? 'teal.0' : undefined}
                      {...openable(() => choosePatient(p.id))}
                      data-testid="wizard-patient"
                    >
                      <Group justify="space-between">
                        <div>
                          <Text fw={500}>{p.name}</Text>
                          <Text size="xs" c="dimmed">
                            {formatDate(p.geburtsdatum)}
                          </Text>
                        </div>
                        {p.id === patientId && <Badge color="teal">Ausgewählt</Badge>}
                      </Group>
                    </Card>
                  )}
                </PagedList>
              </QueryView>
            </Stack>
          </Stepper.Step>
          <Stepper.Step label="Sitzungen" description="Sitzungen auswählen">
            <Stack gap="sm" mt="md">
              {patient && (
                <Alert color="blue" icon={<IconInfoCircle size={16} />}>
                  Patient: <b>{patient.name}</b> | Steigerungsfaktor: <b>{formatNumber(faktor)}</b>
                </Alert>
              )}
              {patientId !== null && (
                <QueryView
                  query={sitzungen}
                  loadingText="Sitzungen werden geladen..."
                  isEmpty={sitzungList.length === 0}
                  empty={
                    <EmptyState title="Keine unbezahlten Sitzungen" description="Alle Sitzungen dieses Patienten wurden bereits abgerechnet." />
                  }
                >
                  <SitzungPicker
                    sitzungen={sitzungList}
                    selected={selected}
                    fees={fees.data}
                    onToggle={(id) => changeSelection(toggled(selected, id))}
                    onSelectAll={() => changeSelection(new Set(sitzungList.map((s) => s.id)))}
                  />
                </QueryView>
              )}
            </Stack>
          </Stepper.Step>
          <Stepper.Step label="Positionen" description="Positionen prüfen">
            <Stack gap="sm" mt="md">
              {positions.some(needsBegruendung) && (
                <Alert color="orange">Bei Steigerungsfaktor &gt; 2,3 ist eine Begründung erforderlich (GOÄ-Pflicht).</Alert>
              )}
              <PositionRowsTable rows={positions} onChange={setRows} />
            </Stack>
          </Stepper.Step>
          <Stepper.Step label="Abschluss" description="Entwurf erstellen">
            <Stack gap="sm" mt="md">
              <Alert color="blue" icon={<IconInfoCircle size={16} />}>
                Die Rechnung wird zunächst als <b>Entwurf</b> gespeichert. Eine fortlaufende Rechnungsnummer wird erst beim{' '}
                <b>Ausstellen</b> vergeben.
              </Alert>
              <DateField label="Rechnungsdatum" required value={datum} onChange={setDatum} />
              <Paper bg="gray.0" p="md" radius="sm">
                <Group justify="space-between">
                  <Text size="sm">Patient:</Text>
                  <Text size="sm">{patient?.name ?? '—'}</Text>
                </Group>
                <Group justify="space-between">
                  <Text size="sm">Positionen:</Text>
                  <Text size="sm">{positions.length}</Text>
                </Group>
                <Group justify="space-between">
                  <Text size="sm">Gesamtbetrag:</Text>
                  <Text size="sm" fw={700} c="teal" data-testid="wizard-total">
                    {formatCurrency(totalOf(positions))}
                  </Text>
                </Group>
              </Paper>
            </Stack>
          </Stepper.Step>
        </Stepper>
        <Group justify="flex-end" mt="xl">
          {step > 0 && (
            <Button variant="default" onClick={() => setStep(step - 1)} disabled={saving}>
              Zurück
            </Button>
          )}
          {step < 3 ? (
            <Button onClick={() => setStep(step + 1)} disabled={!canContinue}>
              Weiter
            </Button>
          ) : (
            <Button color="teal" onClick={() => void createDraft()} loading={saving} disabled={!datum}>
              Entwurf erstellen
            </Button>
          )}
        </Group>
      </Card>
    </Stack>
  );
}
