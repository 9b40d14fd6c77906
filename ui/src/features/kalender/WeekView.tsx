import { memo } from 'react';

import type { Sitzung, Termin } from '../../api/types';
import { isoDate } from '../../lib/format';
import { BlockTooltip } from './weekView/BlockTooltip';
import { DayBlocks } from './weekView/DayBlocks';
import { DayCells } from './weekView/DayCells';
import { HourLabels } from './weekView/HourLabels';
import { useBlockEvents, useScrollToWorkStart, useWeekDays, useWeekDrag } from './weekView/useWeekView';
import { WeekHead } from './weekView/WeekHead';
import './kalender.css';

export interface WeekViewProps {
  firstDay: Date;
  termine: Termin[];
  sitzungen: Sitzung[];
  onTerminClick: (termin: Termin) => void;
  onSlotClick: (datum: string, uhrzeit: string) => void;
  onDrop: (terminId: number, datum: string, uhrzeit: string) => void;
  days?: number;
  workStart?: string;
  workEnd?: string;
}

const NO_TERMINE: Termin[] = [];

export const WeekView = memo(function WeekView({
  firstDay,
  termine,
  sitzungen,
  onTerminClick,
  onSlotClick,
  onDrop,
  days = 7,
  workStart = '08:00',
  workEnd = '18:00',
}: WeekViewProps) {
  const scroller = useScrollToWorkStart(workStart);
  const { dayList, sitzungByTermin, perDay, shownCount } = useWeekDays(firstDay, days, termine, sitzungen);
  const { dragging, setDragging, over, setOver, slot, dropAt } = useWeekDrag(onSlotClick, onDrop);
  const { hovered, clearHovered, blockEvents } = useBlockEvents({ termine, sitzungByTermin, onTerminClick, setDragging, setOver });
  const today = isoDate(new Date());

  return (
    <div className="kal-box kal-week" data-testid="week-view" data-blocks={shownCount}>
      <div className="kal-scroll" ref={scroller} role="region" tabIndex={0} aria-label="Stunden" onScroll={clearHovered}>
        <WeekHead dayList={dayList} today={today} />
        <div className="kal-body" {...blockEvents}>
          <HourLabels workStart={workStart} workEnd={workEnd} />
          {dayList.map((d, i) => {
            const datum = isoDate(d);
            const dayTermine = perDay.get(datum) ?? NO_TERMINE;
            return (
              <div key={i} className="kal-day" data-day={datum}>
                <DayCells
                  datum={datum}
                  isToday={datum === today}
                  workStart={workStart}
                  workEnd={workEnd}
                  overHour={over?.datum === datum ? over.hour : null}
                  dragActive={dragging !== null}
                  onSlot={slot}
                  onOver={setOver}
                  onDropAt={dropAt}
                />
                <DayBlocks
                  termine={dayTermine}
                  sitzungByTermin={sitzungByTermin}
                  dragged={dragging !== null && dayTermine.some((t) => t.id === dragging) ? dragging : null}
                />
              </div>
            );
          })}
        </div>
      </div>
      {hovered && dragging === null && <BlockTooltip {...hovered} />}
    </div>
  );
});
