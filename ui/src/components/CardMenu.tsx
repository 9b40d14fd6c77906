import { ActionIcon, Menu } from '@mantine/core';
import { IconDots } from '@tabler/icons-react';
import type { ReactNode } from 'react';

/** The three-dots menu at the right of a card; its clicks do not reach the card. */
export function CardMenu({ width = 160, children }: { width?: number; children: ReactNode }) {
  return (
    <div onClick={(e) => e.stopPropagation()}>
      <Menu width={width} position="bottom-end">
        <Menu.Target>
          <ActionIcon variant="subtle" color="gray" aria-label="Aktionen">
            <IconDots size={16} />
          </ActionIcon>
        </Menu.Target>
        <Menu.Dropdown>{children}</Menu.Dropdown>
      </Menu>
    </div>
  );
}
