// What a preview shows, how its pages are loaded and its PDF exported.
import { pdfApi } from '../../api/client';
import type { Id } from '../../api/types';

export type PreviewSource =
  | { mode: 'rechnung'; rechnungId: Id; rechnungsnummer: string }
  | { mode: 'mahnung'; mahnungId: Id }
  | { mode: 'dokument'; dokumentId: Id }
  | { mode: 'svg'; pages: string[] };

export function loadPages(source: PreviewSource): Promise<string[]> {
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

export function exportPdf(source: PreviewSource): Promise<string> | undefined {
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
export function sourceKey(source: PreviewSource): string | string[] {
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

export function takePreload(key: unknown): Promise<string[]> | undefined {
  const taken = early;
  early = null;
  return taken && taken.key === key ? taken.pages : undefined;
}
