import { IconCalendar, IconFileText, IconHeartbeat, IconReceipt, IconUser, IconUserPlus, type Icon } from '@tabler/icons-react';

import type { Dokument, Patient, Rechnung, Therapie } from '../api/types';
import { patientMatches, searchMatcher } from '../lib/search';

export interface SearchEntry {
  key: string;
  kind: 'action' | 'patient' | 'therapie' | 'rechnung' | 'dokument';
  title: string;
  description?: string;
  icon: Icon;
  color: string;
  path: string;
}

export interface SearchLists {
  patienten: Patient[];
  therapien: Therapie[];
  rechnungen: Rechnung[];
  dokumente: Dokument[];
}

export const QUICK_ACTIONS: SearchEntry[] = [
  {
    key: 'action:patient',
    kind: 'action',
    title: 'Neuer Patient',
    description: 'Einen neuen Patienten anlegen',
    icon: IconUserPlus,
    color: 'gray',
    path: '/patienten/neu',
  },
  {
    key: 'action:kalender',
    kind: 'action',
    title: 'Kalender öffnen',
    description: 'Zur Kalenderansicht wechseln',
    icon: IconCalendar,
    color: 'gray',
    path: '/kalender',
  },
  {
    key: 'action:rechnung',
    kind: 'action',
    title: 'Neue Rechnung',
    description: 'Eine neue Rechnung erstellen',
    icon: IconReceipt,
    color: 'gray',
    path: '/rechnungen/neu',
  },
  {
    key: 'action:dokument',
    kind: 'action',
    title: 'Neues Dokument',
    description: 'Ein neues Dokument erstellen',
    icon: IconFileText,
    color: 'gray',
    path: '/dokumente/neu',
  },
];

/** Quick actions below two characters; otherwise matches in the four cached lists. */
export function searchResults(query: string, lists: SearchLists): SearchEntry[] {
  if (query.length < 2) return QUICK_ACTIONS;
  const has = searchMatcher(query);
  const patienten = lists.patienten
    .filter((p) => patientMatches(has, p))
    .slice(0, 5)
    .map<SearchEntry>((p) => ({
      key: `patient:${p.id}`,
      kind: 'patient',
      title: p.name,
      description: 'Patient',
      icon: IconUser,
      color: 'blue',
      path: `/patienten/${p.id}`,
    }));
  const therapien = lists.therapien
    .filter((t) => has(t.patientName))
    .slice(0, 3)
    .map<SearchEntry>((t) => ({
      key: `therapie:${t.id}`,
      kind: 'therapie',
      title: `Therapie - ${t.patientName}`,
      description: t.diagnoseIcd10 ? t.diagnoseIcd10 : t.status,
      icon: IconHeartbeat,
      color: 'teal',
      path: `/therapien/${t.id}`,
    }));
  const rechnungen = lists.rechnungen
    .filter((r) => has(r.rechnungsnummer) || has(r.patientName))
    .slice(0, 3)
    .map<SearchEntry>((r) => ({
      key: `rechnung:${r.id}`,
      kind: 'rechnung',
      title: r.rechnungsnummer,
      description: r.patientName,
      icon: IconReceipt,
      color: 'orange',
      path: `/rechnungen/${r.id}`,
    }));
  const dokumente = lists.dokumente
    .filter((d) => has(d.betreff) || has(d.patientName))
    .slice(0, 3)
    .map<SearchEntry>((d) => ({
      key: `dokument:${d.id}`,
      kind: 'dokument',
      title: d.betreff,
      description: d.patientName,
      icon: IconFileText,
      color: 'violet',
      path: `/dokumente/${d.id}`,
    }));
  return [...patienten, ...therapien, ...rechnungen, ...dokumente];
}
