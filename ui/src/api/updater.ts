// The host's updater, process and file-manager commands the settings page uses.
// Progress of a download arrives on an event the page listens to for the one
// call (its channel): "Started" {contentLength | null}, "Progress" {chunkLength},
// "Finished".
import { invokeCommand, listen } from './transport';

export interface UpdateInfo {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

// The newer release the feed offers, or null when there is none.
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  return (await invokeCommand<UpdateInfo | null>('plugin:updater|check')) ?? null;
}

let channels = 0;

// Downloads, verifies and installs the update; resolves once the new program is
// in place (it runs after restartApp()).
export async function downloadAndInstall(update: UpdateInfo, onEvent: (e: DownloadEvent) => void): Promise<void> {
  const channel = `updater-progress-${Date.now()}-${++channels}`;
  const unlisten = await listen<DownloadEvent>(channel, ({ payload }) => onEvent(payload));
  try {
    await invokeCommand('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel });
  } finally {
    await unlisten().catch(() => undefined);
  }
}

// Ends the program through its normal exit (running tasks, exit backup) and
// starts it again.
export async function restartApp(): Promise<void> {
  await invokeCommand('plugin:process|restart');
}

// Shows the file in the desktop's file manager.
export async function revealItemInDir(path: string): Promise<void> {
  await invokeCommand('plugin:opener|reveal_item_in_dir', { paths: [path] });
}
