import { beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const { dialogPersonFolder, dialogSource, insertReferralIntoReport, orderOrganisations, referralBullet, todoTemplate } = await import('../../src/todos/rules');
const { followAppend, insertQuickTodoIntoText, loadTodoFile, saveTodoFileChecked, TODO_CHANGED } = await import('../../src/todos/todoFile');
const { flaggedMessage, itemAgeDays, parseReviewAnswer, visibleItems } = await import('../../src/todos/maintenance');

beforeEach(() => {
  calls.length = 0;
  script.answers = {};
});

describe('where the dialogs write', () => {
  const report = { patient: 'Jan (1980-01-01)', specialty: '', episode: 'Episode_2026-01-01', filename: 'r.md' };
  const form = { patient_name: 'Piet', date_of_birth: '1970-05-06', date: '2026-03-04', first_sick_day_date: '' };
  it.each([
    ['an open report', report, form, 'Jan (1980-01-01)', 'Occupational Medicine / Episode_2026-01-01 / r.md'],
    ['the to-do file', { ...report, episode: '', filename: 'todo.md' }, null, 'Jan (1980-01-01)', 'Occupational Medicine /  / todo.md'],
    ['the form', null, form, 'Piet (1970-05-06)', 'Occupational Medicine / Episode_2026-03-04 / 20260304 Consultation.md'],
    ['a preventive form', null, { ...form, is_preventative: true }, 'Piet (1970-05-06)', 'Occupational Medicine / Preventief_2026-03-04 / 20260304 Consultation.md'],
    ['a form with a first sick day', null, { ...form, first_sick_day_date: '2026-02-01' }, 'Piet (1970-05-06)', 'Occupational Medicine / Episode_2026-02-01 / 20260304 Consultation.md'],
    ['a form without a date of birth', null, { ...form, date_of_birth: ' ' }, null, null],
  ])('%s', (_, r, f, folder, source) => {
    expect(dialogPersonFolder(r, f)).toBe(folder);
    expect(dialogSource(r, f)).toBe(source);
  });
});

describe('referral text', () => {
  it.each([
    [['Burnout', '', ''], '- [ ] Burnout'],
    [[' Burnout ', ' Psy BV ', ''], '- [ ] Burnout → **Psy BV**'],
    [['Burnout', 'Psy BV', 'Dr. A'], '- [ ] Burnout → **Psy BV** (Dr. A)'],
  ])('%j gives %s', (args, bullet) => expect(referralBullet(args[0], args[1], args[2])).toBe(bullet));

  it.each([
    ['', '## Referrals\n- [ ] X\n'],
    ['Report\n\n', 'Report\n\n## Referrals\n- [ ] X\n'],
    ['Report\n', 'Report\n\n## Referrals\n- [ ] X\n'],
    ['Report', 'Report\n\n## Referrals\n- [ ] X\n'],
    ['A\n## Referrals\n\n- [ ] Old\n## Next', 'A\n## Referrals\n\n- [ ] X\n- [ ] Old\n## Next'],
    ['A\n##  Referrals  \n- [ ] Old', 'A\n##  Referrals  \n- [ ] X\n- [ ] Old'],
    ['A\n### Referrals\n', 'A\n### Referrals\n\n## Referrals\n- [ ] X\n'],
  ])('puts the bullet into %j', (report, expected) => expect(insertReferralIntoReport(report, '- [ ] X')).toBe(expected));

  it('orders referral organisations first, each group by name', () => {
    const list = [{ name: 'b' }, { name: 'Z', organization_type: 'referral' }, { name: 'a', organization_type: 'client' }, { name: 'C', organization_type: 'referral' }];
    expect(orderOrganisations(list).map((o) => o.name)).toEqual(['C', 'Z', 'a', 'b']);
  });
});

describe('todo.md in the editor', () => {
  let file: string | null;
  beforeEach(() => {
    file = null;
    script.answers.read_todo_file = () => file;
    script.answers.save_todo_file = (a) => {
      file = a.content as string;
      return null;
    };
  });

  it('opens the template for a person without a file and creates nothing', async () => {
    expect(await loadTodoFile('Jan de Vries (1980-01-01)', '/v')).toBe(todoTemplate('Jan de Vries (1980-01-01)'));
    expect(todoTemplate('Jan de Vries (1980-01-01)')).toBe('# Todos - Jan de Vries\n\n- [ ] \n');
    expect(sent('save_todo_file')).toEqual([]);
  });

  it('saves while the file is as it was opened, and refuses once an item was appended elsewhere', async () => {
    file = '# Todos - A\n';
    await loadTodoFile('A', '/v');
    await saveTodoFileChecked('A', '# Todos - A\n- [ ] mine\n', '/v');
    expect(file).toBe('# Todos - A\n- [ ] mine\n');
    file += '- [ ] appended by a save\n';
    await expect(saveTodoFileChecked('A', '# Todos - A\n- [ ] mine, edited\n', '/v')).rejects.toThrow(TODO_CHANGED);
    expect(file).toBe('# Todos - A\n- [ ] mine\n- [ ] appended by a save\n');
  });

  it('refuses a save over a file created after the template was opened', async () => {
    await loadTodoFile('B', '/v');
    file = '# Todos - B\n\n## Quick notes\n- [ ] new\n';
    await expect(saveTodoFileChecked('B', '# Todos - B\n\n- [ ] typed\n', '/v')).rejects.toThrow(TODO_CHANGED);
  });

  it('reloads an unedited screen after an append and merges into an edited one', async () => {
    file = '# Todos - C\n';
    const shown = await loadTodoFile('C', '/v');
    file = '# Todos - C\n\n## Quick notes\n- [ ] call GP\n';
    expect(await followAppend('C', '/v', shown, () => 'merged')).toBe(file);
    await saveTodoFileChecked('C', `${file}- [ ] more\n`, '/v');
    const edited = `${file}- [ ] typed\n`;
    file = `${file}- [ ] second\n`;
    expect(await followAppend('C', '/v', edited, (s) => insertQuickTodoIntoText(s, '- [ ] second'))).toBe(
      '# Todos - C\n\n## Quick notes\n- [ ] call GP\n- [ ] more\n- [ ] typed\n- [ ] second\n',
    );
    // The merged text now stands on the file it was merged with.
    await saveTodoFileChecked('C', 'merged text', '/v');
    expect(file).toBe('merged text');
  });

  it.each([
    ['# T\n\n## Quick notes\n- [ ] a\n\n### 2026-01-01 - r\n- [ ] b\n', '# T\n\n## Quick notes\n- [ ] a\n- [ ] new\n\n### 2026-01-01 - r\n- [ ] b\n'],
    ['# T\n', '# T\n\n## Quick notes\n- [ ] new\n'],
  ])('inserts a quick to-do into %j', (text, expected) => expect(insertQuickTodoIntoText(text, '- [ ] new')).toBe(expected));
});

describe('maintenance filters', () => {
  const today = new Date(2026, 2, 10, 15, 0);
  const item = (text: string, date: string | null, isReferral = false, patientName = 'Jan') => ({
    patientFolder: `${patientName} (1)`, patientName, line: `- [ ] ${text}`, text, date, isReferral,
  });
  const items = [item('Lab results', '2026-03-01'), item('Refer psy', null, true), item('Follow up', '2026-03-09', false, 'Piet'), item('Old lab', 'not a date')];

  it.each([
    [{ type: 'all', person: '', minAgeDays: 0, text: '' }, [0, 1, 2, 3]],
    [{ type: 'todo', person: '', minAgeDays: 0, text: '' }, [0, 2, 3]],
    [{ type: 'referral', person: '', minAgeDays: 0, text: '' }, [1]],
    [{ type: 'all', person: 'Piet', minAgeDays: 0, text: '' }, [2]],
    [{ type: 'all', person: '', minAgeDays: 3, text: '' }, [0]],
    [{ type: 'all', person: '', minAgeDays: 1, text: '' }, [0, 2]],
    [{ type: 'all', person: '', minAgeDays: 0, text: ' LAB ' }, [0, 3]],
  ] as const)('%j shows %j', (f, shown) => expect(visibleItems(items, f, today)).toEqual(shown));

  it('counts whole days between local midnights', () => {
    expect(itemAgeDays('2026-03-10', today)).toBe(0);
    expect(itemAgeDays('2026-03-07', today)).toBe(3);
    expect(itemAgeDays(null, today)).toBeNull();
  });

  it.each([
    ['<think>[ignore]</think> Here: [{"index": 1, "reason": "urgent"}]', [{ index: 1, reason: 'urgent' }]],
    ['[]', []],
    ['[{"index": 2}]', [{ index: 2, reason: '' }]],
  ])('reads the answer %j', (answer, flags) => expect(parseReviewAnswer(answer)).toEqual(flags));

  it('refuses an answer without a list', () => {
    expect(() => parseReviewAnswer('] nothing [')).toThrow('AI did not return a JSON list.');
    expect(flaggedMessage(1)).toBe('AI flagged 1 item to keep open (de-selected below). Review before applying.');
  });
});
