import { Button, Group, Modal } from '@mantine/core';

import { PreviewPages, PreviewToolbar } from './preview/PreviewParts';
import type { PreviewSource } from './preview/previewSource';
import { usePreviewActions, usePreviewKeys } from './preview/usePreviewActions';
import { usePreviewPages } from './preview/usePreviewPages';
import { useZoom } from './preview/zoom';

export { preloadPreview, type PreviewSource } from './preview/previewSource';
export { ZOOM_MAX, ZOOM_MIN, zoomIn, zoomOut } from './preview/zoom';

export interface PreviewModalProps {
  opened: boolean;
  onClose: () => void;
  title?: string;
  subtitle?: string;
  source: PreviewSource;
}

/** A typeset document's pages full-screen, as images: zoom, print, and the PDF export of stored documents. */
export function PreviewModal({ opened, onClose, title = 'Vorschau', subtitle, source }: PreviewModalProps) {
  const { pages, images, loading, error, ready, retry } = usePreviewPages(opened, source);
  const [zoom, setZoom] = useZoom(opened);
  const { print, runExport, exporting, canExport } = usePreviewActions(source, pages, ready);
  usePreviewKeys(opened, { onClose, print, runExport, canExport, setZoom });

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
      <PreviewToolbar
        title={title}
        subtitle={subtitle}
        zoom={zoom}
        setZoom={setZoom}
        ready={ready}
        print={print}
        canExport={canExport}
        exporting={exporting}
        runExport={runExport}
        onClose={onClose}
      />
      <PreviewPages loading={loading} error={error} retry={retry} images={images} zoom={zoom} />
      <Group justify="center" py="sm" bg="white" style={{ borderTop: '1px solid var(--mantine-color-gray-3)' }}>
        <Button variant="default" onClick={onClose}>
          Schließen
        </Button>
      </Group>
    </Modal>
  );
}
