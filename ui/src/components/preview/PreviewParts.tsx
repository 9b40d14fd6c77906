import { ActionIcon, Box, Button, Group, Loader, Paper, Stack, Text, Tooltip } from '@mantine/core';
import { IconAlertCircle, IconDownload, IconPrinter, IconRefresh, IconX, IconZoomIn, IconZoomOut } from '@tabler/icons-react';
import type { Dispatch, SetStateAction } from 'react';

import type { PageImage } from '../../lib/printDocument';
import { ZOOM_MAX, ZOOM_MIN, zoomIn, zoomOut } from './zoom';

interface ToolbarProps {
  title: string;
  subtitle?: string;
  zoom: number;
  setZoom: Dispatch<SetStateAction<number>>;
  ready: boolean;
  print: () => void;
  canExport: boolean;
  exporting: boolean;
  runExport: () => Promise<void>;
  onClose: () => void;
}

/** The sheet's head: its name, zoom, print, export and close. */
export function PreviewToolbar({ title, subtitle, zoom, setZoom, ready, print, canExport, exporting, runExport, onClose }: ToolbarProps) {
  return (
    <Group justify="space-between" px="md" py="sm" bg="white" style={{ borderBottom: '1px solid var(--mantine-color-gray-3)' }}>
      <Box>
        <Text fw={700}>{title}</Text>
        {subtitle && (
          <Text size="sm" c="dimmed">
            {subtitle}
          </Text>
        )}
      </Box>
      <Group gap="xs">
        <Tooltip label="Verkleinern (-)">
          <ActionIcon variant="default" onClick={() => setZoom(zoomOut)} disabled={zoom <= ZOOM_MIN} aria-label="Verkleinern">
            <IconZoomOut size={16} />
          </ActionIcon>
        </Tooltip>
        <Text size="sm" w={48} ta="center" data-testid="preview-zoom">
          {Math.round(zoom * 100)}%
        </Text>
        <Tooltip label="Vergrößern (+)">
          <ActionIcon variant="default" onClick={() => setZoom(zoomIn)} disabled={zoom >= ZOOM_MAX} aria-label="Vergrößern">
            <IconZoomIn size={16} />
          </ActionIcon>
        </Tooltip>
        <Tooltip label="Zurücksetzen (0)">
          <ActionIcon variant="default" onClick={() => setZoom(1)} aria-label="Zurücksetzen">
            <IconRefresh size={16} />
          </ActionIcon>
        </Tooltip>
        <Tooltip label="Drucken (Strg+P)">
          <Button variant="default" leftSection={<IconPrinter size={16} />} onClick={print} disabled={!ready}>
            Drucken
          </Button>
        </Tooltip>
        {canExport && (
          <Tooltip label="Als PDF exportieren (E)">
            <Button leftSection={<IconDownload size={16} />} onClick={() => void runExport()} loading={exporting} disabled={!ready}>
              PDF Export
            </Button>
          </Tooltip>
        )}
        <Tooltip label="Schließen (Escape)">
          <ActionIcon variant="subtle" color="gray" onClick={onClose} aria-label="Schließen">
            <IconX size={18} />
          </ActionIcon>
        </Tooltip>
      </Group>
    </Group>
  );
}

interface PagesProps {
  loading: boolean;
  error: string | null;
  retry: () => void;
  images: PageImage[];
  zoom: number;
}

/** The pages, or the loading or failed read in their place. */
export function PreviewPages({ loading, error, retry, images, zoom }: PagesProps) {
  return (
    // A stop of its own for the keyboard, so that the arrow and page keys scroll the pages.
    <Box bg="gray.1" style={{ flex: 1, overflow: 'auto' }} py="lg" tabIndex={0} role="region" aria-label="Vorschauseiten" data-notice-room>
      {loading ? (
        <Stack align="center" py="xl">
          <Loader color="teal" />
          <Text c="dimmed">Lade Vorschau...</Text>
        </Stack>
      ) : error ? (
        <Stack align="center" py="xl" role="alert">
          <IconAlertCircle size={40} color="var(--mantine-color-red-6)" />
          <Text c="red">{error}</Text>
          <Button variant="light" onClick={retry}>
            Erneut versuchen
          </Button>
        </Stack>
      ) : (
        <Stack align="center" gap="lg" style={{ transform: `scale(${zoom})`, transformOrigin: 'top center' }}>
          {images.map((image, i) => (
            <Paper key={i} shadow="xl" bg="white" data-testid="preview-page">
              <img
                src={image.url}
                alt={`Seite ${i + 1}`}
                // The page's part of an image that may hold the other pages too.
                style={{
                  display: 'block',
                  maxWidth: 'none',
                  width: image.width,
                  height: image.height,
                  objectFit: 'none',
                  objectPosition: `0 ${-image.top}px`,
                }}
              />
            </Paper>
          ))}
        </Stack>
      )}
    </Box>
  );
}
