/** A backup's size in kilobytes with one decimal and a decimal point: 1,536 bytes are "1.5 KB". */
export function formatBackupSize(sizeBytes: number): string {
  return `${(sizeBytes / 1024).toFixed(1)} KB`;
}
