import { Progress, type ProgressRootProps } from '@mantine/core';

export interface SitzungenProgressProps extends ProgressRootProps {
  used: number;
  planned: number;
  color?: string;
}

/** The used share of a therapy's planned sessions; the bar itself carries the name for assistive technology. */
export function SitzungenProgress({ used, planned, color, ...rest }: SitzungenProgressProps) {
  const percent = planned > 0 ? Math.min(100, (used / planned) * 100) : 0;
  return (
    <Progress.Root {...rest}>
      <Progress.Section value={percent} color={color} aria-label={`Sitzungsfortschritt: ${used} von ${planned}`} />
    </Progress.Root>
  );
}
