import { Box } from '@mantine/core';
import { useEffect, useState } from 'react';
import { flushSync } from 'react-dom';
import { Outlet } from 'react-router';

import { useMountedWhenIdle } from '../lib/afterPaint';
import { useAppStore } from '../state/appStore';
import { AppHeader } from './AppHeader';
import { SearchPalette } from './SearchPalette';
import { SIDEBAR_COLLAPSED_WIDTH, SIDEBAR_WIDTH, Sidebar } from './Sidebar';

const NOT_TEXT_INPUTS = new Set(['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit']);

/** Whether typing goes into this element: a text input, text area, select or editable text. */
export function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLInputElement && !NOT_TEXT_INPUTS.has(target.type);
}

// Ctrl+K (Cmd+K) opens the quick search, except while typing in a field.
function useSearchHotkey() {
  const openSearch = useAppStore((s) => s.openSearch);
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== 'k') return;
      if (isTextEntry(e.target)) return;
      e.preventDefault();
      openSearch();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [openSearch]);
}

// The closed palette shows nothing: it mounts once the first screen has painted and the
// page is idle (opened before that, it shows as it mounts). A component of its own, so
// that mounting it re-renders nothing else.
function LaterSearchPalette() {
  return useMountedWhenIdle() ? <SearchPalette /> : null;
}

/**
 * A notice's height once it has grown in: it enters with its maximum height rising from 0,
 * and its content (a row of icon, texts and button) already has its final height.
 */
function grownHeight(notice: HTMLElement): number {
  const s = getComputedStyle(notice);
  const frame = parseFloat(s.paddingTop) + parseFloat(s.paddingBottom) + parseFloat(s.borderTopWidth) + parseFloat(s.borderBottomWidth);
  return Math.max(notice.offsetHeight, frame + Math.max(0, ...Array.from(notice.children, (c) => (c as HTMLElement).offsetHeight)));
}

const noticesRoot = () => document.querySelector('.mantine-Notifications-root[data-position="bottom-right"]');

// The room the notices shown take at the bottom right: from the top of their container to the
// window's bottom, with what they still grow by.
function roomFor(root: Element | null): number {
  const notices = root ? Array.from(root.querySelectorAll<HTMLElement>('.mantine-Notification-root')) : [];
  if (!root || !notices.length) return 0;
  const growing = notices.reduce((sum, n) => sum + grownHeight(n) - n.offsetHeight, 0);
  return Math.max(0, Math.ceil(window.innerHeight - root.getBoundingClientRect().top + growing));
}

/**
 * The height the notifications take at the bottom right while any show (0 otherwise). They are
 * drawn over the page, so the screen gives up that much of its height for as long: what they
 * would cover scrolls above them instead, and no control lies beneath a notice. The room is a
 * notice's grown height from its first frame on, and it is rendered inside the frame whose
 * layout the observer reports: the screen beside the notice changes once, in the frame the
 * notice first shows in, not again at every frame of its entrance.
 */
function useNotificationsHeight() {
  // A notice that shows already (the unlock's, which comes without an entrance) is measured
  // as the screen first renders, before the screen is in the document: its room is part of
  // that screen's first frame and layout.
  const [height, setHeight] = useState(() => roomFor(noticesRoot()));
  useEffect(() => {
    let observed: Element | null = null;
    const measure = () => {
      const room = roomFor(observed);
      flushSync(() => setHeight(room));
    };
    const sizes = new ResizeObserver(measure);
    const find = () => {
      const root = noticesRoot();
      if (root === observed) return;
      if (observed) sizes.unobserve(observed);
      observed = root;
      if (root) sizes.observe(root);
    };
    find();
    // The notifications' container mounts with the providers, possibly after this layout.
    const mounts = new MutationObserver(find);
    mounts.observe(document.body, { childList: true });
    return () => {
      mounts.disconnect();
      sizes.disconnect();
    };
  }, []);
  return height;
}

// A component of its own: a new height re-renders the room, not the screen beside it.
function NoticesRoom() {
  const height = useNotificationsHeight();
  return height > 0 ? <Box aria-hidden style={{ height, flexShrink: 0, background: 'white' }} /> : null;
}

export function AppLayout() {
  const collapsed = useAppStore((s) => s.sidebarCollapsed);
  useSearchHotkey();
  return (
    <Box style={{ display: 'flex', height: '100vh', overflow: 'hidden', background: 'var(--mantine-color-gray-0)' }}>
      <LaterSearchPalette />
      <Sidebar />
      <Box
        style={{
          marginLeft: collapsed ? SIDEBAR_COLLAPSED_WIDTH : SIDEBAR_WIDTH,
          transition: 'margin-left 0.2s ease',
          flex: 1,
          minWidth: 0,
          display: 'flex',
          flexDirection: 'column',
        }}
      >
        <AppHeader />
        {/* Room at the end of every screen: scrolled down, its last buttons sit above the notifications' corner. */}
        <Box component="main" p="lg" pb={120} style={{ flex: 1, overflowY: 'auto', background: 'white' }}>
          <Outlet />
        </Box>
        <NoticesRoom />
      </Box>
    </Box>
  );
}
