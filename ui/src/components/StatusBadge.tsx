import { Badge, Group } from '@mantine/core';

import { parseIsoDate } from '../lib/format';

interface BadgeLook {
  text: string;
  color: string;
}

const RECHNUNG: Record<string, BadgeLook> = {
  entwurf: { text: 'Entwurf', color: 'gray' },
  versendet: { text: 'Offen', color: 'blue' },
  bezahlt: { text: 'Bezahlt', color: 'green' },
  gemahnt: { text: 'Gemahnt', color: 'orange' },
  storniert: { text: 'Storniert', color: 'red' },
};

const THERAPIE: Record<string, BadgeLook> = {
  laufend: { text: 'Laufend', color: 'teal' },
  beendet: { text: 'Beendet', color: 'gray' },
};

export type StatusKind = 'rechnung' | 'therapie' | 'dokument';

export function statusLook(kind: StatusKind, value: string): BadgeLook {
  switch (kind) {
    case 'rechnung':
      return RECHNUNG[value] ?? { text: value, color: 'gray' };
    case 'therapie':
      return THERAPIE[value] ?? { text: value, color: 'gray' };
    case 'dokument':
      return value === 'fertig' ? { text: 'Fertig', color: 'green' } : { text: 'Entwurf', color: 'yellow' };
  }
}

export function LightBadge({ look }: { look: BadgeLook }) {
  return (
    <Badge variant="light" color={look.color}>
      {look.text}
    </Badge>
  );
}

/** The status badge of an invoice, a therapy or a letter. */
export function StatusBadge({ kind, value }: { kind: StatusKind; value: string }) {
  return <LightBadge look={statusLook(kind, value)} />;
}

export const abgerechnetLook = (billed: boolean): BadgeLook =>
  billed ? { text: 'Abgerechnet', color: 'green' } : { text: 'Nicht abgerechnet', color: 'orange' };

export const dokumentiertLook = (dokumentation: string | null | undefined): BadgeLook =>
  dokumentation?.trim() ? { text: 'Dokumentiert', color: 'green' } : { text: 'Ohne Doku', color: 'gray' };

export const GEPLANT: BadgeLook = { text: 'Geplant', color: 'blue' };

const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

/** A session after today is only planned; otherwise it shows whether it is billed and documented. */
export function sitzungLooks(
  datum: string,
  istAbgerechnet: boolean,
  dokumentation: string | null | undefined,
  now: Date = new Date(),
): BadgeLook[] {
  const date = parseIsoDate(datum);
  if (date && midnight(date) > midnight(now)) return [GEPLANT];
  return [abgerechnetLook(istAbgerechnet), dokumentiertLook(dokumentation)];
}

export function SitzungStatusBadges({
  datum,
  istAbgerechnet,
  dokumentation,
}: {
  datum: string;
  istAbgerechnet: boolean;
  dokumentation: string | null | undefined;
}) {
  return (
    <Group gap={6} wrap="nowrap">
      {sitzungLooks(datum, istAbgerechnet, dokumentation).map((look) => (
        <LightBadge key={look.text} look={look} />
      ))}
    </Group>
  );
}
