import type { DownloadEvent } from '../../../api/updater';

export interface DownloadProgress {
  total: number; // 0 while the length is unknown
  received: number;
  percent: number;
}

export const NO_PROGRESS: DownloadProgress = { total: 0, received: 0, percent: 0 };

/** The next state of the bar: without an announced length it stays put until "Finished". */
export function advanceProgress(p: DownloadProgress, e: DownloadEvent): DownloadProgress {
  switch (e.event) {
    case 'Started':
      return { ...p, total: e.data.contentLength ?? 0 };
    case 'Progress': {
      const received = p.received + e.data.chunkLength;
      return { ...p, received, percent: p.total > 0 ? Math.round((received / p.total) * 100) : p.percent };
    }
    case 'Finished':
      return { ...p, percent: 100 };
  }
}
