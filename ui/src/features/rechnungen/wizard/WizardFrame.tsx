import { Button, Group, Text, Title } from '@mantine/core';
import { IconArrowLeft } from '@tabler/icons-react';
import { useNavigate } from 'react-router';

import { routeTo } from '../../../routes';
import type { RechnungWizard } from './useRechnungWizard';

/** The way back to the invoices and the page's title. */
export function WizardHeading() {
  const navigate = useNavigate();
  return (
    <>
      <Group>
        <Button variant="subtle" leftSection={<IconArrowLeft size={16} />} onClick={() => navigate(routeTo('RECHNUNGEN'))}>
          Zurück
        </Button>
      </Group>
      <div>
        <Title order={2}>Neue Rechnung</Title>
        <Text c="dimmed" size="sm">
          Erstellen Sie eine neue Rechnung in wenigen Schritten
        </Text>
      </div>
    </>
  );
}

/** "Zurück" and "Weiter" between the steps, "Entwurf erstellen" on the last. */
export function WizardButtons({ wizard: w }: { wizard: RechnungWizard }) {
  return (
    <Group justify="flex-end" mt="xl">
      {w.step > 0 && (
        <Button variant="default" onClick={w.back} disabled={w.saving}>
          Zurück
        </Button>
      )}
      {w.step < 3 ? (
        <Button onClick={() => w.goTo(w.step + 1)} disabled={w.step >= w.reachable}>
          Weiter
        </Button>
      ) : (
        <Button color="teal" onClick={w.finish} loading={w.saving}>
          Entwurf erstellen
        </Button>
      )}
    </Group>
  );
}
