// The timeline's dates and order, the tabs' readers and the time log's totals,
// on a fixed clock in Amsterdam (daylight saving starts on 2025-03-30).
process.env.TZ = 'Europe/Amsterdam';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { dayLabel, groupByDay, nextUpcoming, parseLocalDate, relativeDays, splitUpcoming } from '../../src/tracking/dates';
import {
  medicationDisagreements, medicationListStatus, readSymptomData, symptomKey, symptomLabel, symptomSummary,
} from '../../src/tracking/readers';
import { durationText, entryLabel, recentEntries, timeTotals, weekBounds } from '../../src/tracking/timeLog';
import { localDate } from '../../src/shared/dates';
import type { Medication, TimeEntry, TrackingEntry } from '../../src/tracking/types';

let seq = 0;
const entry = (over: Partial<TrackingEntry>): TrackingEntry => ({
  id: `trk_${++seq}`, date: '2025-03-20', time: null, kind: 'note', title: 't', detail: '', reportPath: null,
  attachments: [], data: null, createdAt: seq, updatedAt: seq, ...over,
});

beforeAll(() => {
  vi.useFakeTimers();
  // 22:30 UTC on the 30th is already the 31st in Amsterdam.
  vi.setSystemTime(new Date('2025-03-30T22:30:00Z'));
});
afterAll(() => vi.useRealTimers());

describe('local dates', () => {
  it('runs in Amsterdam and prefills the local day, not the UTC one', () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe('Europe/Amsterdam');
    expect(localDate()).toBe('2025-03-31');
  });

  it.each([
    ['2025-02-28', [2025, 1, 28]],
    ['2024-02-29', [2024, 1, 29]],
    ['2025-02-29', null],
    ['2025-04-31', null],
    ['2025-13-01', null],
    ['2025-3-01', null],
    ['2025-03-01 ', null],
    ['', null],
  ] as const)('parseLocalDate(%j)', (text, want) => {
    const d = parseLocalDate(text);
    expect(d && [d.getFullYear(), d.getMonth(), d.getDate(), d.getHours()]).toEqual(want && [...want, 0]);
  });

  const today = '2025-03-29';
  it.each([
    ['2025-03-29', 'Today', null],
    ['2025-03-30', 'Tomorrow', 'in 1 day'], // across the switch to summer time
    ['2025-03-28', 'Yesterday', '1 day ago'],
    ['2025-03-16', 'Sunday 16 March', '13 days ago'],
    ['2025-03-09', 'Sunday 9 March', '3 weeks ago'],
    ['2025-04-12', 'Saturday 12 April', 'in 2 weeks'],
    ['2025-06-27', 'Friday 27 June', 'in 3 months'],
    ['2024-12-25', 'Wednesday 25 December 2024', '3 months ago'],
    ['2025-02-31', '2025-02-31', null],
    ['soon', 'soon', null],
  ])('%s reads %j, %j', (date, label, relative) => {
    expect(dayLabel(date, today).replace(',', '')).toBe(label);
    expect(relativeDays(date, today)).toBe(relative);
  });

  it('gives nothing against a today that does not parse', () => {
    expect(dayLabel('2025-03-01', 'x')).toBe('2025-03-01');
    expect(relativeDays('2025-03-01', 'x')).toBeNull();
  });
});

describe('timeline order', () => {
  const today = '2025-03-29';
  const later = entry({ date: '2025-04-02', time: '09:30', title: 'timed' });
  const untimed = entry({ date: '2025-04-02', title: 'untimed' });
  const soonest = entry({ date: '2025-03-30', time: '14:00', title: 'soonest' });
  const todays = entry({ date: today, title: 'today' });
  const b = entry({ date: '2025-03-01', title: 'b', createdAt: 50 });
  const a = entry({ date: '2025-03-01', title: 'a', createdAt: 40 });
  const am = entry({ date: '2025-03-01', time: '08:00', title: 'am' });
  const all = [later, untimed, b, soonest, todays, a, am];

  it('groups by day, latest first, timed before untimed, then by creation', () => {
    const groups = groupByDay(all);
    expect(groups.map((g) => g.date)).toEqual(['2025-04-02', '2025-03-30', today, '2025-03-01']);
    expect(groups[0].entries.map((e) => e.title)).toEqual(['timed', 'untimed']);
    expect(groups[3].entries.map((e) => e.title)).toEqual(['am', 'a', 'b']);
  });

  it('splits upcoming days, earliest first, from today and before', () => {
    const { upcoming, past } = splitUpcoming(groupByDay(all), today);
    expect(upcoming.map((g) => g.date)).toEqual(['2025-03-30', '2025-04-02']);
    expect(past.map((g) => g.date)).toEqual([today, '2025-03-01']);
  });

  it('names the untimed entry of a day as next, and nothing when all is past', () => {
    expect(nextUpcoming([later, untimed], today)?.title).toBe('untimed');
    expect(nextUpcoming(all, today)?.title).toBe('soonest');
    expect(nextUpcoming([todays, a], today)).toBeNull();
  });
});

describe('symptoms', () => {
  it.each([
    ['Night sweats!', 'night_sweats'],
    ['  Hot  flushes ', 'hot_flushes'],
    ['Rücken-Schmerz', 'r_cken_schmerz'],
    ['!!!', ''],
    ['__x__', 'x'],
  ])('symptomKey(%j) is %j', (typed, key) => expect(symptomKey(typed)).toBe(key));

  it('labels standard and own keys', () => {
    expect(symptomLabel('neuropathy')).toBe('Numbness or tingling');
    expect(symptomLabel('night_sweats')).toBe('Night sweats');
  });

  it('reads scores leniently: rounded, limited, text left out', () => {
    const e = entry({ kind: 'symptoms', data: { scores: { pain: 2.6, cough: 7, nausea: -1, fatigue: '3', x: null }, note: 5 } });
    expect(readSymptomData(e)).toEqual({ scores: { pain: 3, cough: 4, nausea: 0 }, note: '' });
    expect(readSymptomData(entry({ data: { scores: [1, 2] } })).scores).toEqual({});
  });

  it.each([
    [{ pain: 0, cough: 0 }, 'Nothing troubling reported'],
    [{}, 'Nothing troubling reported'],
    [{ cough: 1, pain: 3 }, 'Pain 3, Cough 1'],
    [{ cough: 2, pain: 4, nausea: 2, fatigue: 1, night_sweats: 3 }, 'Pain 4, Night sweats 3, Cough 2, +2 more'],
  ])('symptomSummary of %j', (scores, text) => {
    expect(symptomSummary(entry({ kind: 'symptoms', data: { scores, note: '' } }))).toBe(text);
  });
});

describe('medications', () => {
  const today = '2025-03-29';
  it.each([
    [null, 'This list has never been confirmed.', true],
    ['sometime', 'Last confirmed sometime.', false],
    ['2025-03-30', 'Confirmed today.', false],
    [today, 'Confirmed today.', false],
    ['2025-03-28', 'Confirmed yesterday.', false],
    ['2025-03-02', 'Confirmed 27 days ago.', false],
    ['2025-03-01', 'Confirmed 4 weeks ago — worth checking before the next appointment.', true],
  ] as const)('medicationListStatus(%j)', (confirmed, text, stale) => {
    expect(medicationListStatus(confirmed, today)).toEqual({ text, stale });
  });

  const med = (name: string): Medication => ({ id: `med_${name}`, name, dose: '', purpose: '', note: '' });
  const change = (date: string, action: string, drug: string, createdAt = 1) =>
    entry({ kind: 'medication', date, createdAt, data: { action, drug, dose: '' } });

  it('compares the latest change per medicine with the stored list', () => {
    const entries = [
      change('2025-03-01', 'started', 'Metformin'),
      change('2025-03-10', 'stopped', '  METFORMIN '),
      change('2025-03-05', 'started', 'Ibuprofen'),
      change('2025-03-05', 'changed', 'Ramipril', 1),
      change('2025-03-05', 'stopped', 'Ramipril', 2),
      change('2025-03-06', 'started', ''),
      change('2025-03-07', 'bogus', 'Omeprazole'),
    ];
    expect(medicationDisagreements([med('metformin'), med('Ramipril'), med('Omeprazole')], entries)).toEqual([
      { drug: '  METFORMIN ', message: 'recorded as stopped, but still on the current list' },
      { drug: 'Ramipril', message: 'recorded as stopped, but still on the current list' },
      { drug: 'Ibuprofen', message: 'recorded as started, but not on the current list' },
    ]);
    expect(medicationDisagreements([med('Ibuprofen')], [change('2025-03-05', 'started', 'ibuprofen')])).toEqual([]);
  });
});

describe('time log', () => {
  const t = (date: string, minutes: number, over: Partial<TimeEntry> = {}): TimeEntry => ({
    id: `time_${++seq}`, date, minutes, scope: 'private', companyName: null, personName: null, note: '', createdAt: seq, ...over,
  });

  it.each([
    [5, '5 min'], [59, '59 min'], [60, '1 h'], [90, '1 h 30 min'], [120, '2 h'], [1440, '24 h'],
  ])('durationText(%i) is %j', (m, text) => expect(durationText(m)).toBe(text));

  it('labels entries by scope and name', () => {
    expect(entryLabel({ scope: 'company', companyName: 'Acme', personName: null })).toBe('Acme');
    expect(entryLabel({ scope: 'person', companyName: null, personName: 'José García (1975-04-12)' })).toBe('José García');
    expect(entryLabel({ scope: 'person', companyName: null, personName: null })).toBe('Just for me');
  });

  it('counts weeks Monday to Sunday, also on a Sunday and across a month', () => {
    expect(weekBounds('2025-03-30')).toEqual({ monday: '2025-03-24', sunday: '2025-03-30' });
    expect(weekBounds('2025-04-02')).toEqual({ monday: '2025-03-31', sunday: '2025-04-06' });
    expect(weekBounds('2025-03-24')).toEqual({ monday: '2025-03-24', sunday: '2025-03-30' });
  });

  it('sums today, this week and this month by scope and name', () => {
    const jose = 'José García (1975-04-12)';
    const entries = [
      t('2025-03-26', 30),
      t('2025-03-30', 15, { scope: 'person', personName: jose }), // Sunday: this week
      t('2025-03-23', 60), // the Sunday before: not this week
      t('2025-03-02', 45, { scope: 'person', personName: jose }),
      t('2025-03-10', 20, { scope: 'company', companyName: 'Acme' }),
      t('2025-03-11', 40, { scope: 'company', companyName: 'Zeta' }),
      t('2025-02-28', 120, { scope: 'company', companyName: 'Acme' }),
    ];
    const totals = timeTotals(entries, '2025-03-26');
    expect(totals.today).toBe(30);
    expect(totals.week).toBe(45);
    expect(totals.month.map((g) => [g.label, g.minutes])).toEqual([
      ['Just for me', 90], ['José García', 60], ['Zeta', 40], ['Acme', 20],
    ]);
    expect(timeTotals([], '2025-03-26')).toEqual({ today: 0, week: 0, month: [] });
  });

  it('lists the latest first and at most fifty', () => {
    const a = t('2025-03-01', 1, { createdAt: 10 });
    const b = t('2025-03-01', 2, { createdAt: 20 });
    const c = t('2025-03-02', 3, { createdAt: 1 });
    expect(recentEntries([a, b, c]).map((e) => e.minutes)).toEqual([3, 2, 1]);
    expect(recentEntries(Array.from({ length: 60 }, (_, i) => t('2025-03-01', i + 1)))).toHaveLength(50);
  });
});
