import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { useNavigate } from 'react-router';

import { positionenApi, rechnungenApi } from '../../../api/client';
import { refreshAfter } from '../../../api/mutations';
import { useSingleFlight } from '../../../api/oneAtATime';
import type { Id, IsoDate } from '../../../api/types';
import { notifyFailure, notifySuccess } from '../../../lib/notify';
import { routeTo } from '../../../routes';
import { positionRecord } from '../PositionRowsTable';
import type { PositionRow } from '../pricing';
import { allowLeaving } from '../../../state/unsavedWork';

// The draft a failed "Entwurf erstellen" left behind, so that pressing it again
// completes that draft instead of creating a second one.
interface CreatedDraft {
  rechnungId: Id;
  patientId: Id;
  saved: Set<Id>;
}

/**
 * Creates the draft and its positions one by one, then opens it; one run at a
 * time, and `saving` stays set once it is made.
 */
export function useCreateDraft() {
  const navigate = useNavigate();
  const client = useQueryClient();
  const [made, setMade] = useState(false);
  const draft = useRef<CreatedDraft | null>(null);

  const flight = useSingleFlight(async (patientId: Id, datum: IsoDate, rows: readonly PositionRow[]) => {
    try {
      let d = draft.current;
      if (!d || d.patientId !== patientId) {
        const rechnung = { patientId, rechnungsdatum: datum };
        const rechnungId = await rechnungenApi.create(rechnung);
        d = draft.current = { rechnungId, patientId, saved: new Set() };
        await refreshAfter(client, 'createRechnung', rechnung);
      }
      for (const row of rows) {
        if (d.saved.has(row.sitzungId)) continue;
        const position = positionRecord(d.rechnungId, row);
        await positionenApi.create(position);
        d.saved.add(row.sitzungId);
        await refreshAfter(client, 'createRechnungsPosition', position);
      }
      notifySuccess(
        'Entwurf erstellt',
        'Die Rechnung wurde als Entwurf gespeichert. Klicken Sie auf "Ausstellen" um eine Rechnungsnummer zu erhalten.',
      );
      // Busy until the wizard is gone: its sessions have left the open list by now.
      setMade(true);
      allowLeaving();
      navigate(routeTo('RECHNUNG_DETAIL', d.rechnungId));
    } catch {
      notifyFailure('Fehler', 'Rechnung konnte nicht erstellt werden.');
    }
  });

  return { create: flight.run, saving: flight.busy || made };
}
