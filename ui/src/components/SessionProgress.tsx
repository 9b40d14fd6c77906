import { Progress, type ProgressProps } from '@mantine/core';

export interface SessionProgressProps extends Omit<ProgressProps, 'value'> {
  used: number;
  planned: number;
}

/** The used share of a therapy's planned sessions, named for assistive technology. */
export function SessionProgress({ used, planned, ...rest }: SessionProgressProps) {
  const percent = planned > 0 ? Math.min(100, (used / planned) * 100) : 0;
  return <Progress {...rest} value={percent} aria-label={`Sitzungsfortschritt: ${used} von ${planned}`} />;
}
