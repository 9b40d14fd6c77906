import { ActionIcon, Box, Button, Group, Loader, Modal, Paper, Stack, Text, Tooltip } from '@mantine/core';
import { IconAlertCircle, IconDownload, IconPrinter, IconRefresh, IconX, IconZoomIn, IconZoomOut } from '@tabler/icons-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import { pdfApi } from '../api/client';
import type { Id } from '../api/types';
import { getErrorMessage } from '../lib/errors';
import { notifyFailure, notifySuccess } from '../lib/notify';
import { type PageImage, pageImages, printPages, releasePageUrls, startReadingPages } from '../lib/printDocument';

export type PreviewSource =
  | { mode: 'rechnung'; rechnungId: Id; rechnungsnummer: string }
  | { mode: 'mahnung'; mahnungId: Id }
  | { mode: 'dokument'; dokumentId: Id }
  | { mode: 'svg'; pages: string[] };

export interface PreviewModalProps {
  opened: boolean;
  onClose: () => void;
  title?: string;
  subtitle?: string;
  source: PreviewSource;
}

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
const ZOOM_STEP = 0.25;

export const zoomIn = (z: number) => Math.min(ZOOM_MAX, z + ZOOM_STEP);
export const zoomOut = (z: number) => Math.max(ZOOM_MIN, z - ZOOM_STEP);

function loadPages(source: PreviewSource): Promise<string[]> {
  switch (source.mode) {
    case 'rechnung':
      return pdfApi.generateRechnungSvg(source.rechnungId);
    case 'mahnung':
      return pdfApi.generateMahnungSvg(source.mahnungId);
    case 'dokument':
      return pdfApi.generateDokumentSvg(source.dokumentId);
    case 'svg':
      return Promise.resolve(source.pages);
  }
}

function exportPdf(source: PreviewSource): Promise<string> | undefined {
  switch (source.mode) {
    case 'rechnung':
      return pdfApi.exportRechnungPdf(source.rechnungId, source.rechnungsnummer);
    case 'mahnung':
      return pdfApi.exportMahnungPdf(source.mahnungId);
    case 'dokument':
      return pdfApi.exportDokumentPdf(source.dokumentId);
    case 'svg':
      return undefined;
  }
}

// The document a source names; a change of it loads the pages again.
function sourceKey(source: PreviewSource): string | string[] {
  switch (source.mode) {
    case 'rechnung':
      return `rechnung:${source.rechnungId}`;
    case 'mahnung':
      return `mahnung:${source.mahnungId}`;
    case 'dokument':
      return `dokument:${source.dokumentId}`;
    case 'svg':
      return source.pages;
  }
}

// Pages whose typesetting the opening click started, before the dialog rendered.
let early: { key: string; pages: Promise<string[]> } | null = null;

/**
 * Starts loading a stored document's pages at once, in the click that opens its
 * preview: the typesetting then runs while the dialog renders, and the preview
 * opened next for the same document takes the call over.
 */
export function preloadPreview(source: PreviewSource) {
  const key = sourceKey(source);
  if (typeof key !== 'string') return;
  const pages = loadPages(source);
  pages.catch(() => undefined); // reported by the preview that takes the call over
  early = { key, pages };
}

function takePreload(key: unknown): Promise<string[]> | undefined {
  const taken = early;
  early = null;
  return taken && taken.key === key ? taken.pages : undefined;
}

/** A typeset document's pages full-screen, as images: zoom, print, and the PDF export of stored documents. */
export function PreviewModal({ opened, onClose, title = 'Vorschau', subtitle, source }: PreviewModalProps) {
  const [pages, setPages] = useState<string[]>([]);
  const [images, setImages] = useState<PageImage[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [zoom, setZoom] = useState(1);
  const [exporting, setExporting] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const reading = useRef<HTMLImageElement[]>([]);
  const sourceRef = useRef(source);
  sourceRef.current = source;
  const key = sourceKey(source);
  const canExport = source.mode !== 'svg';

  useEffect(() => {
    if (!opened) {
      setPages([]);
      setImages([]);
      setError(null);
      setZoom(1);
      return;
    }
    let current = true;
    setLoading(true);
    setError(null);
    setPages([]);
    setImages([]);
    (takePreload(key) ?? loadPages(sourceRef.current)).then(
      (svgs) => {
        if (!current) return;
        const shown = pageImages(svgs);
        // The images start reading now, while the dialog renders the pages' elements.
        reading.current = startReadingPages(shown.map((image) => image.url));
        setPages(svgs);
        setImages(shown);
        setLoading(false);
      },
      (e: unknown) => {
        if (!current) return;
        console.error('SVG Load Error:', e);
        // Commands reject with an AppError or a text; an Error is the page's own failure.
        setError(`Fehler beim Laden: ${e instanceof Error ? e.message : getErrorMessage(e)}`);
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [opened, key, attempt]);

  // A page's image data lives as long as its image is shown; an image still being read stops.
  useEffect(
    () => () => {
      const urls = images.map((image) => image.url);
      reading.current = reading.current.filter((img) => {
        if (!urls.includes(img.src)) return true;
        img.removeAttribute('src');
        return false;
      });
      releasePageUrls(urls);
    },
    [images],
  );
  const ready = !loading && pages.length > 0;

  const print = useCallback(() => {
    if (ready) void printPages(pages);
  }, [ready, pages]);

  const runExport = useCallback(async () => {
    const call = exportPdf(sourceRef.current);
    if (!call || exporting || !ready) return;
    setExporting(true);
    try {
      const path = await call;
      notifySuccess('PDF exportiert', `Gespeichert unter: ${path}`);
    } catch (e) {
      notifyFailure('Fehler beim PDF-Export', getErrorMessage(e));
    } finally {
      setExporting(false);
    }
  }, [exporting, ready]);

  useEffect(() => {
    if (!opened) return;
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'p') {
        e.preventDefault();
        print();
        return;
      }
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        onClose();
      } else if (e.key === '+' || e.key === '=') setZoom(zoomIn);
      else if (e.key === '-') setZoom(zoomOut);
      else if (e.key === '0') setZoom(1);
      else if (e.key === 'e' && canExport) void runExport();
    };
    // In the capture phase: an open tooltip stops Escape at the document to close
    // itself, and Escape closes the sheet whatever the pointer rests on.
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [opened, onClose, print, runExport, canExport]);

  return (
    <Modal
      opened={opened}
      onClose={onClose}
      fullScreen
      withCloseButton={false}
      closeOnEscape={false}
      padding={0}
      // The full-screen sheet appears at once: no fade holds back the first page.
      transitionProps={{ duration: 0 }}
      // The name belongs on the dialog element (the content), not on the positioning root.
      attributes={{ content: { 'aria-label': title } }}
      styles={{ body: { height: '100%', display: 'flex', flexDirection: 'column' } }}
    >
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
      <Box bg="gray.1" style={{ flex: 1, overflow: 'auto' }} py="lg">
        {loading ? (
          <Stack align="center" py="xl">
            <Loader color="teal" />
            <Text c="dimmed">Lade Vorschau...</Text>
          </Stack>
        ) : error ? (
          <Stack align="center" py="xl" role="alert">
            <IconAlertCircle size={40} color="var(--mantine-color-red-6)" />
            <Text c="red">{error}</Text>
            <Button variant="light" onClick={() => setAttempt((a) => a + 1)}>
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
      <Group justify="center" py="sm" bg="white" style={{ borderTop: '1px solid var(--mantine-color-gray-3)' }}>
        <Button variant="default" onClick={onClose}>
          Schließen
        </Button>
      </Group>
    </Modal>
  );
}
