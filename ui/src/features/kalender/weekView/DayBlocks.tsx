import { memo } from 'react';

import type { Sitzung, Termin } from '../../../api/types';
import { terminColor, terminLabel } from '../../../lib/termine';
import { blockBox } from '../calendar';

interface DayBlocksProps {
  termine: Termin[];
  sitzungByTermin: Map<number, Sitzung>;
  /** The dragged appointment when it is one of this day's, else null. */
  dragged: number | null;
}

/**
 * One day's blocks, each one element with its two lines in one text; their events are handled once for the
 * whole grid (see useBlockEvents). Colours come from the style sheet by data-color, so a block carries only
 * its own geometry inline.
 */
export const DayBlocks = memo(function DayBlocks({ termine, sitzungByTermin, dragged }: DayBlocksProps) {
  return termine.map((t) => {
    const sitzung = sitzungByTermin.get(t.id);
    const { top, height } = blockBox(t);
    const blocker = !sitzung;
    const label = terminLabel(t, sitzung);
    return (
      <div
        key={t.id}
        className="kal-block"
        data-testid="termin-block"
        data-termin={t.id}
        data-color={terminColor(t, sitzung)}
        data-blocker={blocker || undefined}
        data-cancelled={t.absage ? true : undefined}
        data-dragged={dragged === t.id || undefined}
        role="button"
        tabIndex={0}
        // The name reads as the block does: a blocker shows its note first, an appointment its time.
        aria-label={blocker ? `${label} ${t.uhrzeit}` : `${t.uhrzeit} ${label}`}
        draggable
        style={{ top, height }}
      >
        {blockText(blocker ? label : t.uhrzeit, blocker ? t.uhrzeit : label, t.dauer >= 30)}
      </div>
    );
  });
});

/** A block's lines as one text: the style sheet keeps the line break, and a block stays one element and one text. */
const blockText = (first: string, second: string, both: boolean) => (both ? `${first}\n${second}` : first);
