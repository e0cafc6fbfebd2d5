// The overview's figures in the local time of a zone with clock changes.
process.env.TZ = 'Europe/Amsterdam';

import { describe, expect, it } from 'vitest';
import {
  ageFrom,
  barFill,
  barTone,
  buildOverviewData,
  buildPersonOverviewHtml,
  daysSickFrom,
  employerOf,
  escapeHtml,
  extractOpenQuestions,
  latestConsultationReport,
  overviewExportFileName,
  pickOverviewEpisode,
  poortwachterWeek,
  sortReportsNewestFirst,
  type PersonOverviewData,
} from '../../src/persons/overview';

const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min);

describe('sick days and the Poortwachter week', () => {
  it.each([
    // [first sick day, now, days, week]
    ['2024-05-01', at(2024, 5, 1, 0, 0), 0, 1],
    ['2024-05-01', at(2024, 5, 7, 23, 59), 6, 1],
    ['2024-05-01', at(2024, 5, 8, 0, 1), 7, 2],
    // Over the spring change (31 March 2024 has 23 hours), early in the day.
    ['2024-03-30', at(2024, 4, 1, 0, 30), 2, 1],
    ['2024-03-25', at(2024, 4, 1, 0, 5), 7, 2],
    // Over the autumn change (27 October 2024 has 25 hours), late in the day.
    ['2024-10-26', at(2024, 10, 28, 23, 30), 2, 1],
    ['2024-10-21', at(2024, 10, 27, 23, 50), 6, 1],
    // A year and more, across both changes.
    ['2023-05-01', at(2024, 5, 1, 0, 0), 366, 53],
  ])('from %s at %s: day %i, week %i', (first, now, days, week) => {
    expect(daysSickFrom(first, false, now)).toBe(days);
    expect(poortwachterWeek(daysSickFrom(first, false, now))).toBe(week);
  });

  it.each<[string, string, boolean, boolean]>([
    ['a future day', '2024-05-02', false, true],
    ['a preventative episode', '2024-04-01', true, true],
    ['tracking switched off', '2024-04-01', false, false],
    ['no date', '', false, true],
    ['a date with a time', '2024-04-01T10:00', false, true],
    ['a day that does not exist', '2024-02-30', false, true],
  ])('gives nothing for %s', (_what, first, preventative, tracking) => {
    expect(daysSickFrom(first, preventative, at(2024, 5, 1), tracking)).toBeNull();
    expect(poortwachterWeek(null)).toBeNull();
  });

  it.each([
    [10, 'green', 9.6],
    [42, 'amber', 40.4],
    [87, 'amber', 83.7],
    [88, 'red', 84.6],
    [120, 'red', 100],
  ])('week %i colours the bar %s and fills %f%%', (week, tone, fill) => {
    expect(barTone(week)).toBe(tone);
    expect(barFill(week)).toBeCloseTo(fill, 1);
  });
});

describe('age', () => {
  it.each([
    ['1980-05-01', at(2024, 5, 1), 44],
    ['1980-05-02', at(2024, 5, 1), 43],
    ['1980-12-31', at(2024, 5, 1), 43],
    ['2000-02-29', at(2024, 2, 28), 23],
    ['1890-01-01', at(2024, 5, 1), null],
    ['2025-01-01', at(2024, 5, 1), null],
    ['1980-13-01', at(2024, 5, 1), null],
    ['01-05-1980', at(2024, 5, 1), null],
  ])('born %s is %s', (dob, now, age) => expect(ageFrom(dob, now)).toBe(age));
});

describe('open questions', () => {
  it('takes the list items under the first questions heading', () => {
    const report = [
      '# Consult',
      '## Vragen volgende keer',
      '- [x] Ask about sleep',
      '- [ ] [placeholder]',
      '* Check blood results',
      'a loose line',
      '+   ',
      '### Plan',
      '- not a question',
      '## vragen volgende keer (again)',
      '- second list',
    ].join('\r\n');
    expect(extractOpenQuestions(report)).toEqual([
      { text: 'Ask about sleep', checked: true },
      { text: 'Check blood results', checked: false },
    ]);
  });

  it.each([
    ['a level-4 heading', '#### Vragen volgende keer\n- Ask'],
    ['no heading', '- Ask'],
    ['a level-1 heading', '# Vragen volgende keer\n- Ask'],
  ])('finds none under %s', (_w, text) => expect(extractOpenQuestions(text)).toEqual([]));

  it('reads a level-3 heading with text after it, any case, an [X] box', () => {
    expect(extractOpenQuestions('### VRAGEN VOLGENDE KEER — open\n  - [X] Done one\n- Two\n')).toEqual([
      { text: 'Done one', checked: true },
      { text: 'Two', checked: false },
    ]);
  });
});

describe('employer and episode choice', () => {
  it.each([
    ['the active link', undefined, [{ name: 'A', active: false, department: 'X' }, { name: 'B', active: true, department: 'Logistics' }], 'B', 'Logistics'],
    ['the first link when none is active', '', [{ name: 'A', active: false }, { name: 'B', active: false }], 'A', ''],
    ['the episode company, with the link department', 'Acme', [{ name: 'B', active: true, department: 'Logistics' }], 'Acme', 'Logistics'],
    ['nothing', undefined, undefined, '', ''],
    ['a name that is no text', undefined, [{ name: 5, active: true }], '', ''],
  ])('takes %s', (_w, company, links, employer, department) => {
    expect(employerOf(company, links)).toEqual({ employer, department });
  });

  const entry = (specialties: Record<string, string[]>) => ({
    specialties: Object.fromEntries(Object.entries(specialties).map(([s, eps]) => [s, { type: 'episodes', episodes: Object.fromEntries(eps.map((e) => [e, []])) }])),
  });
  it.each([
    ['an open secondary episode over a closed primary one', { OM: ['Episode_2024-01-01_2024-03-01'], GP: ['Episode_2023-05-01'] }, 'GP', 'Episode_2023-05-01'],
    ['the open primary episode first', { OM: ['Episode_2022-01-01'], GP: ['Episode_2024-05-01'] }, 'OM', 'Episode_2022-01-01'],
    ['the newest within a rank', { OM: ['Episode_2022-01-01', 'Episode_2024-02-01', 'Notes'] }, 'OM', 'Episode_2024-02-01'],
    ['the closed primary before the closed secondary', { GP: ['Episode_2024-01-01_2024-02-01'], OM: ['Preventief_2020-01-01_2020-02-01'] }, 'OM', 'Preventief_2020-01-01_2020-02-01'],
  ])('picks %s', (_w, specialties, specialty, episode) => {
    expect(pickOverviewEpisode(entry(specialties), 'OM')).toEqual({ specialty, episode });
  });

  it('opens on nothing without episodes of an episode specialty', () => {
    expect(pickOverviewEpisode({ specialties: { Files: { type: 'files', episodes: { Episode_2024: [] } } } }, 'OM')).toBeNull();
    expect(pickOverviewEpisode(undefined, 'OM')).toBeNull();
  });
});

// A report's list item as `get_episode_reports_metadata` sends it after
// `update_report_work_capacity`: the schedule's days under `schedule` and `day`,
// the extraction stamped as local date and time text, absent options left out.
const extracted = {
  filename: '202405011000 Consult.md',
  report_type: 'consultation',
  hours_limitation: { applies: true, hours_per_day: 4, reason: 'Rugklachten' },
  work_resumption: {
    schedule: [
      { day: 'ma', hours: 4 },
      { day: 'wo', hours: 6, note: 'ochtend' },
      { day: 'vr', hours: 2 },
    ],
    full_day_hours: 8,
    reason: 'Opbouw',
  },
  limitations: [{ description: 'No lifting' }],
  work_capacity_parsed_at: '2024-05-01T10:30',
};

describe('the overview data', () => {
  it('takes questions and work capacity from the latest consultation report, not a newer letter', () => {
    const sorted = sortReportsNewestFirst([extracted, { filename: '202406011000 Letter.md', report_type: 'letter' }]);
    const latest = latestConsultationReport(sorted);
    expect(latest?.filename).toBe('202405011000 Consult.md');
    const d = buildOverviewData({
      folder: 'Jan de Vries (1980-05-02)',
      specialty: 'OM',
      episode: 'Episode_2024-04-01_2024-06-01',
      record: { name: '', date_of_birth: '1980-05-02', job_title: 7 },
      episodeMeta: { first_sick_day_date: '2024-04-01', case_id: '', patient_info: 'Back pain' },
      sortedReports: sorted,
      latest,
      questions: [{ text: 'Ask', checked: false }],
      now: at(2024, 5, 1),
    });
    expect(d).toMatchObject({
      patientName: 'Jan de Vries',
      age: 43,
      jobTitle: '',
      daysSick: 30,
      poortwachterWeek: 5,
      episodeClosed: true,
      caseId: null,
      openQuestionsSourceDate: '2024-05-01',
      openQuestionsSourceFile: '202405011000 Consult.md',
      workCapacityParsed: true,
      recentReports: [
        { filename: '202406011000 Letter.md', reportType: 'letter' },
        { filename: '202405011000 Consult.md', reportType: 'consultation' },
      ],
    });
    expect(d.workCapacity).toEqual({
      hours_limitation: extracted.hours_limitation,
      work_resumption: extracted.work_resumption,
      limitations: [{ description: 'No lifting' }],
      parsed_at: '2024-05-01T10:30',
    });
  });

  it.each([
    { name: 'a report never extracted', item: { filename: '202405011000 Consult.md', report_type: 'consultation' }, parsed: false },
    { name: 'an extraction that found nothing', item: { filename: '202405011000 Consult.md', work_capacity_parsed_at: '2024-05-01T10:30' }, parsed: true },
    { name: 'an empty stamp', item: { filename: '202405011000 Consult.md', work_capacity_parsed_at: '' }, parsed: false },
  ])('tells $name by its stamp', ({ item, parsed }) => {
    const sorted = sortReportsNewestFirst([item]);
    const d = buildOverviewData({
      folder: 'Jan (1980-05-02)', specialty: 'OM', episode: 'Episode_2024-04-01', record: {}, episodeMeta: {},
      sortedReports: sorted, latest: latestConsultationReport(sorted), questions: [], now: at(2024, 5, 1),
    });
    expect(d.workCapacityParsed).toBe(parsed);
    expect(d.workCapacity).toBeNull();
  });

  it('falls back to the newest report of any type, and to none', () => {
    expect(latestConsultationReport([{ filename: 'b', report_type: 'letter' }, { filename: 'a', report_type: 'letter' }])?.filename).toBe('b');
    expect(latestConsultationReport([])).toBeNull();
  });
});

describe('the HTML document', () => {
  const data: PersonOverviewData = {
    patientName: `<img src=x onerror="alert('x')">&Co`,
    age: 44,
    dateOfBirth: '1980-01-01',
    employer: 'A "quoted" <b>firm</b>',
    department: "O'Brien & sons",
    jobTitle: '',
    specialty: 'OM',
    episode: 'E',
    firstSickDayDate: '2024-04-01',
    isPreventative: false,
    daysSick: 30,
    poortwachterWeek: 5,
    episodeClosed: false,
    patientInfo: 'line one\n<script>alert(1)</script>',
    caseId: 'case_<1>',
    references: [{ specialty: 'GP', episode: '"E2"', note: 'secret note' }],
    openQuestions: [{ text: '<i>sleep</i>', checked: true }],
    openQuestionsSourceDate: '2024-05-01',
    openQuestionsSourceFile: 'f.md',
    recentReports: [{ filename: '202405011000 <Consult>.md', reportType: '' }],
    workCapacity: { hours_limitation: { applies: true, hours_per_day: 4, hours_per_week: 20.5, reason: '<r>' }, work_resumption: null, limitations: [], parsed_at: '2024-05-01T10:30' },
    workCapacityParsed: true,
    workCapacitySourceFile: 'f.md',
  };

  it.each([
    ['&', '&amp;'],
    ['<', '&lt;'],
    ['>', '&gt;'],
    ['"', '&quot;'],
    ["'", '&#39;'],
    [`a<b>"c"&'d'`, 'a&lt;b&gt;&quot;c&quot;&amp;&#39;d&#39;'],
  ])('escapes %s', (raw, escaped) => expect(escapeHtml(raw)).toBe(escaped));

  it('carries every inserted text escaped and no markup of its own from the data', () => {
    const html = buildPersonOverviewHtml(data, at(2024, 5, 1, 9, 5));
    for (const raw of ['<img', '<script>', '<b>firm', '<i>sleep', '<Consult>', 'case_<1>', '<r>', "O'Brien"]) expect(html).not.toContain(raw);
    expect(html).toContain('<title>Person overview — &lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;Co</title>');
    expect(html).toContain('<p class="sub">A &quot;quoted&quot; &lt;b&gt;firm&lt;/b&gt; · O&#39;Brien &amp; sons</p>');
    expect(html).toContain('<p class="status">Sick since 2024-04-01 · day 30 · Poortwachter week 5</p>');
    expect(html).toContain('⚠ Medische urenbeperking — max 4 u/dag · max 20.5 u/week');
    expect(html).toContain('<h2>Open questions — from 2024-05-01</h2>');
    expect(html).toContain('<li>☑ &lt;i&gt;sleep&lt;/i&gt;</li>');
    expect(html).toContain('<li>202405011000 &lt;Consult&gt;</li>');
    expect(html).toContain('<p>Reference: GP / &quot;E2&quot;</p>');
    expect(html).not.toContain('secret note');
    expect(html).toContain('Snapshot generated 2024-05-01 09:05 — Person overview, not a clinical document.');
    // The document parses to the same texts it was given.
    const doc = new DOMParser().parseFromString(html, 'text/html');
    expect(doc.querySelector('h1')?.textContent).toBe(`${data.patientName}, 44`);
    expect(doc.querySelectorAll('script, img')).toHaveLength(0);
  });

  it('draws the resumption schedule by its days, a day with a note starred', () => {
    const html = buildPersonOverviewHtml({ ...data, workCapacity: { ...data.workCapacity!, work_resumption: extracted.work_resumption } }, at(2024, 5, 1));
    const doc = new DOMParser().parseFromString(html, 'text/html');
    const days = [...doc.querySelectorAll('div[style*="text-align:center"]')].map((d) => [d.firstElementChild?.textContent, d.lastElementChild?.textContent]);
    expect(days).toEqual([
      ['4', 'ma'],
      ['6', 'wo*'],
      ['2', 'vr'],
    ]);
    expect(html).toContain('height:50%');
    expect(html).toContain('<p class="muted"><em>Opbouw</em></p>');
  });

  it('reads "Preventative session" for a preventative episode and leaves empty sections out', () => {
    const html = buildPersonOverviewHtml(
      { ...data, isPreventative: true, patientInfo: '', caseId: null, references: [], openQuestions: [], recentReports: [], workCapacity: null, age: null, employer: '', department: '' },
      at(2024, 5, 1),
    );
    expect(html).toContain('<p class="status">Preventative session</p>');
    expect(html).toContain('No open questions recorded in the previous session.');
    expect(html).toContain('No reports yet.');
    for (const gone of ['Summary', 'Linked context', 'Work capacity', 'class="sub"']) expect(html).not.toContain(gone);
  });

  it.each([
    ['Jan de Vries/Test', new Date(Date.UTC(2024, 4, 1, 12)), 'patient-overview-jan-de-vries_test-2024-05-01.html'],
    ['  A<b>:"c"|?*\\  Z ', new Date(Date.UTC(2024, 4, 1, 12)), 'patient-overview-a_b___c_____-z-2024-05-01.html'],
    // Just after midnight in Amsterdam it is still the day before in UTC.
    ['Eva', at(2024, 5, 2, 0, 30), 'patient-overview-eva-2024-05-01.html'],
  ])('names the export of %s', (name, now, file) => expect(overviewExportFileName(name, now)).toBe(file));
});
