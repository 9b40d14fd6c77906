import { ActionIcon, Tooltip } from '@mantine/core';
import { IconQuestionMark } from '@tabler/icons-react';

export interface HelpTooltipProps {
  text: string;
  width?: number;
  iconSize?: number;
}

export function HelpTooltip({ text, width = 300, iconSize = 14 }: HelpTooltipProps) {
  return (
    <Tooltip label={text} multiline w={width} position="top" withArrow transitionProps={{ transition: 'fade', duration: 200 }}>
      <ActionIcon variant="subtle" color="gray" radius="xl" size="sm" aria-label="Hilfe anzeigen">
        <IconQuestionMark size={iconSize} />
      </ActionIcon>
    </Tooltip>
  );
}
