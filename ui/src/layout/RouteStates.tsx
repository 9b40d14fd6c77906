import { Button, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconMapOff } from '@tabler/icons-react';
import { useLocation, useNavigate, useRouteError } from 'react-router';

import { ErrorView } from '../components/ErrorView';
import { ROUTES } from '../routes';

/** An address the program has no screen for. */
export function NotFoundPage() {
  const navigate = useNavigate();
  return (
    <Stack align="center" gap="sm" py="xl" data-testid="not-found">
      <ThemeIcon size={60} radius="xl" variant="light" color="gray">
        <IconMapOff size={30} />
      </ThemeIcon>
      <Title order={2}>Seite nicht gefunden</Title>
      <Text c="dimmed" ta="center" maw={420}>
        Zu dieser Adresse gibt es keine Ansicht.
      </Text>
      <Button onClick={() => navigate(ROUTES.DASHBOARD)}>Zum Dashboard</Button>
    </Stack>
  );
}

/**
 * A screen that failed while showing itself. It stands in the screen's place, so
 * the sidebar and header keep working; "Neu laden" shows the screen afresh.
 */
export function RouteErrorPage() {
  useRouteError();
  const navigate = useNavigate();
  const location = useLocation();
  return (
    <ErrorView
      title="Diese Ansicht konnte nicht angezeigt werden"
      message="Beim Anzeigen ist ein unerwarteter Fehler aufgetreten. Ihre gespeicherten Daten sind davon nicht betroffen."
      actionLabel="Neu laden"
      onAction={() => navigate(location, { replace: true })}
    />
  );
}
