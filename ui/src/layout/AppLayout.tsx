import { Box } from '@mantine/core';
import { useEffect } from 'react';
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
        <Box component="main" p="lg" style={{ flex: 1, overflowY: 'auto', background: 'white' }}>
          <Outlet />
        </Box>
      </Box>
    </Box>
  );
}
