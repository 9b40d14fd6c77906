import { Alert, Button, Stack } from '@mantine/core';
import { IconAlertTriangle, IconRefresh } from '@tabler/icons-react';

import { getErrorMessage, getErrorTitle } from '../lib/errors';

/** A read that failed: its error in the words of the error display, and a way to try again. */
export function ReadFailure({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  return (
    <Stack align="center" py="xl" data-testid="read-failure">
      <Alert color="red" icon={<IconAlertTriangle size={18} />} title={getErrorTitle(error)} maw={480}>
        {getErrorMessage(error)}
      </Alert>
      <Button variant="light" leftSection={<IconRefresh size={16} />} onClick={onRetry}>
        Erneut versuchen
      </Button>
    </Stack>
  );
}
