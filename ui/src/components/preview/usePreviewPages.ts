import { useEffect, useRef, useState } from 'react';

import { getErrorMessage } from '../../lib/errors';
import { type PageImage, pageImages, releasePageUrls, startReadingPages } from '../../lib/printDocument';
import { loadPages, type PreviewSource, sourceKey, takePreload } from './previewSource';

/** The open preview's pages: loaded (or taken over from the opening click) each time it opens, or on a retry. */
export function usePreviewPages(opened: boolean, source: PreviewSource) {
  const [pages, setPages] = useState<string[]>([]);
  const [images, setImages] = useState<PageImage[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const reading = useRef<HTMLImageElement[]>([]);
  const sourceRef = useRef(source);
  sourceRef.current = source;
  const key = sourceKey(source);

  useEffect(() => {
    if (!opened) {
      setPages([]);
      setImages([]);
      setError(null);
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

  const retry = () => setAttempt((a) => a + 1);
  return { pages, images, loading, error, ready: !loading && pages.length > 0, retry };
}
