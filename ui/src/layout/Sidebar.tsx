import { Box, Stack, Text, Tooltip, UnstyledButton } from '@mantine/core';
import {
  IconCalendar,
  IconClipboardList,
  IconFileText,
  IconHeartbeat,
  IconLayoutDashboard,
  IconLock,
  IconReceipt,
  IconSettings,
  IconUsers,
  type Icon,
} from '@tabler/icons-react';
import type { ReactNode } from 'react';
import { Link, useLocation } from 'react-router';

import { lockDatabase } from '../gate/lockDatabase';
import { PRODUCT_NAME, WordMark } from '../components/WordMark';
import { isNavActive, ROUTES } from '../routes';
import { useAppStore } from '../state/appStore';

export const SIDEBAR_WIDTH = 240;
export const SIDEBAR_COLLAPSED_WIDTH = 70;

const NAVIGATION: Array<{ label: string; icon: Icon; path: string }> = [
  { label: 'Dashboard', icon: IconLayoutDashboard, path: ROUTES.DASHBOARD },
  { label: 'Kalender', icon: IconCalendar, path: ROUTES.KALENDER },
  { label: 'Patienten', icon: IconUsers, path: ROUTES.PATIENTEN },
  { label: 'Therapien', icon: IconHeartbeat, path: ROUTES.THERAPIEN },
  { label: 'Sitzungen', icon: IconClipboardList, path: ROUTES.SITZUNGEN },
  { label: 'Rechnungen', icon: IconReceipt, path: ROUTES.RECHNUNGEN },
  { label: 'Dokumente', icon: IconFileText, path: ROUTES.DOKUMENTE },
];

function Entry({
  label,
  icon: EntryIcon,
  collapsed,
  children,
}: {
  label: string;
  icon: Icon;
  collapsed: boolean;
  children: (content: ReactNode) => ReactNode;
}) {
  const content = (
    <>
      <EntryIcon size={22} stroke={1.5} />
      {!collapsed && (
        <Text size="sm" fw={500} inherit={false} c="inherit">
          {label}
        </Text>
      )}
    </>
  );
  // The label is its own tooltip only while the sidebar is narrow; wide, the entry
  // spares the tooltip's positioning and portal that would never show.
  if (!collapsed) return children(content);
  return (
    <Tooltip label={label} position="right" withArrow>
      {children(content)}
    </Tooltip>
  );
}

export function Sidebar() {
  const collapsed = useAppStore((s) => s.sidebarCollapsed);
  const { pathname } = useLocation();

  const lock = () => void lockDatabase();

  const link = (label: string, icon: Icon, path: string) => (
    <Entry key={path} label={label} icon={icon} collapsed={collapsed}>
      {(content) => (
        <Link
          to={path}
          className="nav-entry"
          data-active={isNavActive(path, pathname) || undefined}
          data-collapsed={collapsed || undefined}
          aria-label={collapsed ? label : undefined}
        >
          {content}
        </Link>
      )}
    </Entry>
  );

  return (
    <Box
      component="nav"
      style={{
        position: 'fixed',
        left: 0,
        top: 0,
        bottom: 0,
        width: collapsed ? SIDEBAR_COLLAPSED_WIDTH : SIDEBAR_WIDTH,
        transition: 'width 0.2s ease',
        background: 'var(--mantine-color-gray-0)',
        borderRight: '1px solid var(--mantine-color-gray-3)',
        display: 'flex',
        flexDirection: 'column',
        zIndex: 100,
        overflow: 'hidden',
      }}
    >
      <Box
        h={60}
        style={{
          borderBottom: '1px solid var(--mantine-color-gray-3)',
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          flexShrink: 0,
        }}
      >
        {collapsed ? (
          <Text c="teal" size="xl" fw={700}>
            {PRODUCT_NAME[0]}
          </Text>
        ) : (
          <WordMark height={28} />
        )}
      </Box>
      <Stack gap={4} p="sm" style={{ flex: 1, overflowY: 'auto' }}>
        {NAVIGATION.map((entry) => link(entry.label, entry.icon, entry.path))}
      </Stack>
      <Stack gap={4} p="sm" style={{ borderTop: '1px solid var(--mantine-color-gray-3)', flexShrink: 0 }}>
        {link('Einstellungen', IconSettings, ROUTES.EINSTELLUNGEN)}
        <Entry label="Sperren" icon={IconLock} collapsed={collapsed}>
          {(content) => (
            <UnstyledButton
              className="nav-entry"
              data-collapsed={collapsed || undefined}
              onClick={lock}
              aria-label={collapsed ? 'Sperren' : undefined}
            >
              {content}
            </UnstyledButton>
          )}
        </Entry>
      </Stack>
    </Box>
  );
}
