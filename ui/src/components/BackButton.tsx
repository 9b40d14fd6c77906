import { Button, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconArrowLeft, IconFileUnknown } from '@tabler/icons-react';
import { useNavigate } from 'react-router';

import { parseAppError } from '../lib/errors';
import { LoadingState } from './LoadingState';
import { QueryView, type ReadState } from './QueryView';

/** The subtle "Zurück" button above a screen: to a path, or an action of the screen's own. */
export function BackButton({ to }: { to: string | (() => void) }) {
  const navigate = useNavigate();
  return (
    <div>
      <Button variant="subtle" leftSection={<IconArrowLeft size={16} />} onClick={() => (typeof to === 'string' ? navigate(to) : to())}>
        Zurück
      </Button>
    </div>
  );
}

export interface RecordStateProps {
  /** The id read from the address: NaN when it is no number. */
  id: number;
  read: ReadState & { fetchStatus?: string };
  back: string | (() => void);
  /** The record's kind as the title names it ("Therapie"). */
  noun: string;
  loadingText: string;
}

/**
 * A record's screen before the record shows: loading while it is read; a failure that may pass
 * with "Erneut versuchen"; and a record that is not there (an address without a number, an id
 * the store does not hold, a record deleted), which is no failure to load and is told as such.
 */
export function RecordState({ id, read, back, noun, loadingText }: RecordStateProps) {
  const missing = Number.isNaN(id) || (read.isError ? parseAppError(read.error)?.type === 'NotFound' : !read.isPending);
  if (read.isPending && !read.isError && !missing && read.fetchStatus !== 'idle') return <LoadingState text={loadingText} />;
  return (
    <Stack gap="md">
      <BackButton to={back} />
      {missing ? (
        <Stack align="center" gap="sm" py="xl" data-testid="record-missing">
          <ThemeIcon size={60} radius="xl" variant="light" color="gray">
            <IconFileUnknown size={30} />
          </ThemeIcon>
          <Title order={4}>{noun} nicht gefunden</Title>
          <Text size="sm" c="dimmed" ta="center" maw={420}>
            Diesen Eintrag gibt es nicht oder nicht mehr; vielleicht wurde er gelöscht.
          </Text>
        </Stack>
      ) : (
        <QueryView query={read} loadingText={loadingText}>
          {null}
        </QueryView>
      )}
    </Stack>
  );
}
