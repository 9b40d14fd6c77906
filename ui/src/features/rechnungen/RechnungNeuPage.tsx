import { Card, Stack, Stepper } from '@mantine/core';

import { LoadingState } from '../../components/LoadingState';
import { AbschlussStep } from './wizard/AbschlussStep';
import { PatientStep } from './wizard/PatientStep';
import { PositionenStep } from './wizard/PositionenStep';
import { SitzungenStep } from './wizard/SitzungenStep';
import { useRechnungWizard } from './wizard/useRechnungWizard';
import { WizardButtons, WizardHeading } from './wizard/WizardFrame';

export function RechnungNeuPage() {
  const w = useRechnungWizard();
  return (
    <Stack gap="md">
      <WizardHeading />
      <Card withBorder padding="lg">
        <Stepper active={w.step} onStepClick={(s) => s !== w.step && s <= w.reachable && w.goTo(s)} color="teal">
          <Stepper.Step label="Patient" description="Patient auswählen">
            <PatientStep patients={w.patients} patientId={w.patientId} onChoose={w.choosePatient} />
          </Stepper.Step>
          <Stepper.Step label="Sitzungen" description="Sitzungen auswählen">
            <SitzungenStep
              patient={w.patient}
              faktor={w.faktor}
              sitzungen={w.sitzungen}
              selected={w.selected}
              onSelect={w.changeSelection}
            />
          </Stepper.Step>
          <Stepper.Step label="Positionen" description="Positionen prüfen">
            {w.ready ? <PositionenStep rows={w.positions} onChange={w.setRows} /> : <LoadingState text="Positionen werden geladen..." />}
          </Stepper.Step>
          <Stepper.Step label="Abschluss" description="Entwurf erstellen">
            {w.ready ? <AbschlussStep patient={w.patient} rows={w.positions} /> : <LoadingState text="Rechnung wird vorbereitet..." />}
          </Stepper.Step>
        </Stepper>
        <WizardButtons wizard={w} />
      </Card>
    </Stack>
  );
}
