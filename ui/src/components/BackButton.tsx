import { Button, Card, Stack, Text } from '@mantine/core';
import { IconArrowLeft } from '@tabler/icons-react';
import { useNavigate } from 'react-router';

/** The subtle "Zurück" button above a screen. */
export function BackButton({ to }: { to: string }) {
  const navigate = useNavigate();
  return (
    <div>
      <Button variant="subtle" leftSection={<IconArrowLeft size={16} />} onClick={() => navigate(to)}>
        Zurück
      </Button>
    </div>
  );
}

/** A detail screen whose record could not be read. */
export function NotLoaded({ back, text }: { back: string; text: string }) {
  return (
    <Stack gap="md">
      <BackButton to={back} />
      <Card withBorder>
        <Text c="red">{text}</Text>
      </Card>
    </Stack>
  );
}
