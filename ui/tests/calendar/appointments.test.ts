// The calendar's days and labels in local time.
process.env.TZ = 'Europe/Amsterdam';

import { describe, expect, it } from 'vitest';
import { appointmentCount, byDay, dayKeyOf, monthGrid, moveCursor, periodLabel, rescheduleValue, toAppointment, weekDays, type AppointmentItem } from '../../src/calendar/appointments';

const item = (datetime: string, has_time: boolean, patient = 'Jan (1980-01-01)', filename = datetime): AppointmentItem => ({
  patient,
  specialty: 'OM',
  episode: 'E',
  filename,
  datetime,
  has_time,
});

describe('an appointment as the calendar shows it', () => {
  it.each([
    ['2024-05-01T09:30', true, '2024-05-01', 570, '09:30', '2024-05-01T09:30'],
    ['2024-05-01T9:5', true, '2024-05-01', 545, '09:05', '2024-05-01T9:5'],
    ['2024-05-01', false, '2024-05-01', 0, '', '2024-05-01T09:00'],
    // The night of the spring change: 02:30 does not exist and moves on.
    ['2024-03-31T02:30', true, '2024-03-31', 210, '03:30', '2024-03-31T02:30'],
  ])('%s (timed %s) sits on %s at minute %i, label "%s", proposed %s', (datetime, timed, day, minutes, label, proposed) => {
    const a = toAppointment(item(datetime, timed));
    expect([a.dayKey, a.minutes, a.timeLabel]).toEqual([day, minutes, label]);
    expect(rescheduleValue(a)).toBe(proposed);
  });

  it.each([
    ['Jan de Vries (1980-01-01)', 'Jan de Vries'],
    ['Anonymous 2024-05-01 10-00', 'Anonymous 2024-05-01 10-00'],
    ['A (x) (y)', 'A'],
  ])('names %s as %s', (folder, label) => expect(toAppointment(item('2024-05-01', false, folder)).patientLabel).toBe(label));

  it('orders a day untimed first, then by time, keeping the listing order of equals', () => {
    const days = byDay([item('2024-05-01T14:00', true, 'p', 'a'), item('2024-05-01', false, 'p', 'b'), item('2024-05-01T08:00', true, 'p', 'c'), item('2024-05-01T08:00', true, 'p', 'd'), item('2024-05-02', false, 'p', 'e'), item('2024-05-01', false, 'p', 'f')]);
    expect(days.get('2024-05-01')!.map((a) => a.filename)).toEqual(['b', 'f', 'c', 'd', 'a']);
    expect([...days.keys()]).toEqual(['2024-05-01', '2024-05-02']);
  });

  it.each([
    [1, '1 appointment'],
    [2, '2 appointments'],
  ])('counts %i as %s', (n, text) => expect(appointmentCount(n)).toBe(text));
});

describe('grids and periods', () => {
  it.each([
    ['a month starting on a Monday', new Date(2024, 3, 15), '2024-04-01', '2024-05-12'],
    ['a month starting on a Sunday', new Date(2024, 8, 10), '2024-08-26', '2024-10-06'],
    ['the month of the autumn change', new Date(2024, 9, 31), '2024-09-30', '2024-11-10'],
  ])('%s shows 42 days from the Monday on or before its first', (_w, cursor, first, last) => {
    const cells = monthGrid(cursor);
    expect(cells).toHaveLength(42);
    expect(dayKeyOf(cells[0])).toBe(first);
    expect(dayKeyOf(cells[41])).toBe(last);
    expect(new Set(cells.map(dayKeyOf)).size).toBe(42);
  });

  it.each([
    ['week', new Date(2026, 0, 1), '29 Dec – 4 Jan 2026'],
    ['week', new Date(2024, 4, 15), '13 May – 19 May 2024'],
    ['month', new Date(2024, 4, 15), 'May 2024'],
  ])('labels the %s of %s "%s"', (view, cursor, label) => expect(periodLabel(view as 'week' | 'month', cursor)).toBe(label));

  it('walks the week of a year boundary day by day, Monday first', () => {
    expect(weekDays(new Date(2025, 0, 4)).map(dayKeyOf)).toEqual(['2024-12-30', '2024-12-31', '2025-01-01', '2025-01-02', '2025-01-03', '2025-01-04', '2025-01-05']);
  });

  it.each([
    ['month', new Date(2024, 0, 31), 1, '2024-02-01'],
    ['month', new Date(2024, 0, 31), -1, '2023-12-01'],
    ['week', new Date(2024, 2, 28), 1, '2024-04-04'],
    ['week', new Date(2024, 9, 31), -1, '2024-10-24'],
  ])('moves the %s cursor from %s by %i to %s', (view, cursor, step, to) => {
    const next = moveCursor(view as 'week' | 'month', cursor, step as 1 | -1);
    expect(dayKeyOf(next)).toBe(to);
    expect(next.getHours()).toBe(0);
  });
});
