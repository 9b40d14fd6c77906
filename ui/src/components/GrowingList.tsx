import { useEffect, useRef, useState, type ReactNode } from 'react';

export const STEP = 25;

/**
 * A long list painted in steps: the first `step` items, and the next step
 * whenever the end of the list scrolls into view. A new `resetKey` (a filter or
 * search change) starts from the first step again, so a repaint stays small.
 */
export function GrowingList<T>({
  items,
  render,
  resetKey,
  step = STEP,
}: {
  items: T[];
  render: (item: T) => ReactNode;
  resetKey: unknown;
  step?: number;
}) {
  const [shown, setShown] = useState(step);
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => setShown(step), [resetKey, step]);
  const more = shown < items.length;
  useEffect(() => {
    const el = end.current;
    if (!el || !more || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setShown((n) => n + step);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [more, step, shown]);
  return (
    <>
      {items.slice(0, shown).map(render)}
      {more && <div ref={end} style={{ height: 1 }} data-testid="list-more" />}
    </>
  );
}
