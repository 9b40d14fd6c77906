import { Alert, Anchor, SimpleGrid, Stack } from '@mantine/core';

import { useKeptState } from '../../lib/form';
import { Link, useParams } from 'react-router';

import { useMahnungenByRechnung, useNextMahnstufe, usePatient, usePraxis, useRechnung, useRechnungsPositionen } from '../../api/queries';
import type { Rechnung } from '../../api/types';
import { BackButton, RecordState } from '../../components/BackButton';
import { todayIso } from '../../lib/format';
import { sumEuro } from '../../lib/money';
import { parseRouteId, routeTo } from '../../routes';
import { AddSitzungenDialog } from './AddSitzungenDialog';
import { DetailsCard, SummaryCard } from './detail/DetailsCard';
import { RechnungHeader, rechnungState, useDetailActions } from './detail/RechnungHeader';
import { useRechnungEdit } from './detail/useRechnungEdit';
import { mahnungAfter, mahnungOffer } from './mahnung';
import { MahnungDialog } from './MahnungDialog';
import { MahnverlaufCard } from './MahnverlaufCard';
import { PositionenCard } from './PositionenCard';
import { patientFaktor, totalOf } from './pricing';

export function RechnungDetailPage() {
  const id = parseRouteId(useParams().id);
  const rechnung = useRechnung(id);
  if (!rechnung.data)
    return <RecordState id={id} read={rechnung} back={routeTo('RECHNUNGEN')} noun="Rechnung" loadingText="Rechnung wird geladen..." />;
  // A new invoice (the cancellation invoice opened after cancelling) starts with fresh page state.
  return <Detail key={rechnung.data.id} rechnung={rechnung.data} />;
}

function Detail({ rechnung: r }: { rechnung: Rechnung }) {
  const patient = usePatient(r.patientId);
  const positionen = useRechnungsPositionen(r.id);
  const mahnungen = useMahnungenByRechnung(r.id);
  const next = useNextMahnstufe(r.id);
  const praxis = usePraxis();
  const actions = useDetailActions();
  const edit = useRechnungEdit(r);
  // The level being created, fixed while its dialog is open (the next level moves on on creation).
  // A dunning letter being written at a lock is open again after it.
  const [mahnungStufe, setMahnungStufe] = useKeptState<number | null>({ key: `mahnung-offen:${r.id}` }, null);
  // So is the dialog adding sessions.
  const [adding, setAdding] = useKeptState({ key: `sitzungen-hinzu-offen:${r.id}` }, false);

  const state = rechnungState(r);
  const total = totalOf(positionen.data);
  const levelLeft =
    next.isSuccess && next.data <= 3 && state.open && !state.isStorno && total > 0 && mahnungen.isSuccess && !praxis.isPending;
  // Only the level that is due is offered; one not yet due says from which day it is.
  const offer = levelLeft
    ? mahnungOffer(next.data, mahnungAfter(next.data, r, praxis.data?.zahlungsfristTage || 14, mahnungen.data), todayIso())
    : undefined;
  const nextStufe = offer?.due ? next.data : undefined;
  const notYet = offer && !offer.due ? offer.text : undefined;

  return (
    <Stack gap="md">
      <BackButton to={routeTo('RECHNUNGEN')} />
      <RechnungHeader rechnung={r} state={state} actions={actions} nextStufe={nextStufe} onMahnung={setMahnungStufe} />
      <StornoAlerts rechnung={r} isStorno={state.isStorno} />

      <SimpleGrid cols={{ base: 1, md: 2 }}>
        <DetailsCard rechnung={r} draft={state.draft} edit={edit} />
        <SummaryCard count={positionen.data.length} total={total} />
      </SimpleGrid>

      <PositionenCard
        rechnungId={r.id}
        positionen={positionen}
        editable={state.draft}
        // A click while the patient is still read opens the dialog once it is, not never.
        onAddSitzungen={() => setAdding(true)}
      />
      <MahnverlaufCard rechnung={r} nextStufe={nextStufe} notYet={notYet} onCreate={() => setMahnungStufe(nextStufe ?? null)} />

      {mahnungStufe !== null && (
        <MahnungDialog
          opened
          onClose={() => setMahnungStufe(null)}
          rechnungId={r.id}
          stufe={mahnungStufe}
          rechnungsBetrag={total}
          bisherigeGebuehren={sumEuro(mahnungen.data.map((m) => m.mahngebuehr))}
        />
      )}
      {state.draft && patient.data && (
        <AddSitzungenDialog
          opened={adding}
          onClose={() => setAdding(false)}
          rechnungId={r.id}
          patientId={r.patientId}
          faktor={patientFaktor(patient.data)}
          vorhandeneSitzungIds={positionen.data.flatMap((p) => (p.sitzungId ? [p.sitzungId] : []))}
        />
      )}
      {actions.del.dialog}
    </Stack>
  );
}

function StornoAlerts({ rechnung: r, isStorno }: { rechnung: Rechnung; isStorno: boolean }) {
  return (
    <>
      {r.status === 'storniert' && <Alert color="red">Diese Rechnung wurde storniert.</Alert>}
      {isStorno && (
        <Alert color="blue">
          Dies ist eine Stornorechnung für{' '}
          <Anchor component={Link} to={routeTo('RECHNUNG_DETAIL', r.storniertRechnungId ?? 0)}>
            die ursprüngliche Rechnung
          </Anchor>
          .
        </Alert>
      )}
    </>
  );
}
