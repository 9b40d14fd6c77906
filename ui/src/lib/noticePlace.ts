// Where the notices show: at the top right, over the page, in a column of their own height
// that changes nothing beneath it. An open dialog is never covered: the column moves into the
// room beside it, below or above it, or (a dialog that fills the window) over the part that
// the dialog marks as free of controls (`data-notice-room`, the preview's pages), else over the
// body of the dialog below its title.
import { useLayoutEffect, useState, useSyncExternalStore, type CSSProperties } from 'react';

import type { NotificationsStore } from '@mantine/notifications';

/** The distance of the notices from the window's edges and from a dialog. */
const GAP = 16;
/** A notice's width where there is room. */
export const NOTICE_WIDTH = 400;
/** Narrower than this, the room beside a dialog is used only where there is none below or above it. */
const WIDE = 240;
/** Narrower than this, the room beside a dialog is not used. */
const MIN_WIDTH = 160;
/** Lower than this, the room below or above a dialog is not used. */
const MIN_HEIGHT = 120;

export interface Box {
  top: number;
  left: number;
  right: number;
  bottom: number;
}

export interface NoticePlace {
  top: number;
  right: number;
  width: number;
  maxHeight: number;
}

/**
 * The notices' column in a window of `width` × `height` with the dialogs `dialogs` open (their
 * boxes); `room`, the part of a dialog filling the window that notices may lie over.
 */
export function noticePlace(width: number, height: number, dialogs: Box[], room?: Box): NoticePlace {
  const full = Math.min(NOTICE_WIDTH, width - 2 * GAP);
  if (dialogs.length === 0) return { top: GAP, right: GAP, width: full, maxHeight: height - 2 * GAP };
  const d = {
    top: Math.min(...dialogs.map((b) => b.top)),
    left: Math.min(...dialogs.map((b) => b.left)),
    right: Math.max(...dialogs.map((b) => b.right)),
    bottom: Math.max(...dialogs.map((b) => b.bottom)),
  };
  const beside = width - Math.max(d.right, 0) - 2 * GAP;
  const besideIt = { top: GAP, right: GAP, width: Math.min(NOTICE_WIDTH, beside), maxHeight: height - 2 * GAP };
  if (beside >= WIDE) return besideIt;
  const below = height - d.bottom - 2 * GAP;
  if (below >= MIN_HEIGHT) return { top: d.bottom + GAP, right: GAP, width: full, maxHeight: below };
  const above = d.top - 2 * GAP;
  if (above >= MIN_HEIGHT) return { top: GAP, right: GAP, width: full, maxHeight: above };
  if (beside >= MIN_WIDTH) return besideIt;
  if (!room) return { top: GAP, right: GAP, width: full, maxHeight: height - 2 * GAP };
  const r = room;
  const inside = Math.max(0, Math.min(r.right, width) - Math.max(r.left, 0) - 2 * GAP);
  return {
    top: Math.max(r.top, 0) + GAP,
    right: Math.max(width - r.right, 0) + GAP,
    width: Math.min(NOTICE_WIDTH, inside),
    maxHeight: Math.max(0, Math.min(r.bottom, height) - Math.max(r.top, 0) - 2 * GAP),
  };
}

const boxOf = (e: Element): Box => {
  const r = e.getBoundingClientRect();
  return { top: r.top, left: r.left, right: r.right, bottom: r.bottom };
};

function measure(): NoticePlace {
  const dialogs = [...document.querySelectorAll('.mantine-Modal-content')].filter((e) => e.getClientRects().length > 0);
  const room =
    dialogs.map((d) => d.querySelector('[data-notice-room]')).find((e) => e !== null) ??
    dialogs.at(-1)?.querySelector('.mantine-Modal-body');
  return noticePlace(window.innerWidth, window.innerHeight, dialogs.map(boxOf), room ? boxOf(room) : undefined);
}

const same = (a: NoticePlace, b: NoticePlace) =>
  a.top === b.top && a.right === b.right && a.width === b.width && a.maxHeight === b.maxHeight;

/**
 * The style variables of the notices' column, measured while notices show: as one comes (before it is
 * painted), and again as dialogs open, close or change their size, and as the window does.
 * Nothing is watched while no notice shows.
 */
export function useNoticePlace(store: NotificationsStore): CSSProperties {
  const [place, setPlace] = useState<NoticePlace>(() => noticePlace(window.innerWidth, window.innerHeight, []));
  const showing = useSyncExternalStore(store.subscribe, () => store.getState().notifications.length > 0);
  useLayoutEffect(() => {
    if (!showing) return;
    let frame = 0;
    const update = () => {
      const next = measure();
      setPlace((p) => (same(p, next) ? p : next));
    };
    const later = () => {
      if (frame === 0)
        frame = requestAnimationFrame(() => {
          frame = 0;
          update();
        });
    };
    update();
    const dialogs = new MutationObserver(later);
    dialogs.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['style', 'class'] });
    window.addEventListener('resize', later);
    document.addEventListener('transitionend', later, true);
    return () => {
      cancelAnimationFrame(frame);
      dialogs.disconnect();
      window.removeEventListener('resize', later);
      document.removeEventListener('transitionend', later, true);
    };
  }, [showing]);
  // Variables only: the kit gives each corner a root of its own, and the rule for the one in
  // use (styles/global.css) reads them.
  return {
    '--notice-top': `${place.top}px`,
    '--notice-right': `${place.right}px`,
    '--notice-width': `${place.width}px`,
    '--notice-max-height': `${place.maxHeight}px`,
  } as CSSProperties;
}
