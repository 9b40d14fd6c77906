import { Modal, Stack } from '@mantine/core';
import { memo } from 'react';

import { useSingleFlight } from '../../api/oneAtATime';
import type { NewTermin, NewTerminabsage, Sitzung, Termin } from '../../api/types';
import { closeAsking } from '../../components/askDiscard';
import { AbsageFace } from './terminDialog/AbsageFace';
import { DeleteFace } from './terminDialog/DeleteFace';
import { AbsageAlert, BlockerAlert, SitzungAlert } from './terminDialog/TerminAlerts';
import { TerminFace } from './terminDialog/TerminFace';
import { useDialogFace, useSitzungChoices, useTerminActions, useTerminFields, type SitzungData } from './terminDialog/useTerminDialog';

export type { SitzungData } from './terminDialog/useTerminDialog';

export interface TerminDialogProps {
  opened: boolean;
  onClose: () => void;
  termin?: Termin | null;
  sitzung?: Sitzung | null;
  initialDate?: string;
  initialTime?: string;
  /** Each action rejects when it failed; the dialog then stays open with its input. */
  onSave: (termin: NewTermin, sitzung?: SitzungData) => Promise<void>;
  onDelete: (id: number) => Promise<void>;
  onCancel: (id: number, absage: NewTerminabsage) => Promise<void>;
  onReinstate: (absageId: number) => Promise<void>;
  busy?: boolean;
}

export const TerminDialog = memo(function TerminDialog({
  opened,
  onClose,
  termin,
  sitzung,
  initialDate,
  initialTime,
  onSave,
  onDelete,
  onCancel,
  onReinstate,
  busy = false,
}: TerminDialogProps) {
  const choices = useSitzungChoices();
  const editing = !!termin;
  const editedBlocker = editing && !sitzung;
  const fields = useTerminFields(opened, termin, initialDate, initialTime);
  const faces = useDialogFace();

  const close = () => {
    fields.reset();
    faces.reset();
    onClose();
  };

  // Save, cancel, delete and reinstate run one at a time: a double click or a
  // second Enter while one runs sends nothing more.
  const flight = useSingleFlight((step: () => Promise<void>) => step());
  const working = busy || flight.busy;
  const actions = useTerminActions({ termin, editing, fields, absage: faces.absage, close, onSave, onDelete, onCancel, onReinstate });
  const run = (step: () => Promise<void>) => () => void flight.run(step);
  const toForm = () => faces.setFace('form');

  const title = !editing ? 'Neuer Termin' : editedBlocker ? 'Blocker bearbeiten' : 'Termin bearbeiten';
  const asBlocker = (!editing && fields.blocker) || editedBlocker;

  return (
    <Modal opened={opened} onClose={closeAsking(['termin-dialog'], close)} title={title} size="md">
      <Stack gap="md">
        {editing && sitzung && <SitzungAlert sitzung={sitzung} onLeave={close} />}
        {editedBlocker && <BlockerAlert />}
        {termin?.absage && <AbsageAlert absage={termin.absage} working={working} onReinstate={run(actions.reinstate)} />}

        {faces.face === 'delete' ? (
          <DeleteFace working={working} onBack={toForm} onConfirm={run(actions.confirmDelete)} />
        ) : faces.face === 'cancel' ? (
          <AbsageFace
            absage={faces.absage}
            setAbsage={faces.setAbsage}
            working={working}
            onBack={toForm}
            onSubmit={run(actions.submitCancel)}
          />
        ) : (
          <TerminFace
            fields={fields}
            choices={choices}
            editing={editing}
            asBlocker={asBlocker}
            abgesagt={!!termin?.absage}
            working={working}
            onSubmit={run(actions.submit)}
            onFace={faces.setFace}
            onClose={close}
          />
        )}
      </Stack>
    </Modal>
  );
});
