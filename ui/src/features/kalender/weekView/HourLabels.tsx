import { HOURS, outsideHours } from '../calendar';

/** The hours down the left side, those outside the working hours shaded. */
export function HourLabels({ workStart, workEnd }: { workStart: string; workEnd: string }) {
  return (
    <div className="kal-times">
      {HOURS.map((label, hour) => (
        <div key={label} className="kal-time" data-outside={outsideHours(hour, workStart, workEnd) || undefined}>
          {label}
        </div>
      ))}
    </div>
  );
}
