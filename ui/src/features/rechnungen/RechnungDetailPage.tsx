import { Alert, Anchor, Button, Card, Group, Menu, SimpleGrid, Stack, Text, Textarea, Title } from '@mantine/core';
import { IconDots, IconEye, IconSend } from '@tabler/icons-react';
import { useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router';

import { useUpdateRechnung } from '../../api/mutations';
import { useMahnungenByRechnung, useNextMahnstufe, usePatient, useRechnung, useRechnungsPositionen, useSitzungen } from '../../api/queries';
import type { Rechnung } from '../../api/types';
import { BackButton, NotLoaded } from '../../components/BackButton';
import { DateField } from '../../components/DateField';
import { EditableField } from '../../components/EditableField';
import { LoadingState } from '../../components/LoadingState';
import { preloadPreview, PreviewModal, type PreviewSource } from '../../components/PreviewModal';
import { StatusBadge } from '../../components/StatusBadge';
import { formatCurrency, formatDate } from '../../lib/format';
import { sumEuro } from '../../lib/money';
import { refusalOr } from '../../lib/errors';
import { isIsoDate, typedDateError } from '../../lib/fieldRules';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { invoiceDateError } from '../../lib/rechnungenRules';
import { parseRouteId, routeTo } from '../../routes';
import { takeKept, useUnsavedWork } from '../../state/unsavedWork';
import { AddSitzungenDialog } from './AddSitzungenDialog';
import { MahnungDialog } from './MahnungDialog';
import { MahnverlaufCard } from './MahnverlaufCard';
import { PositionenCard } from './PositionenCard';
import { patientFaktor, totalOf } from './pricing';
import { useRechnungDelete, useRechnungIssue, useRechnungStatus } from '../../components/useRechnungActions';

export function RechnungDetailPage() {
  const id = parseRouteId(useParams().id);
  const rechnung = useRechnung(id);
  if (rechnung.isPending && rechnung.fetchStatus !== 'idle') return <LoadingState text="Rechnung wird geladen..." />;
  if (!rechnung.data) return <NotLoaded back={routeTo('RECHNUNGEN')} text="Rechnung konnte nicht geladen werden." />;
  // A new invoice (the cancellation invoice opened after cancelling) starts with fresh page state.
  return <Detail key={rechnung.data.id} rechnung={rechnung.data} />;
}

// The "Ansicht" button with its preview: opening and closing it renders these alone, not
// the invoice page with all its positions, while the pages are being typeset.
function PreviewButton({ rechnung: r }: { rechnung: Rechnung }) {
  const [opened, setOpened] = useState(false);
  const source: PreviewSource = { mode: 'rechnung', rechnungId: r.id, rechnungsnummer: r.rechnungsnummer };
  return (
    <>
      <Button
        variant="default"
        leftSection={<IconEye size={16} />}
        onClick={() => {
          preloadPreview(source);
          setOpened(true);
        }}
      >
        Ansicht
      </Button>
      <PreviewModal
        opened={opened}
        onClose={() => setOpened(false)}
        title={`Rechnung ${r.rechnungsnummer}`}
        subtitle={r.patientName}
        source={source}
      />
    </>
  );
}

type Edit = { field: 'datum'; value: string } | { field: 'notizen'; value: string } | null;

function Detail({ rechnung: r }: { rechnung: Rechnung }) {
  const navigate = useNavigate();
  const patient = usePatient(r.patientId);
  const positionen = useRechnungsPositionen(r.id);
  const mahnungen = useMahnungenByRechnung(r.id);
  const next = useNextMahnstufe(r.id);
  const { issue: issueRechnung, busy: issuing } = useRechnungIssue();
  const update = useUpdateRechnung();
  // The level being created, fixed while its dialog is open (the next level moves on on creation).
  const [mahnungStufe, setMahnungStufe] = useState<number | null>(null);
  const [adding, setAdding] = useState(false);
  const unsavedKey = `rechnung:${r.id}`;
  const [edit, setEdit] = useState<Edit>(() => takeKept<Edit>(unsavedKey) ?? null);
  useUnsavedWork(unsavedKey, () =>
    edit && !(edit.field === 'datum' && (!isIsoDate(edit.value) || dateError))
      ? { save: async () => (await update.mutateAsync({ id: r.id, rechnung: editRecord(edit) }), true), keep: () => edit }
      : edit
        ? { save: async () => false, keep: () => edit }
        : null,
  );
  const { setStatus } = useRechnungStatus({ onCancelled: (stornoId) => navigate(routeTo('RECHNUNG_DETAIL', stornoId)) });
  const del = useRechnungDelete({
    message: 'Möchten Sie diese Rechnung wirklich löschen? Die zugehörigen Sitzungen werden wieder als nicht abgerechnet markiert.',
    onDeleted: () => navigate(routeTo('RECHNUNGEN')),
  });

  const draft = r.status === 'entwurf';
  const isStorno = r.storniertRechnungId !== null;
  const open = r.status === 'versendet' || r.status === 'gemahnt';
  const total = totalOf(positionen.data);
  // An invoice is not dated before the sessions it bills.
  const sitzungen = useSitzungen();
  const billed = new Set(positionen.data.map((p) => p.sitzungId));
  const sessionDates = sitzungen.data.filter((s) => billed.has(s.id)).map((s) => s.datum);
  // Typed text that is no date stays in the field and is named once saving is tried.
  const [dateTried, setDateTried] = useState(false);
  const dateError =
    edit?.field !== 'datum'
      ? undefined
      : isIsoDate(edit.value)
        ? invoiceDateError(edit.value, sessionDates)
        : typedDateError(edit.value, dateTried);
  const nextStufe = next.isSuccess && next.data <= 3 && open && !isStorno ? next.data : undefined;

  const issue = () =>
    issueRechnung(
      r,
      (nummer) => notifySuccess('Rechnung ausgestellt', `Rechnungsnummer ${nummer} wurde vergeben.`),
      'Rechnung konnte nicht ausgestellt werden.',
    );

  const editRecord = (e: NonNullable<Edit>) =>
    e.field === 'datum'
      ? { rechnungsdatum: e.value, notizen: r.notizen, diagnoseText: r.diagnoseText }
      : { ...(e.value ? { notizen: e.value } : {}), ...(draft ? { diagnoseText: r.diagnoseText } : {}) };

  const saveEdit = () => {
    if (!edit) return;
    if (edit.field === 'datum' && (!isIsoDate(edit.value) || dateError)) {
      setDateTried(true);
      return;
    }
    update.mutate(
      { id: r.id, rechnung: editRecord(edit) },
      {
        onSuccess: () => {
          notifySuccess('Gespeichert', edit.field === 'datum' ? 'Rechnungsdatum aktualisiert.' : 'Notizen aktualisiert.');
          setEdit(null);
        },
        onError: (error) => notifyFailure('Fehler', refusalOr(error, 'Konnte nicht speichern.')),
      },
    );
  };
  const editProps = (field: 'datum' | 'notizen', value: string, label: string) => ({
    editing: edit?.field === field,
    saving: update.isPending,
    onEdit: () => {
      setDateTried(false);
      setEdit({ field, value });
    },
    onSave: saveEdit,
    onCancel: () => setEdit(null),
    label,
  });
  const enterSaves = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      saveEdit();
    }
  };

  return (
    <Stack gap="md">
      <BackButton to={routeTo('RECHNUNGEN')} />
      <Group justify="space-between" align="flex-start">
        <div>
          <Group gap="sm">
            <Title order={2}>{r.rechnungsnummer}</Title>
            <StatusBadge kind="rechnung" value={r.status} />
          </Group>
          <Anchor component={Link} to={routeTo('PATIENT_DETAIL', r.patientId)}>
            {r.patientName}
          </Anchor>
        </div>
        <Group gap="xs">
          <PreviewButton rechnung={r} />
          {draft && (
            <Button color="teal" leftSection={<IconSend size={16} />} onClick={issue} loading={issuing}>
              Ausstellen
            </Button>
          )}
          <Menu position="bottom-end" width={280}>
            <Menu.Target>
              <Button variant="default" aria-label="Weitere Aktionen" px="xs">
                <IconDots size={16} />
              </Button>
            </Menu.Target>
            <Menu.Dropdown>
              {open && (
                <Menu.Item onClick={() => setStatus(r, 'bezahlt')}>
                  {isStorno ? 'Als ausgeglichen markieren' : 'Als bezahlt markieren'}
                </Menu.Item>
              )}
              {r.status === 'bezahlt' && <Menu.Item onClick={() => setStatus(r, 'versendet')}>Zahlung zurücknehmen</Menu.Item>}
              {nextStufe !== undefined && <Menu.Item onClick={() => setMahnungStufe(nextStufe)}>{nextStufe}. Mahnung erstellen</Menu.Item>}
              {!isStorno && (open || r.status === 'bezahlt') && (
                <Menu.Item color="red" onClick={() => setStatus(r, 'storniert')}>
                  Stornieren (erstellt Stornorechnung)
                </Menu.Item>
              )}
              {draft && (
                <>
                  <Menu.Divider />
                  <Menu.Item color="red" onClick={() => del.ask(r)}>
                    Löschen
                  </Menu.Item>
                </>
              )}
            </Menu.Dropdown>
          </Menu>
        </Group>
      </Group>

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

      <SimpleGrid cols={{ base: 1, md: 2 }}>
        <Card withBorder padding="lg">
          <Title order={4} mb="sm">
            Details
          </Title>
          <Stack gap="sm">
            {draft ? (
              <EditableField
                caption="Rechnungsdatum"
                {...editProps('datum', r.rechnungsdatum, 'Rechnungsdatum bearbeiten')}
                editor={
                  <div onKeyDown={enterSaves}>
                    <DateField
                      aria-label="Rechnungsdatum"
                      value={edit?.field === 'datum' ? edit.value : ''}
                      onChange={(value) => setEdit({ field: 'datum', value })}
                      error={dateError}
                    />
                  </div>
                }
              >
                <Text>{formatDate(r.rechnungsdatum)}</Text>
              </EditableField>
            ) : (
              <div>
                <Text size="xs" c="dimmed">
                  Rechnungsdatum
                </Text>
                <Text>{formatDate(r.rechnungsdatum)}</Text>
              </div>
            )}
            {r.zahlungsdatum && (
              <div>
                <Text size="xs" c="dimmed">
                  Zahlungsdatum
                </Text>
                <Text>{formatDate(r.zahlungsdatum)}</Text>
              </div>
            )}
            <EditableField
              caption="Notizen"
              {...editProps('notizen', r.notizen ?? '', 'Notizen bearbeiten')}
              editor={
                <Textarea
                  autosize
                  minRows={2}
                  style={{ flex: 1 }}
                  aria-label="Notizen"
                  value={edit?.field === 'notizen' ? edit.value : ''}
                  onChange={(e) => setEdit({ field: 'notizen', value: e.currentTarget.value })}
                  onKeyDown={enterSaves}
                />
              }
            >
              <Text c={r.notizen ? undefined : 'dimmed'} style={{ whiteSpace: 'pre-wrap' }}>
                {r.notizen || 'Keine Notizen'}
              </Text>
            </EditableField>
          </Stack>
        </Card>
        <Card withBorder padding="lg">
          <Title order={4} mb="sm">
            Zusammenfassung
          </Title>
          <Group justify="space-between">
            <Text size="sm">Anzahl Positionen</Text>
            <Text size="sm">{positionen.data.length}</Text>
          </Group>
          <Group justify="space-between">
            <Text size="sm">Gesamtbetrag</Text>
            <Text size="sm" fw={700} data-testid="summary-total">
              {formatCurrency(total)}
            </Text>
          </Group>
        </Card>
      </SimpleGrid>

      <PositionenCard rechnungId={r.id} positionen={positionen} editable={draft} onAddSitzungen={() => patient.data && setAdding(true)} />
      <MahnverlaufCard rechnung={r} nextStufe={nextStufe} onCreate={() => setMahnungStufe(nextStufe ?? null)} />

      {mahnungStufe !== null && (
        <MahnungDialog
          opened
          onClose={() => setMahnungStufe(null)}
          rechnungId={r.id}
          stufe={mahnungStufe}
          rechnungsBetrag={total}
          bisherigeGebuehren={sumEuro(mahnungen.data.map((m) => m.mahngebuehr))}
          rechnungsdatum={r.rechnungsdatum}
          mahnungen={mahnungen.data}
        />
      )}
      {draft && patient.data && (
        <AddSitzungenDialog
          opened={adding}
          onClose={() => setAdding(false)}
          rechnungId={r.id}
          patientId={r.patientId}
          faktor={patientFaktor(patient.data)}
          vorhandeneSitzungIds={positionen.data.flatMap((p) => (p.sitzungId ? [p.sitzungId] : []))}
        />
      )}
      {del.dialog}
    </Stack>
  );
}
