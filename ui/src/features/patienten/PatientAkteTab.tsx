import { Box, Button, Card, Group, SimpleGrid, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconFileCode, IconFileTypePdf } from '@tabler/icons-react';
import type { ReactNode } from 'react';

import { pdfApi } from '../../api/client';
import { useOneChange } from '../../api/oneAtATime';
import { notifyExported, notifyFailure } from '../../lib/notify';

export function PatientAkteTab({ patientId }: { patientId: number }) {
  const pdf = useOneChange({ mutationFn: () => pdfApi.exportPatientPdf(patientId) });
  const json = useOneChange({ mutationFn: () => pdfApi.exportPatientJson(patientId) });
  const exported = (title: string, text: string) => (path: string) => notifyExported(title, `${text}${path}`);
  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <Title order={4}>Datenexport (DSGVO Art. 15 &amp; 20)</Title>
        <Text c="dimmed" size="sm">
          Exportieren Sie alle gespeicherten Daten dieses Patienten für Auskunftsanfragen oder zur Datenübertragbarkeit.
        </Text>
        <SimpleGrid cols={{ base: 1, md: 2 }}>
          <ExportCard
            icon={<IconFileTypePdf size={20} />}
            color="red"
            title="PDF-Export"
            text="Menschenlesbares PDF mit allen Patientendaten, Therapien, Sitzungen und Rechnungen. Geeignet für Auskunftsanfragen nach Art. 15 DSGVO."
            button="Als PDF exportieren"
            loading={pdf.isPending}
            onClick={() =>
              pdf.mutate(undefined, {
                onSuccess: exported('PDF exportiert', 'Patientenakte wurde exportiert nach: '),
                onError: () => notifyFailure('Fehler', 'Patientenakte konnte nicht exportiert werden.'),
              })
            }
          />
          <ExportCard
            icon={<IconFileCode size={20} />}
            color="blue"
            title="JSON-Export"
            text="Maschinenlesbares Format für Datenübertragbarkeit nach Art. 20 DSGVO. Ermöglicht den Wechsel zu anderer Software."
            button="Als JSON exportieren"
            loading={json.isPending}
            onClick={() =>
              json.mutate(undefined, {
                onSuccess: exported('JSON exportiert', 'Patientendaten wurden exportiert nach: '),
                onError: () => notifyFailure('Fehler', 'Patientendaten konnten nicht exportiert werden.'),
              })
            }
          />
        </SimpleGrid>
      </Stack>
    </Card>
  );
}

function ExportCard(props: {
  icon: ReactNode;
  color: string;
  title: string;
  text: string;
  button: string;
  loading: boolean;
  onClick: () => void;
}) {
  return (
    <Card withBorder padding="md">
      <Stack gap="sm" h="100%" justify="space-between">
        <Box>
          <Group gap="xs" mb="xs">
            <ThemeIcon variant="light" color={props.color}>
              {props.icon}
            </ThemeIcon>
            <Text fw={500}>{props.title}</Text>
          </Group>
          <Text size="sm" c="dimmed">
            {props.text}
          </Text>
        </Box>
        <Button fullWidth onClick={props.onClick} loading={props.loading}>
          {props.button}
        </Button>
      </Stack>
    </Card>
  );
}
