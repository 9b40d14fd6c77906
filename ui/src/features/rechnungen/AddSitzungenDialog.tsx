import { Modal, Stepper } from '@mantine/core';

import { ChooseStep, ConfigureStep } from './addSitzungen/AddSitzungenSteps';
import { useAddSitzungen, type AddSitzungenProps } from './addSitzungen/useAddSitzungen';

export interface AddSitzungenDialogProps extends AddSitzungenProps {
  opened: boolean;
}

/** Further sessions of the patient onto a draft, priced like the wizard's positions. */
export function AddSitzungenDialog({ opened, ...props }: AddSitzungenDialogProps) {
  const add = useAddSitzungen(props);
  return (
    <Modal opened={opened} onClose={add.dismiss} size="xl" title="Sitzungen zur Rechnung hinzufügen">
      <Stepper active={add.step} onStepClick={(s) => (s === 0 || add.selected.size > 0) && add.setStep(s)} size="sm" color="teal">
        <Stepper.Step label="Auswählen" description="Sitzungen wählen">
          <ChooseStep add={add} />
        </Stepper.Step>
        <Stepper.Step label="Konfigurieren" description="Faktor & Begründung">
          <ConfigureStep add={add} faktor={props.faktor} />
        </Stepper.Step>
      </Stepper>
    </Modal>
  );
}
