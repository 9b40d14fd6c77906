import type { QueryClient } from '@tanstack/react-query';

import { seedDashboard } from '../../api/queries';
import type { DashboardSummary, IsoDate, Rechnung, Termin } from '../../api/types';

/**
 * Seeds `client` with made-up answers to every read of the dashboard for `today`: one of
 * each kind of entry the screen shows, so that rendering it once out of sight (the first
 * screen's rehearsal) reaches all of its parts. Never shown to anyone.
 */
export function seedStandInDashboard(client: QueryClient, today: IsoDate) {
  const rechnung = (id: number, status: string): Rechnung => ({
    id,
    patientId: 1,
    patientName: 'Muster, Erika',
    rechnungsnummer: `R-0000-${id}`,
    rechnungsdatum: today,
    status,
    zahlungsdatum: null,
    notizen: null,
    diagnoseText: null,
    storniertRechnungId: null,
  });
  const termin = (id: number, uhrzeit: string, notiz: string | null): Termin => ({
    id,
    datum: today,
    uhrzeit,
    dauer: 50,
    notiz,
    absage: null,
  });
  const summary: DashboardSummary = {
    patientenCount: 1,
    laufendeTherapienCount: 1,
    therapienNaheLimit: [
      {
        id: 1,
        patientId: 1,
        patientName: 'Muster, Erika',
        startDatum: today,
        endDatum: null,
        status: 'laufend',
        geplanteSitzungen: 10,
        verwendeteSitzungen: 9,
        diagnoseIcd10: 'F32.1',
        notizen: null,
      },
    ],
    offeneRechnungenCount: 1,
    aeltesteOffeneRechnungen: [rechnung(1, 'versendet')],
    ueberfaelligeCount: 1,
    ueberfaellige: [
      { rechnung: rechnung(2, 'gemahnt'), naechsteMahnstufe: 2, tageUeberfaellig: 14, letztesMahndatum: today, offenerBetrag: 10000 },
    ],
    terminSitzungen: [{ terminId: 1, patientName: 'Muster, Erika' }],
  };
  seedDashboard(client, today, { summary, termine: [termin(1, '09:00', null), termin(2, '11:00', 'Supervision')], praxis: null });
}
