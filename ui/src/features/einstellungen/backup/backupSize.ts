/** A backup's size in kilobytes with one decimal, written the German way as every number on screen: 1536 bytes are "1,5 KB". */
export function formatBackupSize(sizeBytes: number): string {
  return `${(sizeBytes / 1024).toFixed(1).replace('.', ',')} KB`;
}
