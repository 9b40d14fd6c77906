import { memo, useState } from 'react';

import { HOURS, outsideHours } from '../calendar';
import type { Slot } from './useWeekView';

interface DayCellsProps {
  datum: string;
  isToday: boolean;
  workStart: string;
  workEnd: string;
  overHour: number | null;
  dragActive: boolean;
  onSlot: (datum: string, hour: number) => void;
  onOver: (update: (slot: Slot | null) => Slot | null) => void;
  onDropAt: (id: number, datum: string, hour: number) => void;
}

/**
 * The 24 hour cells of one day: a click opens the dialog there, a drop moves the dragged block there.
 * Only the cell under the pointer carries the plus button, so a week holds one instead of 168.
 */
export const DayCells = memo(function DayCells({
  datum,
  isToday,
  workStart,
  workEnd,
  overHour,
  dragActive,
  onSlot,
  onOver,
  onDropAt,
}: DayCellsProps) {
  const [plusHour, setPlusHour] = useState<number | null>(null);
  return (
    <>
      {HOURS.map((label, hour) => (
        <div
          key={label}
          className="kal-cell"
          data-hour={hour}
          data-today={isToday || undefined}
          data-outside={outsideHours(hour, workStart, workEnd) || undefined}
          data-over={overHour === hour || undefined}
          onClick={() => onSlot(datum, hour)}
          onMouseEnter={() => setPlusHour(hour)}
          onMouseLeave={() => setPlusHour((h) => (h === hour ? null : h))}
          onDragOver={(e) => {
            if (!dragActive && !e.dataTransfer.types.includes('text/plain')) return;
            e.preventDefault();
            if (overHour !== hour) onOver(() => ({ datum, hour }));
          }}
          onDragLeave={() => onOver((o) => (o && o.datum === datum && o.hour === hour ? null : o))}
          onDrop={(e) => {
            e.preventDefault();
            const id = Number.parseInt(e.dataTransfer.getData('text/plain'), 10);
            if (Number.isFinite(id)) onDropAt(id, datum, hour);
          }}
        >
          {plusHour === hour && (
            <button
              type="button"
              className="kal-plus"
              aria-label={`Termin am ${datum} um ${label} anlegen`}
              tabIndex={-1}
              onClick={(e) => {
                e.stopPropagation();
                onSlot(datum, hour);
              }}
            >
              +
            </button>
          )}
        </div>
      ))}
    </>
  );
});
