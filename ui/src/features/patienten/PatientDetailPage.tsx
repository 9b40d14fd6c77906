import {
  Badge,
  Box,
  Button,
  Card,
  Checkbox,
  Group,
  Modal,
  NumberInput,
  SimpleGrid,
  Stack,
  Tabs,
  Text,
  TextInput,
  ThemeIcon,
  Title,
} from '@mantine/core';
import { notifications } from '@mantine/notifications';
import {
  IconCalendar,
  IconCheck,
  IconFileCode,
  IconFileTypePdf,
  IconMail,
  IconMapPin,
  IconPhone,
  IconPlus,
} from '@tabler/icons-react';
import { useMutation } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router';

import { pdfApi } from '../../api/client';
import {
  useChangeRechnungStatus,
  useCreateTherapie,
  useDeleteRechnung,
  useSendRechnung,
  useUpdatePatient,
  useUpsertEinwilligung,
  useWiderrufeEinwilligung,
} from '../../api/mutations';
import {
  useDokumenteByPatient,
  useEinwilligungsStatus,
  usePatient,
  useRechnungenByPatient,
  useTherapienByPatient,
} from '../../api/queries';
import type { NewPatient, NewTherapie, Patient, Rechnung, RechnungStatus } from '../../api/types';
import { BackButton, NotLoaded } from '../../components/BackButton';
import { CancellationPairCard } from '../rechnungen/CancellationPairCard';
import { ConfirmDeleteDialog } from '../../components/ConfirmDeleteDialog';
import { InvoiceCard } from '../rechnungen/InvoiceCard';
import { LetterCard } from '../dokumente/LetterCard';
import { mergedInvoiceEntries } from '../rechnungen/cancellationPairs';
import { DateField } from '../../components/DateField';
import { EditableField, useInPlaceEdit } from '../../components/EditableField';
import { EmptyState } from '../../components/EmptyState';
import { LoadingState } from '../../components/LoadingState';
import { TherapieCard } from '../therapien/TherapieCard';
import { TherapieForm } from '../therapien/TherapieForm';
import { formatAddress, formatAge, formatDate, formatNumber, todayIso } from '../../lib/format';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { parseRouteId, routeTo } from '../../routes';
import {
  consentState,
  EINWILLIGUNG_TYPEN,
  openPatientEdit,
  patientEditRecord,
  todayUtc,
  type PatientEdit,
} from './patientForm';

const notSet = (
  <Text c="dimmed" size="sm">
    Nicht angegeben
  </Text>
);

export function PatientDetailPage() {
  const id = parseRouteId(useParams().id);
  const patient = usePatient(Number.isNaN(id) ? 0 : id);
  if (patient.isLoading) return <LoadingState text="Patient wird geladen..." />;
  if (!patient.data) return <NotLoaded back={routeTo('PATIENTEN')} text="Patient konnte nicht geladen werden." />;
  return <PatientDetail patient={patient.data} />;
}

function PatientDetail({ patient: p }: { patient: Patient }) {
  const navigate = useNavigate();
  const therapien = useTherapienByPatient(p.id);
  const rechnungen = useRechnungenByPatient(p.id);
  const dokumente = useDokumenteByPatient(p.id);
  const [neueTherapie, setNeueTherapie] = useState(false);
  const createTherapie = useCreateTherapie();

  const update = useUpdatePatient();
  const { edit, change, field } = useInPlaceEdit<PatientEdit, { patient: NewPatient }>(
    (name) => openPatientEdit(p, name),
    (e) => patientEditRecord(p, e),
    (record, handlers) => update.mutate({ id: p.id, patient: record.patient }, handlers),
    update.isPending,
  );

  const submitTherapie = (t: NewTherapie) =>
    createTherapie.mutate(t, {
      onSuccess: (newId) => {
        notifySuccess('Therapie angelegt', 'Die Therapie wurde erfolgreich angelegt.');
        setNeueTherapie(false);
        navigate(routeTo('THERAPIE_DETAIL', newId));
      },
      onError: () => notifyFailure('Fehler', 'Therapie konnte nicht angelegt werden.'),
    });

  return (
    <Stack gap="md">
      <BackButton to={routeTo('PATIENTEN')} />
      <Stack gap={4}>
        <EditableField
          {...field('name', 'Name bearbeiten')}
          editor={
            edit?.field === 'name' && (
              <TextInput
                size="lg"
                w={300}
                autoFocus
                aria-label="Name"
                value={edit.name}
                onChange={(e) => change({ name: e.currentTarget.value })}
              />
            )
          }
        >
          <Title order={2}>{p.name}</Title>
        </EditableField>
        <EditableField
          {...field('geburtsdatum', 'Geburtsdatum bearbeiten')}
          editor={
            edit?.field === 'geburtsdatum' && (
              <DateField
                aria-label="Geburtsdatum"
                minDate="1900-01-01"
                maxDate={todayIso()}
                value={edit.geburtsdatum}
                onChange={(v) => change({ geburtsdatum: v })}
              />
            )
          }
        >
          <Text c="dimmed">
            {formatDate(p.geburtsdatum)} ({formatAge(p.geburtsdatum)})
          </Text>
        </EditableField>
      </Stack>

      <Tabs defaultValue="uebersicht" keepMounted={false}>
        <Tabs.List>
          <Tabs.Tab value="uebersicht">Übersicht</Tabs.Tab>
          <Tabs.Tab value="therapien">Therapien ({therapien.data.length})</Tabs.Tab>
          <Tabs.Tab value="rechnungen">Rechnungen ({rechnungen.data.length})</Tabs.Tab>
          <Tabs.Tab value="dokumente">Dokumente ({dokumente.data.length})</Tabs.Tab>
          <Tabs.Tab value="einwilligungen">Einwilligungen</Tabs.Tab>
          <Tabs.Tab value="akte">Patientenakte</Tabs.Tab>
        </Tabs.List>

        <Tabs.Panel value="uebersicht" pt="md">
          <SimpleGrid cols={{ base: 1, md: 2 }}>
            <Card withBorder padding="lg">
              <Stack gap="md">
                <Title order={4}>Kontaktdaten</Title>
                <EditableField
                  caption="Adresse"
                  {...field('adresse', 'Adresse bearbeiten')}
                  editor={
                    edit?.field === 'adresse' && (
                      <Group gap="xs" wrap="nowrap">
                        <TextInput size="xs" placeholder="Straße" aria-label="Straße" value={edit.strasse} onChange={(e) => change({ strasse: e.currentTarget.value })} />
                        <TextInput size="xs" w={80} maxLength={5} placeholder="PLZ" aria-label="PLZ" value={edit.plz} onChange={(e) => change({ plz: e.currentTarget.value })} />
                        <TextInput size="xs" placeholder="Ort" aria-label="Ort" value={edit.ort} onChange={(e) => change({ ort: e.currentTarget.value })} />
                      </Group>
                    )
                  }
                >
                  <IconMapPin size={16} />
                  <Text size="sm">{formatAddress(p.strasse, p.plz, p.ort)}</Text>
                </EditableField>
                <EditableField
                  caption="Telefon"
                  {...field('telefon', 'Telefon bearbeiten')}
                  editor={
                    edit?.field === 'telefon' && (
                      <TextInput w={200} placeholder="+49 123 456789" aria-label="Telefon" value={edit.telefon} onChange={(e) => change({ telefon: e.currentTarget.value })} />
                    )
                  }
                >
                  <IconPhone size={16} />
                  {p.telefon ? <Text size="sm">{p.telefon}</Text> : notSet}
                </EditableField>
                <EditableField
                  caption="E-Mail"
                  {...field('email', 'E-Mail bearbeiten')}
                  editor={
                    edit?.field === 'email' && (
                      <TextInput type="email" w={250} placeholder="name@beispiel.de" aria-label="E-Mail" value={edit.email} onChange={(e) => change({ email: e.currentTarget.value })} />
                    )
                  }
                >
                  <IconMail size={16} />
                  {p.email ? <Text size="sm">{p.email}</Text> : notSet}
                </EditableField>
              </Stack>
            </Card>
            <Card withBorder padding="lg">
              <Stack gap="md">
                <Title order={4}>Abrechnungsdaten</Title>
                <EditableField
                  caption="Steigerungsfaktor"
                  {...field('steigerungsfaktor', 'Steigerungsfaktor bearbeiten')}
                  editor={
                    edit?.field === 'steigerungsfaktor' && (
                      <NumberInput
                        w={120}
                        step={0.1}
                        min={1}
                        max={3.5}
                        decimalScale={2}
                        placeholder="z.B. 2.3"
                        aria-label="Steigerungsfaktor"
                        value={edit.steigerungsfaktor}
                        onChange={(v) => change({ steigerungsfaktor: String(v) })}
                      />
                    )
                  }
                >
                  <Text size="sm">{p.steigerungsfaktor ? formatNumber(p.steigerungsfaktor) : 'Standard (Praxis-Einstellung)'}</Text>
                </EditableField>
              </Stack>
            </Card>
          </SimpleGrid>
        </Tabs.Panel>

        <Tabs.Panel value="therapien" pt="md">
          <Card withBorder padding="lg">
            <Group justify="space-between" mb="md">
              <Title order={4}>Therapien</Title>
              <Button size="xs" leftSection={<IconPlus size={14} />} onClick={() => setNeueTherapie(true)}>
                Neue Therapie
              </Button>
            </Group>
            {!therapien.isFetched ? (
              <LoadingState text="Therapien werden geladen..." />
            ) : therapien.data.length === 0 ? (
              <EmptyState
                title="Keine Therapien"
                description="Dieser Patient hat noch keine Therapien."
                actionLabel="Neue Therapie"
                onAction={() => setNeueTherapie(true)}
              />
            ) : (
              <Stack gap="sm">
                {therapien.data.map((t) => (
                  <TherapieCard key={t.id} therapie={t} showPatientName={false} onOpen={() => navigate(routeTo('THERAPIE_DETAIL', t.id))} />
                ))}
              </Stack>
            )}
          </Card>
        </Tabs.Panel>

        <Tabs.Panel value="rechnungen" pt="md">
          <PatientRechnungen patientId={p.id} rechnungen={rechnungen.data} loaded={rechnungen.isFetched} />
        </Tabs.Panel>

        <Tabs.Panel value="dokumente" pt="md">
          <ListCard
            title="Dokumente"
            action="Neues Dokument"
            onAction={() => navigate(`${routeTo('DOKUMENT_NEU')}?patientId=${p.id}`)}
            loaded={dokumente.isFetched}
            loadingText="Dokumente werden geladen..."
            emptyTitle="Keine Dokumente"
            emptyText="Dieser Patient hat noch keine Dokumente."
          >
            {dokumente.data.length > 0 &&
              dokumente.data.map((d) => (
                <LetterCard
                  key={d.id}
                  dokument={d}
                  onOpen={() => navigate(routeTo('DOKUMENT_DETAIL', d.id))}
                  onEdit={() => navigate(`${routeTo('DOKUMENT_DETAIL', d.id)}?edit=true`)}
                />
              ))}
          </ListCard>
        </Tabs.Panel>

        <Tabs.Panel value="einwilligungen" pt="md">
          <Einwilligungen patientId={p.id} />
        </Tabs.Panel>

        <Tabs.Panel value="akte" pt="md">
          <Patientenakte patientId={p.id} />
        </Tabs.Panel>
      </Tabs>

      <Modal opened={neueTherapie} onClose={() => setNeueTherapie(false)} size="lg" title={`Neue Therapie für ${p.name}`}>
        <TherapieForm patientId={p.id} onSubmit={submitTherapie} onCancel={() => setNeueTherapie(false)} busy={createTherapie.isPending} />
      </Modal>
    </Stack>
  );
}

function ListCard(props: {
  title: string;
  action: string;
  onAction: () => void;
  loaded: boolean;
  loadingText: string;
  emptyTitle: string;
  emptyText: string;
  children: ReactNode;
}) {
  return (
    <Card withBorder padding="lg">
      <Group justify="space-between" mb="md">
        <Title order={4}>{props.title}</Title>
        <Button size="xs" leftSection={<IconPlus size={14} />} onClick={props.onAction}>
          {props.action}
        </Button>
      </Group>
      {!props.loaded ? (
        <LoadingState text={props.loadingText} />
      ) : props.children ? (
        <Stack gap="sm">{props.children}</Stack>
      ) : (
        <EmptyState title={props.emptyTitle} description={props.emptyText} actionLabel={props.action} onAction={props.onAction} />
      )}
    </Card>
  );
}

function PatientRechnungen({ patientId, rechnungen, loaded }: { patientId: number; rechnungen: Rechnung[]; loaded: boolean }) {
  const navigate = useNavigate();
  const send = useSendRechnung();
  const changeStatus = useChangeRechnungStatus();
  const remove = useDeleteRechnung();
  const [toDelete, setToDelete] = useState<Rechnung | null>(null);
  const neu = () => navigate(`${routeTo('RECHNUNG_NEU')}?patientId=${patientId}`);

  const failed = (error: unknown) =>
    notifyFailure('Fehler', error instanceof Error ? error.message : 'Status konnte nicht aktualisiert werden.');
  const setStatus = (r: Rechnung, newStatus: RechnungStatus) => {
    if (r.status === 'entwurf' && newStatus === 'versendet')
      send.mutate(r.id, {
        onSuccess: (nummer) => notifySuccess('Rechnung ausgestellt', `Rechnungsnummer: ${nummer}`),
        onError: failed,
      });
    else
      changeStatus.mutate(
        { id: r.id, newStatus },
        {
          onSuccess: (stornoId) => {
            if (typeof stornoId === 'number')
              notifications.show({
                title: 'Rechnung storniert',
                message: 'Eine Stornorechnung wurde automatisch erstellt.',
                color: 'blue',
              });
            else notifySuccess('Status aktualisiert', `Rechnung als "${newStatus}" markiert.`);
          },
          onError: failed,
        },
      );
  };
  const confirmDelete = () => {
    if (!toDelete) return;
    remove.mutate(toDelete.id, {
      onSuccess: () => {
        notifySuccess('Rechnung gelöscht', 'Die Rechnung wurde erfolgreich gelöscht.');
        setToDelete(null);
      },
      onError: () => notifyFailure('Fehler', 'Rechnung konnte nicht gelöscht werden.'),
    });
  };

  return (
    <>
      <ListCard
        title="Rechnungen"
        action="Neue Rechnung"
        onAction={neu}
        loaded={loaded}
        loadingText="Rechnungen werden geladen..."
        emptyTitle="Keine Rechnungen"
        emptyText="Dieser Patient hat noch keine Rechnungen."
      >
        {rechnungen.length > 0 &&
          mergedInvoiceEntries(rechnungen).map((e) =>
            e.kind === 'pair' ? (
              <CancellationPairCard
                key={`pair-${e.pair.original.id}`}
                original={e.pair.original}
                storno={e.pair.storno}
                onSettle={() => setStatus(e.pair.storno, 'bezahlt')}
              />
            ) : (
              <InvoiceCard
                key={e.rechnung.id}
                rechnung={e.rechnung}
                onOpen={() => navigate(routeTo('RECHNUNG_DETAIL', e.rechnung.id))}
                onDelete={() => setToDelete(e.rechnung)}
                onStatusChange={(status) => setStatus(e.rechnung, status)}
              />
            ),
          )}
      </ListCard>
      <ConfirmDeleteDialog
        opened={toDelete !== null}
        onClose={() => setToDelete(null)}
        onConfirm={confirmDelete}
        title="Rechnung löschen"
        message="Möchten Sie diese Rechnung wirklich löschen?"
        itemName={toDelete ? `Rechnung ${toDelete.rechnungsnummer}` : undefined}
        busy={remove.isPending}
      />
    </>
  );
}

function Einwilligungen({ patientId }: { patientId: number }) {
  const status = useEinwilligungsStatus(patientId);
  const upsert = useUpsertEinwilligung();
  const widerrufe = useWiderrufeEinwilligung();
  const busy = upsert.isPending || widerrufe.isPending;
  const failed = () => notifyFailure('Fehler', 'Einwilligung konnte nicht gespeichert werden.');

  const toggle = (typ: string, label: string, tick: boolean) => {
    const today = todayUtc();
    if (tick)
      upsert.mutate(
        { patientId, typ, erteiltAm: today },
        { onSuccess: () => notifySuccess('Einwilligung erteilt', `${label} wurde gespeichert.`), onError: failed },
      );
    else
      widerrufe.mutate(
        { patientId, typ, widerrufenAm: today },
        {
          onSuccess: () =>
            notifications.show({
              title: 'Einwilligung widerrufen',
              message: `${label} wurde als widerrufen markiert.`,
              color: 'yellow',
            }),
          onError: failed,
        },
      );
  };

  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <Title order={4}>Einwilligungen</Title>
        <Text c="dimmed" size="sm">
          Verwalten Sie hier die Einwilligungen des Patienten. Das Papieroriginal sollte extern aufbewahrt werden.
        </Text>
        {status.isLoading ? (
          <LoadingState text="Einwilligungen werden geladen..." />
        ) : (
          EINWILLIGUNG_TYPEN.map((k) => {
            const state = consentState(status.data, k.key);
            return (
              <Card key={k.typ} withBorder padding="sm" data-testid={`einwilligung-${k.typ}`}>
                <Group align="flex-start" wrap="nowrap">
                  <Checkbox
                    mt={2}
                    aria-label={k.label}
                    checked={state.kind === 'active'}
                    disabled={busy}
                    onChange={(e) => toggle(k.typ, k.label, e.currentTarget.checked)}
                  />
                  <Stack gap={2}>
                    <Group gap="xs">
                      <Text fw={500}>{k.label}</Text>
                      {state.kind === 'withdrawn' && (
                        <Badge size="sm" color="red">
                          Widerrufen am {formatDate(state.widerrufenAm)}
                        </Badge>
                      )}
                    </Group>
                    <Text size="sm" c="dimmed">
                      {k.description}
                    </Text>
                    {state.kind === 'active' && (
                      <Group gap={4}>
                        <IconCalendar size={14} />
                        <Text size="sm">Erteilt am {formatDate(state.erteiltAm)}</Text>
                      </Group>
                    )}
                  </Stack>
                </Group>
              </Card>
            );
          })
        )}
      </Stack>
    </Card>
  );
}

function Patientenakte({ patientId }: { patientId: number }) {
  const pdf = useMutation({ mutationFn: () => pdfApi.exportPatientPdf(patientId) });
  const json = useMutation({ mutationFn: () => pdfApi.exportPatientJson(patientId) });
  const exported = (title: string, text: string) => (path: string) =>
    notifications.show({ title, message: `${text}${path}`, color: 'green', icon: <IconCheck size={18} />, autoClose: 8000 });
  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <Title order={4}>Datenexport (DSGVO Art. 15 &amp; 20)</Title>
        <Text c="dimmed" size="sm">
          Exportieren Sie alle gespeicherten Daten dieses Patienten für Auskunftsanfragen oder zur Datenübertragbarkeit.
        </Text>
        <SimpleGrid cols={{ base: 1, md: 2 }}>
          <ExportCard
            icon={<IconFileTypePdf size={20} />}
            color="red"
            title="PDF-Export"
            text="Menschenlesbares PDF mit allen Patientendaten, Therapien, Sitzungen und Rechnungen. Geeignet für Auskunftsanfragen nach Art. 15 DSGVO."
            button="Als PDF exportieren"
            loading={pdf.isPending}
            onClick={() =>
              pdf.mutate(undefined, {
                onSuccess: exported('PDF exportiert', 'Patientenakte wurde exportiert nach: '),
                onError: () => notifyFailure('Fehler', 'Patientenakte konnte nicht exportiert werden.'),
              })
            }
          />
          <ExportCard
            icon={<IconFileCode size={20} />}
            color="blue"
            title="JSON-Export"
            text="Maschinenlesbares Format für Datenübertragbarkeit nach Art. 20 DSGVO. Ermöglicht den Wechsel zu anderer Software."
            button="Als JSON exportieren"
            loading={json.isPending}
            onClick={() =>
              json.mutate(undefined, {
                onSuccess: exported('JSON exportiert', 'Patientendaten wurden exportiert nach: '),
                onError: () => notifyFailure('Fehler', 'Patientendaten konnten nicht exportiert werden.'),
              })
            }
          />
        </SimpleGrid>
      </Stack>
    </Card>
  );
}

function ExportCard(props: {
  icon: ReactNode;
  color: string;
  title: string;
  text: string;
  button: string;
  loading: boolean;
  onClick: () => void;
}) {
  return (
    <Card withBorder padding="md">
      <Stack gap="sm" h="100%" justify="space-between">
        <Box>
          <Group gap="xs" mb="xs">
            <ThemeIcon variant="light" color={props.color}>
              {props.icon}
            </ThemeIcon>
            <Text fw={500}>{props.title}</Text>
          </Group>
          <Text size="sm" c="dimmed">
            {props.text}
          </Text>
        </Box>
        <Button fullWidth onClick={props.onClick} loading={props.loading}>
          {props.button}
        </Button>
      </Stack>
    </Card>
  );
}
