import { Text } from '@mantine/core';

import { dayjs } from '../../../lib/dayjs';
import { isoDate } from '../../../lib/format';

/** The row of weekday names and dates above the columns, today marked. */
export function WeekHead({ dayList, today }: { dayList: Date[]; today: string }) {
  return (
    <div className="kal-head">
      <div className="kal-gutter" />
      {dayList.map((d, i) => {
        const isToday = isoDate(d) === today;
        return (
          // Columns keep their place from week to week, so a new week only changes what differs.
          <div key={i} className="kal-head-cell" data-today={isToday || undefined}>
            <Text size="xs" c="dimmed">
              {dayjs(d).format('ddd')}
            </Text>
            <div className="kal-head-day">{d.getDate()}</div>
          </div>
        );
      })}
    </div>
  );
}
