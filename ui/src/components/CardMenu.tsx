import { ActionIcon, Menu } from '@mantine/core';
import { IconDots } from '@tabler/icons-react';
import { useState, type ReactNode } from 'react';

/**
 * The three-dots menu at the right of a card; its clicks do not reach the card.
 * The menu itself is made on first use, so that a long list of cards stays light.
 */
export function CardMenu({ width = 160, children }: { width?: number; children: ReactNode }) {
  const [used, setUsed] = useState(false);
  const [opened, setOpened] = useState(false);
  const trigger = (
    <ActionIcon variant="subtle" color="gray" aria-label="Aktionen" aria-haspopup="menu">
      <IconDots size={16} />
    </ActionIcon>
  );
  return (
    <div onClick={(e) => e.stopPropagation()}>
      {used ? (
        <Menu width={width} position="bottom-end" opened={opened} onChange={setOpened}>
          <Menu.Target>{trigger}</Menu.Target>
          <Menu.Dropdown>{children}</Menu.Dropdown>
        </Menu>
      ) : (
        <div
          onClick={() => {
            setUsed(true);
            setOpened(true);
          }}
        >
          {trigger}
        </div>
      )}
    </div>
  );
}
