import { ActionIcon, Button, Card, Group, Stack, Table, Text, Title } from '@mantine/core';
import { IconCheck, IconPencil, IconPlus, IconTrash, IconX } from '@tabler/icons-react';

import { useDeleteRechnungsPosition, useUpdateRechnungsPosition } from '../../api/mutations';
import { useGoaTarife, useSitzungen, type ListQueryResult } from '../../api/queries';
import type { Id, RechnungsPosition } from '../../api/types';
import { QueryView } from '../../components/QueryView';
import { useKeptState } from '../../lib/form';
import { formatCurrency, formatNumber } from '../../lib/format';
import { refusalOr } from '../../lib/errors';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { AmountInput, FaktorInput } from './PositionRowsTable';
import {
  einzelbetragError,
  faktorError,
  lineAmount,
  needsBegruendung,
  positionBetrag,
  REASON_THRESHOLD,
  sessionFee,
  staleLine,
  totalOf,
  type StaleLine,
} from './pricing';
import { BegruendungSelect } from './BegruendungSelect';
import { overlongText } from '../../lib/textLimits';

interface PositionEdit {
  id: Id;
  einzelbetrag: number;
  steigerungsfaktor: number;
  begruendungText: string | null;
  begruendungId: Id | null;
}

export interface PositionenCardProps {
  rechnungId: Id;
  positionen: ListQueryResult<RechnungsPosition>;
  /** Drafts only: positions are edited, deleted and added; an issued invoice shows them read-only. */
  editable: boolean;
  onAddSitzungen?: () => void;
}

const fee = (v: number | null) => (v ? formatCurrency(v) : '—');
const factor = (v: number | null) => (v === null || v === undefined ? '—' : formatNumber(v));

/** The position being edited in place, and its save, cancel and delete. */
function usePositionEdit(rechnungId: Id) {
  const update = useUpdateRechnungsPosition();
  const sitzungen = useSitzungen();
  const tarife = useGoaTarife();
  /** Why the edited single fee cannot stand: a session's line bills its code's fee on its day. */
  const feeError = (p: RechnungsPosition, e: PositionEdit) =>
    einzelbetragError({
      einzelbetrag: e.einzelbetrag,
      ...sessionFee(
        sitzungen.data.find((s) => s.id === p.sitzungId),
        tarife.data,
      ),
    });
  /** What no longer holds of a stored line; nothing while the sessions or tariffs are still read. */
  const stale = (p: RechnungsPosition) =>
    sitzungen.isSuccess && tarife.isSuccess
      ? staleLine(
          p,
          sitzungen.data.find((s) => s.id === p.sitzungId),
          tarife.data,
        )
      : undefined;
  const remove = useDeleteRechnungsPosition();
  const [edit, setEdit, { reset }] = useKeptState<PositionEdit | null>({ key: `position:${rechnungId}`, label: 'Rechnungsposition' }, null);

  const start = (p: RechnungsPosition) =>
    reset({
      id: p.id,
      einzelbetrag: p.einzelbetrag ?? 0,
      steigerungsfaktor: p.steigerungsfaktor ?? 1,
      begruendungText: p.begruendungText,
      begruendungId: p.begruendungId,
    });
  const save = (p: RechnungsPosition) => {
    if (!edit || faktorError(edit.steigerungsfaktor) || feeError(p, edit)) return;
    // A typed reason beyond its limit is named at its field and not sent.
    if (overlongText('NewRechnungsPosition', 'begruendungText', edit.begruendungText)) return;
    const sent = edit;
    update.mutate(
      {
        id: p.id,
        position: {
          rechnungId,
          ...(p.sitzungId ? { sitzungId: p.sitzungId } : {}),
          beschreibung: p.beschreibung,
          einzelbetrag: lineAmount(edit.einzelbetrag, 1),
          steigerungsfaktor: edit.steigerungsfaktor,
          betrag: positionBetrag(edit.einzelbetrag, edit.steigerungsfaktor),
          begruendungText: edit.begruendungText,
          begruendungId: edit.begruendungId,
        },
      },
      {
        onSuccess: () => {
          notifySuccess('Gespeichert', 'Position aktualisiert.');
          // The answer comes after the re-read: a row opened or typed on meanwhile stays open.
          reset((e) => (e === sent ? null : e));
        },
        onError: (error) => notifyFailure('Fehler', refusalOr(error, 'Position konnte nicht aktualisiert werden.')),
      },
    );
  };
  /** The line at its session's current fee, at its own factor: one step. */
  const takeFee = (p: RechnungsPosition, s: StaleLine) => {
    if (s.einzelbetrag === undefined || s.betrag === undefined || p.steigerungsfaktor === null) return;
    update.mutate(
      {
        id: p.id,
        position: {
          rechnungId,
          ...(p.sitzungId ? { sitzungId: p.sitzungId } : {}),
          beschreibung: p.beschreibung,
          einzelbetrag: s.einzelbetrag,
          steigerungsfaktor: p.steigerungsfaktor,
          betrag: s.betrag,
          begruendungText: p.begruendungText,
          begruendungId: p.begruendungId,
        },
      },
      {
        onSuccess: () => notifySuccess('Gespeichert', 'Die aktuelle Gebühr wurde übernommen.'),
        onError: (error) => notifyFailure('Fehler', refusalOr(error, 'Position konnte nicht aktualisiert werden.')),
      },
    );
  };
  const del = (p: RechnungsPosition) =>
    remove.mutate(
      { id: p.id, rechnungId },
      {
        onSuccess: () => notifySuccess('Position gelöscht', 'Die Position wurde entfernt.'),
        onError: () => notifyFailure('Fehler', 'Position konnte nicht gelöscht werden.'),
      },
    );
  return { edit, setEdit, reset, start, save, del, feeError, stale, takeFee, saving: update.isPending };
}

export function PositionenCard({ rechnungId, positionen, editable, onAddSitzungen }: PositionenCardProps) {
  const { edit, setEdit, reset, start, save, del, feeError, stale, takeFee, saving } = usePositionEdit(rechnungId);
  const rows = positionen.data;

  // The amounts the table shows: the live amount of the row being edited.
  const shown = rows.map((p) =>
    edit?.id === p.id ? { betrag: positionBetrag(edit.einzelbetrag, edit.steigerungsfaktor) } : { betrag: p.betrag },
  );

  return (
    <Card withBorder padding="lg">
      <Group justify="space-between" mb="md">
        <Title order={4}>Positionen</Title>
        {editable && onAddSitzungen && (
          <Button size="xs" leftSection={<IconPlus size={14} />} onClick={onAddSitzungen}>
            Sitzung hinzufügen
          </Button>
        )}
      </Group>
      <QueryView
        query={positionen}
        loadingText="Positionen werden geladen..."
        isEmpty={rows.length === 0}
        empty={
          <Text size="sm" c="dimmed">
            Keine Positionen vorhanden
          </Text>
        }
      >
        <Table data-testid="positions-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Beschreibung</Table.Th>
              <Table.Th style={{ textAlign: 'right' }}>Einzelbetrag</Table.Th>
              <Table.Th style={{ textAlign: 'right' }}>Faktor</Table.Th>
              <Table.Th>Begründung</Table.Th>
              <Table.Th style={{ textAlign: 'right' }}>Betrag</Table.Th>
              {editable && <Table.Th />}
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((p, i) => {
              const s = editable ? stale(p) : undefined;
              return (
                <PositionRow
                  key={p.id}
                  position={p}
                  stale={s}
                  onTakeFee={s ? () => takeFee(p, s) : undefined}
                  betrag={shown[i].betrag}
                  editing={edit?.id === p.id ? edit : null}
                  feeError={edit?.id === p.id ? feeError(p, edit) : undefined}
                  editable={editable}
                  onChange={setEdit}
                  onStart={() => start(p)}
                  onSave={() => save(p)}
                  onCancel={() => reset(null)}
                  onDelete={() => del(p)}
                  saving={saving}
                />
              );
            })}
          </Table.Tbody>
          <Table.Tfoot>
            <Table.Tr>
              <Table.Td colSpan={4}>
                <Text fw={700}>Gesamt</Text>
              </Table.Td>
              <Table.Td style={{ textAlign: 'right' }}>
                <Text fw={700} data-testid="positions-total">
                  {formatCurrency(totalOf(shown))}
                </Text>
              </Table.Td>
              {editable && <Table.Td />}
            </Table.Tr>
          </Table.Tfoot>
        </Table>
      </QueryView>
    </Card>
  );
}

interface PositionRowProps {
  position: RechnungsPosition;
  /** The amount shown: the live amount while the row is edited. */
  betrag: number;
  /** The row's edit while it is edited in place. */
  editing: PositionEdit | null;
  editable: boolean;
  /** Why the edited single fee cannot stand. */
  feeError?: string;
  /** What no longer holds of the stored line (drafts only), and its one step to the current fee. */
  stale?: StaleLine;
  onTakeFee?: () => void;
  onChange: (edit: PositionEdit) => void;
  onStart: () => void;
  onSave: () => void;
  onCancel: () => void;
  onDelete: () => void;
  saving: boolean;
}

/** One position: read-only, or edited in place (Enter saves, Escape cancels). */
function PositionRow({
  position: p,
  betrag,
  editing,
  editable,
  feeError,
  stale,
  onTakeFee,
  onChange,
  onStart,
  onSave,
  onCancel,
  onDelete,
  saving,
}: PositionRowProps) {
  const f = editing ? editing.steigerungsfaktor : p.steigerungsfaktor;
  const keys = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      onSave();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      onCancel();
    }
  };
  return (
    <Table.Tr onKeyDown={editing ? keys : undefined}>
      <Table.Td>
        {p.beschreibung}
        {stale && !editing && (
          <Stack gap={4} mt={4} align="flex-start" data-testid="stale-line">
            <Text size="xs" c="red" role="alert">
              {stale.text}
            </Text>
            {stale.einzelbetrag !== undefined && onTakeFee && (
              <Button size="compact-xs" variant="light" onClick={() => !saving && onTakeFee()}>
                {`Aktuelle Gebühr übernehmen (${formatCurrency(stale.einzelbetrag)})`}
              </Button>
            )}
          </Stack>
        )}
      </Table.Td>
      <Table.Td style={{ textAlign: 'right' }}>
        {editing ? (
          <AmountInput
            label="Einzelbetrag"
            width={100}
            value={editing.einzelbetrag}
            fallback={0}
            onValue={(v) => onChange({ ...editing, einzelbetrag: v })}
            error={feeError}
          />
        ) : (
          fee(p.einzelbetrag)
        )}
      </Table.Td>
      <Table.Td style={{ textAlign: 'right' }}>
        {editing ? (
          <FaktorInput
            width={80}
            value={editing.steigerungsfaktor}
            onValue={(v) => onChange({ ...editing, steigerungsfaktor: v })}
            error={faktorError(editing.steigerungsfaktor)}
          />
        ) : (
          factor(p.steigerungsfaktor)
        )}
      </Table.Td>
      <Table.Td>
        {(f ?? 0) <= REASON_THRESHOLD ? (
          '—'
        ) : editing ? (
          <BegruendungSelect
            text={editing.begruendungText}
            id={editing.begruendungId}
            error={needsBegruendung(editing)}
            keepKey={`begruendung:position:${editing.id}`}
            onChange={(text, id) => onChange({ ...editing, begruendungText: text || null, begruendungId: id ?? null })}
          />
        ) : p.begruendungText ? (
          p.begruendungText
        ) : (
          <Text c="red" size="sm">
            Fehlt!
          </Text>
        )}
      </Table.Td>
      <Table.Td style={{ textAlign: 'right' }}>{formatCurrency(betrag)}</Table.Td>
      {editable && (
        <Table.Td>
          {editing ? (
            <Group gap={4} wrap="nowrap">
              {/* No busy state here: a disabled button would lose the focus that Escape needs. */}
              <ActionIcon color="teal" onClick={() => !saving && onSave()} aria-label="Speichern">
                <IconCheck size={16} />
              </ActionIcon>
              <ActionIcon variant="subtle" color="gray" onClick={onCancel} aria-label="Abbrechen">
                <IconX size={16} />
              </ActionIcon>
            </Group>
          ) : (
            <Group gap={4} wrap="nowrap">
              <ActionIcon variant="subtle" color="gray" onClick={onStart} aria-label="Position bearbeiten">
                <IconPencil size={16} />
              </ActionIcon>
              <ActionIcon variant="subtle" color="red" onClick={onDelete} aria-label="Position löschen">
                <IconTrash size={16} />
              </ActionIcon>
            </Group>
          )}
        </Table.Td>
      )}
    </Table.Tr>
  );
}
