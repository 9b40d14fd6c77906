import { useEffect, useState } from 'react';

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
const ZOOM_STEP = 0.25;

export const zoomIn = (z: number) => Math.min(ZOOM_MAX, z + ZOOM_STEP);
export const zoomOut = (z: number) => Math.max(ZOOM_MIN, z - ZOOM_STEP);

/** The sheet's zoom, back at 100 % once the sheet is closed. */
export function useZoom(opened: boolean) {
  const [zoom, setZoom] = useState(1);
  useEffect(() => {
    if (!opened) setZoom(1);
  }, [opened]);
  return [zoom, setZoom] as const;
}
