import { Card, SimpleGrid, Stack, Title } from '@mantine/core';

import { AdresseField, EmailField, FaktorField, TelefonField, type FieldProps } from './uebersicht/UebersichtFields';

/** Contact and billing data, each field edited in place. */
export function PatientUebersichtTab(props: FieldProps) {
  return (
    <SimpleGrid cols={{ base: 1, md: 2 }}>
      <Card withBorder padding="lg">
        <Stack gap="md">
          <Title order={4}>Kontaktdaten</Title>
          <AdresseField {...props} />
          <TelefonField {...props} />
          <EmailField {...props} />
        </Stack>
      </Card>
      <Card withBorder padding="lg">
        <Stack gap="md">
          <Title order={4}>Abrechnungsdaten</Title>
          <FaktorField {...props} />
        </Stack>
      </Card>
    </SimpleGrid>
  );
}
