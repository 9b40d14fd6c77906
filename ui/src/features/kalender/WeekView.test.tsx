// The week grid's pointer and keyboard paths: blocks and hour cells share one set of handlers,
// and only the hovered cell carries the plus button.
import { MantineProvider } from '@mantine/core';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { Sitzung, Termin } from '../../api/types';
import { WeekView } from './WeekView';

afterEach(cleanup);

const MONDAY = new Date(2024, 2, 4);
const treatment: Termin = { id: 1, datum: '2024-03-04', uhrzeit: '09:15', dauer: 50, notiz: null, absage: null };
const blocker: Termin = { id: 2, datum: '2024-03-06', uhrzeit: '13:00', dauer: 10, notiz: 'Mittagspause', absage: null };
const sitzung: Sitzung = {
  id: 9,
  terminId: 1,
  therapieId: 3,
  patientId: 4,
  patientName: 'Anna Berg',
  datum: '2024-03-04',
  uhrzeit: '09:15',
  goaCode: '870',
  dokumentation: null,
  istAbgerechnet: false,
};

function week() {
  const actions = { onTerminClick: vi.fn(), onSlotClick: vi.fn(), onDrop: vi.fn() };
  const { container } = render(
    <MantineProvider>
      <WeekView firstDay={MONDAY} termine={[treatment, blocker]} sitzungen={[sitzung]} {...actions} />
    </MantineProvider>,
  );
  const block = (id: number) => container.querySelector<HTMLElement>(`[data-termin="${id}"]`)!;
  const cell = (datum: string, hour: number) =>
    container.querySelector<HTMLElement>(`.kal-day[data-day="${datum}"] .kal-cell[data-hour="${hour}"]`)!;
  return { ...actions, container, block, cell };
}

describe('the week grid', () => {
  it('draws each block as one element with its colour and two lines, the short one with one', () => {
    const { block } = week();
    expect([block(1).dataset.color, block(1).textContent, block(1).style.top, block(1).style.height]).toEqual([
      'teal',
      '09:15\nAnna Berg',
      '555px',
      '50px',
    ]);
    expect([block(2).dataset.color, block(2).dataset.blocker, block(2).textContent, block(2).style.height]).toEqual([
      'gray',
      'true',
      'Mittagspause',
      '20px',
    ]);
  });

  it('opens a block by click, Enter and space, and a cell by click', () => {
    const { block, cell, onTerminClick, onSlotClick } = week();
    fireEvent.click(block(1));
    fireEvent.keyDown(block(2), { key: 'Enter' });
    fireEvent.keyDown(block(2), { key: ' ' });
    fireEvent.keyDown(block(2), { key: 'a' });
    expect(onTerminClick.mock.calls.map(([t]) => (t as Termin).id)).toEqual([1, 2, 2]);
    fireEvent.click(cell('2024-03-06', 14));
    expect(onSlotClick.mock.calls).toEqual([['2024-03-06', '14:00']]);
  });

  it('shows the plus button in the hovered cell only; its click opens that slot once', () => {
    const { container, cell, onSlotClick } = week();
    expect(container.querySelectorAll('.kal-plus')).toHaveLength(0);
    fireEvent.mouseEnter(cell('2024-03-05', 8));
    fireEvent.mouseLeave(cell('2024-03-05', 8));
    fireEvent.mouseEnter(cell('2024-03-07', 11));
    expect(container.querySelectorAll('.kal-plus')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Termin am 2024-03-07 um 11:00 anlegen' }));
    expect(onSlotClick.mock.calls).toEqual([['2024-03-07', '11:00']]);
    fireEvent.mouseLeave(cell('2024-03-07', 11));
    expect(container.querySelectorAll('.kal-plus')).toHaveLength(0);
  });

  it('moves a dragged block to the hour it is dropped on, and shows the tooltip only while not dragging', () => {
    const { block, cell, onDrop } = week();
    fireEvent.mouseOver(block(1));
    expect(screen.getByRole('tooltip').textContent).toBe('09:15 - 50 MinAnna BergGOÄ 870');
    const data = new Map<string, string>();
    const dataTransfer = {
      setData: (type: string, value: string) => data.set(type, value),
      getData: (type: string) => data.get(type) ?? '',
      get types() {
        return [...data.keys()];
      },
      effectAllowed: 'all',
    };
    fireEvent.dragStart(block(1), { dataTransfer });
    expect(screen.queryByRole('tooltip')).toBeNull();
    expect(block(1).dataset.dragged).toBe('true');
    fireEvent.dragOver(cell('2024-03-08', 14), { dataTransfer });
    expect(cell('2024-03-08', 14).dataset.over).toBe('true');
    fireEvent.drop(cell('2024-03-08', 14), { dataTransfer });
    expect(onDrop.mock.calls).toEqual([[1, '2024-03-08', '14:00']]);
    expect(block(1).dataset.dragged).toBeUndefined();
  });
});
