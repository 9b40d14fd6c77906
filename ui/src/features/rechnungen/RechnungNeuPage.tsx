import { Button, Card, Group, Stack, Stepper, Text, Title } from '@mantine/core';
import { IconArrowLeft } from '@tabler/icons-react';
import { useEffect, useMemo, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';

import { useGoaTarife, usePatients, useUnbilledSitzungen } from '../../api/queries';
import type { Id } from '../../api/types';
import { LoadingState } from '../../components/LoadingState';
import { isIsoDate, typedDateError } from '../../lib/fieldRules';
import { todayIso } from '../../lib/format';
import { routeTo } from '../../routes';
import { invoiceDateError } from '../../lib/rechnungenRules';
import { faktorError, needsBegruendung, patientFaktor, priceSitzung, type PositionRow } from './pricing';
import { AbschlussStep } from './wizard/AbschlussStep';
import { PatientStep } from './wizard/PatientStep';
import { PositionenStep } from './wizard/PositionenStep';
import { SitzungenStep } from './wizard/SitzungenStep';
import { useCreateDraft } from './wizard/useCreateDraft';
import { readWizardAddress, wizardSearch, type WizardAddress } from './wizard/wizardAddress';

// History entries of the wizard's own steps carry this mark, so that its "Zurück" can go back through them.
const STEP_ENTRY = { wizardStep: true };

export function RechnungNeuPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const fromAddress = useMemo(() => readWizardAddress(new URLSearchParams(location.search)), [location.search]);
  // Patient and sessions are the wizard's own state, mirrored into the address;
  // the step is the address's, so that Back returns to the previous one.
  const [patientId, setPatientId] = useState<Id | null>(fromAddress.patientId);
  const [selected, setSelected] = useState<ReadonlySet<Id>>(() => new Set(fromAddress.sitzungIds));
  const [rows, setRows] = useState<PositionRow[] | null>(null);
  const [datum, setDatum] = useState(() => todayIso());
  const { create, saving } = useCreateDraft();

  const patients = usePatients();
  const tarife = useGoaTarife();
  const patient = patients.data.find((p) => p.id === patientId);
  const sitzungen = useUnbilledSitzungen(patient?.id);
  const faktor = patientFaktor(patient);
  const sitzungList = useMemo(() => (patient ? sitzungen.data : []), [patient, sitzungen.data]);
  const selection = useMemo(() => sitzungList.filter((s) => selected.has(s.id)), [sitzungList, selected]);

  // Rows are priced afresh each time the positions step shows; edits there last until the selection changes.
  const priced = useMemo(() => selection.map((s) => priceSitzung(s, tarife.data, faktor)), [selection, tarife.data, faktor]);
  const positions = rows ?? priced;

  // The furthest step the state allows; an address further on (a reload after
  // the sessions were billed, say) is brought back to it once the lists are there.
  const sessionsReady = patient !== undefined && !sitzungen.isPending && !tarife.isPending;
  const ready = !patients.isPending && (!patient || sessionsReady);
  const reachable = !patient
    ? 0
    : !sessionsReady || selection.length === 0
      ? 1
      : positions.length === 0 || positions.some((p) => needsBegruendung(p) || faktorError(p.steigerungsfaktor))
        ? 2
        : 3;
  const step = ready ? Math.min(fromAddress.step, reachable) : fromAddress.step;
  // Typed text that is no date stays in the field and is named once creating is tried.
  const [dateTried, setDateTried] = useState(false);
  const dateError = isIsoDate(datum)
    ? invoiceDateError(
        datum,
        selection.map((s) => s.datum),
      )
    : typedDateError(datum, dateTried);
  const finish = () => {
    if (!patient || dateError) return;
    if (!isIsoDate(datum)) setDateTried(true);
    else void create(patient.id, datum, positions);
  };

  const place = (to: WizardAddress) => ({ pathname: location.pathname, search: wizardSearch(to) });
  const current = (s: number): WizardAddress => ({
    step: s,
    patientId: patient ? patient.id : patientId,
    sitzungIds: ready && patient ? selection.map((x) => x.id) : [...selected],
  });

  // Keeps the address in step with the state: one entry per step, changes within a step replace it.
  const wantedSearch = wizardSearch(current(step));
  // While the draft is created its sessions leave the open list; the wizard is being left then, not corrected.
  useEffect(() => {
    if (ready && !saving && wantedSearch !== location.search) navigate(place(current(step)), { replace: true, state: location.state });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, saving, wantedSearch, location.search]);

  useEffect(() => {
    if (step === 2) setRows(null);
  }, [step]);

  // Sessions named in the address that are no longer open for billing are dropped.
  useEffect(() => {
    if (sessionsReady && !saving && selection.length !== selected.size) setSelected(new Set(selection.map((s) => s.id)));
  }, [sessionsReady, saving, selection, selected]);

  const goTo = (s: number) => navigate(place(current(s)), { state: STEP_ENTRY });
  const back = () => {
    if ((location.state as typeof STEP_ENTRY | null)?.wizardStep) navigate(-1);
    else navigate(place(current(step - 1)), { replace: true });
  };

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
        <Stepper active={step} onStepClick={(s) => s !== step && s <= reachable && goTo(s)} color="teal">
          <Stepper.Step label="Patient" description="Patient auswählen">
            <PatientStep patients={patients} patientId={patientId} onChoose={choosePatient} />
          </Stepper.Step>
          <Stepper.Step label="Sitzungen" description="Sitzungen auswählen">
            <SitzungenStep patient={patient} faktor={faktor} sitzungen={sitzungen} selected={selected} onSelect={changeSelection} />
          </Stepper.Step>
          <Stepper.Step label="Positionen" description="Positionen prüfen">
            {ready ? <PositionenStep rows={positions} onChange={setRows} /> : <LoadingState text="Positionen werden geladen..." />}
          </Stepper.Step>
          <Stepper.Step label="Abschluss" description="Entwurf erstellen">
            {ready ? (
              <AbschlussStep patient={patient} rows={positions} datum={datum} onDatum={setDatum} dateError={dateError} />
            ) : (
              <LoadingState text="Rechnung wird vorbereitet..." />
            )}
          </Stepper.Step>
        </Stepper>
        <Group justify="flex-end" mt="xl">
          {step > 0 && (
            <Button variant="default" onClick={back} disabled={saving}>
              Zurück
            </Button>
          )}
          {step < 3 ? (
            <Button onClick={() => goTo(step + 1)} disabled={step >= reachable}>
              Weiter
            </Button>
          ) : (
            <Button color="teal" onClick={finish} loading={saving} disabled={!!dateError}>
              Entwurf erstellen
            </Button>
          )}
        </Group>
      </Card>
    </Stack>
  );
}
