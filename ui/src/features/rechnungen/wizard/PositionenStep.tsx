import { Alert, Stack } from '@mantine/core';

import { PositionRowsTable } from '../PositionRowsTable';
import { needsBegruendung, type PositionRow } from '../pricing';

export function PositionenStep({ rows, onChange }: { rows: PositionRow[]; onChange: (rows: PositionRow[]) => void }) {
  return (
    <Stack gap="sm" mt="md">
      {rows.some(needsBegruendung) && (
        <Alert color="orange">Bei Steigerungsfaktor &gt; 2,3 ist eine Begründung erforderlich (GOÄ-Pflicht).</Alert>
      )}
      <PositionRowsTable rows={rows} onChange={onChange} />
    </Stack>
  );
}
