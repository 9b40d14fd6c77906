import { ActionIcon, Box, Group, Kbd, Text, Tooltip, UnstyledButton } from '@mantine/core';
import { IconMenu2, IconSearch } from '@tabler/icons-react';

import { useAppStore } from '../state/appStore';

/** The modifier of the quick-search key as the keyboard labels it: the command sign only on Apple systems. */
export function searchModifierLabel(platform: string = navigator.platform) {
  return /^(Mac|iPhone|iPad)/.test(platform) ? '⌘' : 'Strg';
}

export function AppHeader() {
  const toggleSidebar = useAppStore((s) => s.toggleSidebar);
  const openSearch = useAppStore((s) => s.openSearch);
  return (
    <Group
      component="header"
      h={60}
      px="md"
      justify="space-between"
      wrap="nowrap"
      style={{ background: 'white', borderBottom: '1px solid var(--mantine-color-gray-3)', flexShrink: 0 }}
    >
      <Tooltip label="Seitenleiste ein-/ausblenden">
        <ActionIcon variant="subtle" color="gray" onClick={toggleSidebar} aria-label="Seitenleiste ein-/ausblenden">
          <IconMenu2 size={20} />
        </ActionIcon>
      </Tooltip>
      <UnstyledButton className="search-trigger" miw={280} px="sm" py={6} onClick={openSearch}>
        <Group justify="space-between" wrap="nowrap" gap="xl">
          <Group gap="xs" wrap="nowrap">
            <IconSearch size={16} color="var(--mantine-color-gray-6)" />
            <Text size="sm" c="dimmed">
              Suchen...
            </Text>
          </Group>
          <Group gap={4} wrap="nowrap">
            <Kbd size="xs">{searchModifierLabel()}</Kbd>
            <Kbd size="xs">K</Kbd>
          </Group>
        </Group>
      </UnstyledButton>
      <Box w={40} />
    </Group>
  );
}
