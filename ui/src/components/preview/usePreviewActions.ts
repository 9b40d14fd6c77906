import { type Dispatch, type SetStateAction, useCallback, useEffect, useRef, useState } from 'react';

import { getErrorMessage } from '../../lib/errors';
import { notifyExported, notifyFailure } from '../../lib/notify';
import { printPages } from '../../lib/printDocument';
import { exportPdf, type PreviewSource } from './previewSource';
import { zoomIn, zoomOut } from './zoom';

/** Printing the pages shown, and the PDF export of a stored document, once its pages are ready. */
export function usePreviewActions(source: PreviewSource, pages: string[], ready: boolean) {
  const [exporting, setExporting] = useState(false);
  const sourceRef = useRef(source);
  sourceRef.current = source;

  const print = useCallback(() => {
    if (ready) void printPages(pages);
  }, [ready, pages]);

  const runExport = useCallback(async () => {
    const call = exportPdf(sourceRef.current);
    if (!call || exporting || !ready) return;
    setExporting(true);
    try {
      const path = await call;
      notifyExported('PDF exportiert', `Gespeichert unter: ${path}`);
    } catch (e) {
      notifyFailure('Fehler beim PDF-Export', getErrorMessage(e));
    } finally {
      setExporting(false);
    }
  }, [exporting, ready]);

  return { print, runExport, exporting, canExport: source.mode !== 'svg' };
}

interface PreviewKeys {
  onClose: () => void;
  print: () => void;
  runExport: () => Promise<void>;
  canExport: boolean;
  setZoom: Dispatch<SetStateAction<number>>;
}

/** The open sheet's keys: Escape, zoom with + - 0, print with Ctrl+P, export with E. */
export function usePreviewKeys(opened: boolean, { onClose, print, runExport, canExport, setZoom }: PreviewKeys) {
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
  }, [opened, onClose, print, runExport, canExport, setZoom]);
}
