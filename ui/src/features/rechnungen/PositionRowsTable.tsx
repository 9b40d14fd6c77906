import { Button, NumberInput, Stack, Table, Text, TextInput } from '@mantine/core';
import { useEffect, useState } from 'react';

import { formatCurrency } from '../../lib/format';
import { twoDecimals } from '../../lib/money';
import {
  einzelbetragError,
  entryValue,
  faktorError,
  lineAmount,
  needsBegruendung,
  REASON_THRESHOLD,
  repriced,
  totalOf,
  type PositionRow,
} from './pricing';
import { BegruendungSelect } from './BegruendungSelect';

export interface PositionRowsTableProps {
  rows: PositionRow[];
  onChange: (rows: PositionRow[]) => void;
}

/**
 * A number field of two fixed decimals. Entries reach `onValue` as typed. With a fallback, an
 * emptied or zero field takes it when it loses focus, so clearing it to type anew works; without
 * one, an entry that cannot be read reaches `onValue` as NaN and stays in the field for `error`.
 */
export function AmountInput({
  value,
  fallback,
  onValue,
  label,
  width,
  error,
}: {
  value: number;
  fallback?: number;
  onValue: (value: number) => void;
  label: string;
  width?: number;
  error?: string;
}) {
  const [text, setText] = useState<string | number>(value);
  useEffect(() => {
    setText((t) => (Number.isNaN(value) || (Number(String(t).replace(',', '.')) === value && String(t).trim() !== '') ? t : value));
  }, [value]);
  const blank = (t: string | number) => String(t).trim() === '' || Number(String(t).replace(',', '.')) === 0;
  return (
    <NumberInput
      size="xs"
      w={width}
      hideControls
      decimalScale={2}
      fixedDecimalScale
      decimalSeparator=","
      thousandSeparator="."
      value={text}
      aria-label={label}
      error={error}
      onChange={(v) => {
        setText(v);
        if (fallback === undefined || !blank(v)) onValue(entryValue(String(v), fallback));
      }}
      onBlur={() => {
        if (fallback === undefined || !blank(text)) return;
        setText(fallback);
        onValue(fallback);
      }}
      styles={{ input: { textAlign: 'right' } }}
    />
  );
}

/**
 * The factor field: two decimals, shown fixed ("2,30"), but a third can be typed, so that
 * `faktorError` refuses it at the field instead of it being cut off. Entries reach `onValue`
 * as typed (NaN for what cannot be read); leaving the field shows a factor it takes with two
 * fixed decimals.
 */
export function FaktorInput({
  value,
  onValue,
  width,
  error,
}: {
  value: number;
  onValue: (value: number) => void;
  width?: number;
  error?: string;
}) {
  const fixed = (v: number) => (Number.isFinite(v) ? v.toFixed(2).replace('.', ',') : '');
  const [text, setText] = useState(() => fixed(value));
  useEffect(() => {
    setText((t) => (Number.isNaN(value) || entryValue(t) === value ? t : fixed(value)));
  }, [value]);
  return (
    <TextInput
      size="xs"
      w={width}
      inputMode="decimal"
      value={text}
      aria-label="Faktor"
      error={error}
      onChange={(e) => {
        setText(e.currentTarget.value);
        onValue(entryValue(e.currentTarget.value));
      }}
      onBlur={() => {
        const v = entryValue(text);
        if (Number.isFinite(v) && twoDecimals(v)) setText(fixed(v));
      }}
      styles={{ input: { textAlign: 'right' } }}
    />
  );
}

/** The positions of a new draft, priced from the sessions and edited in place before they are saved. */
export function PositionRowsTable({ rows, onChange }: PositionRowsTableProps) {
  const patch = (index: number, change: Partial<PositionRow>) =>
    onChange(
      rows.map((row, i) => {
        if (i !== index) return row;
        return repriced({ ...row, ...change });
      }),
    );
  return (
    <Table withTableBorder striped data-testid="positions-table">
      <Table.Thead>
        <Table.Tr>
          <Table.Th>Beschreibung</Table.Th>
          <Table.Th w={100}>Einzelbetrag</Table.Th>
          <Table.Th w={80}>Faktor</Table.Th>
          <Table.Th w={200}>Begründung</Table.Th>
          <Table.Th w={100} style={{ textAlign: 'right' }}>
            Betrag
          </Table.Th>
        </Table.Tr>
      </Table.Thead>
      <Table.Tbody>
        {rows.map((row, i) => (
          <Table.Tr key={row.sitzungId}>
            <Table.Td>
              <Text size="sm">{row.beschreibung}</Text>
              {row.tarifFehlt && (
                <Text size="xs" c="red" role="alert">
                  {row.tarifFehlt}
                </Text>
              )}
            </Table.Td>
            <Table.Td>
              <Stack gap={4} align="flex-start">
                <AmountInput
                  label="Einzelbetrag"
                  value={row.einzelbetrag}
                  fallback={0}
                  onValue={(v) => patch(i, { einzelbetrag: v })}
                  error={einzelbetragError(row)}
                />
                {einzelbetragError(row) && row.gebuehr !== undefined && (
                  <Button size="compact-xs" variant="light" onClick={() => patch(i, { einzelbetrag: row.gebuehr })}>
                    Aktuelle Gebühr übernehmen
                  </Button>
                )}
              </Stack>
            </Table.Td>
            <Table.Td>
              <FaktorInput
                value={row.steigerungsfaktor}
                onValue={(v) => patch(i, { steigerungsfaktor: v })}
                error={faktorError(row.steigerungsfaktor)}
              />
            </Table.Td>
            <Table.Td>
              {row.steigerungsfaktor > REASON_THRESHOLD ? (
                <BegruendungSelect
                  text={row.begruendungText}
                  id={row.begruendungId}
                  error={needsBegruendung(row)}
                  keepKey={`begruendung:sitzung:${row.sitzungId}`}
                  onChange={(text, id) => patch(i, { begruendungText: text || undefined, begruendungId: id })}
                />
              ) : (
                <Text size="sm">—</Text>
              )}
            </Table.Td>
            <Table.Td style={{ textAlign: 'right' }}>
              <Text size="sm">{row.tarifFehlt ? 'kein Tarif' : formatCurrency(row.betrag)}</Text>
            </Table.Td>
          </Table.Tr>
        ))}
      </Table.Tbody>
      <Table.Tfoot>
        <Table.Tr>
          <Table.Td colSpan={4}>
            <Text fw={700}>Gesamt</Text>
          </Table.Td>
          <Table.Td style={{ textAlign: 'right' }}>
            <Text fw={700} data-testid="positions-total">
              {formatCurrency(totalOf(rows))}
            </Text>
          </Table.Td>
        </Table.Tr>
      </Table.Tfoot>
    </Table>
  );
}

/** The position record sent for a row: amounts in whole cents, absent reasons left out. */
export function positionRecord(rechnungId: number, row: PositionRow) {
  return {
    rechnungId,
    sitzungId: row.sitzungId,
    beschreibung: row.beschreibung,
    einzelbetrag: lineAmount(row.einzelbetrag, 1),
    steigerungsfaktor: row.steigerungsfaktor,
    betrag: lineAmount(row.betrag, 1),
    ...(row.begruendungText ? { begruendungText: row.begruendungText } : {}),
    ...(row.begruendungId ? { begruendungId: row.begruendungId } : {}),
  };
}
