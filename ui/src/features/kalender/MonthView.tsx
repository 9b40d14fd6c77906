import { memo, useMemo } from 'react';

import type { Sitzung, Termin } from '../../api/types';
import { isoDate } from '../../lib/format';
import { byDay, dayPills, monthDays } from './calendar';
import { sitzungenByTermin, terminColor, terminLabel } from '../../lib/termine';
import './kalender.css';

const WEEKDAYS = ['Mo', 'Di', 'Mi', 'Do', 'Fr', 'Sa', 'So'];

export interface MonthViewProps {
  currentDate: Date;
  termine: Termin[];
  sitzungen: Sitzung[];
  onDayClick: (day: Date) => void;
}

export const MonthView = memo(function MonthView({ currentDate, termine, sitzungen, onDayClick }: MonthViewProps) {
  const days = useMemo(() => monthDays(currentDate), [currentDate]);
  const sitzungByTermin = useMemo(() => sitzungenByTermin(sitzungen), [sitzungen]);
  const perDay = useMemo(() => byDay(termine), [termine]);
  const today = isoDate(new Date());
  const month = currentDate.getMonth();
  return (
    <div className="kal-box" data-testid="month-view" data-termine={termine.length}>
      <div className="kal-month-head">
        {WEEKDAYS.map((d) => (
          <div key={d}>{d}</div>
        ))}
      </div>
      <div className="kal-month-grid">
        {days.map((d, i) => {
          const datum = isoDate(d);
          const { pills, more } = dayPills(perDay.get(datum) ?? []);
          return (
            <div
              // Cells keep their place from month to month, so a new month only changes what differs.
              key={i}
              className="kal-month-cell"
              data-day={datum}
              data-today={datum === today || undefined}
              data-other={d.getMonth() !== month || undefined}
              role="button"
              tabIndex={0}
              onClick={() => onDayClick(d)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  onDayClick(d);
                }
              }}
            >
              <div className="kal-month-day">{d.getDate()}</div>
              {pills.map((t) => {
                const sitzung = sitzungByTermin.get(t.id);
                const color = terminColor(t, sitzung);
                const label = terminLabel(t, sitzung);
                return (
                  <div
                    key={t.id}
                    className="kal-pill"
                    data-testid="termin-pill"
                    data-color={color}
                    data-cancelled={t.absage ? true : undefined}
                    title={`${t.uhrzeit.slice(0, 5)} ${label}`}
                  >
                    <span className="kal-pill-time">{t.uhrzeit.slice(0, 5)}</span> {label}
                  </div>
                );
              })}
              {more > 0 && <div className="kal-more">+{more} mehr</div>}
            </div>
          );
        })}
      </div>
    </div>
  );
});
