// The website import: the model's prompt, the reading of its answer, the merge
// into the form, and the box in the organisation dialog over a scripted bridge.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, configure, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { CompanyDetailDialog } from '../../src/companies/CompanyDetailDialog';
import { newForm } from '../../src/companies/form';
import type { CompanyForm } from '../../src/companies/types';
import { importInfoLine, importSystemPrompt, mergeImport, NO_JSON, parseImportAnswer } from '../../src/companies/websiteImport';
import type { ActiveProfile } from '../../src/shared/modelProfile';
import { script } from '../scriptedBridge';

vi.mock('../../src/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/bridge')>()),
  invoke: (await import('../scriptedBridge')).script.invoke,
}));
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  script.reset();
  vi.restoreAllMocks();
});

describe('the import prompt', () => {
  it('is three lines naming the profession types', () => {
    const lines = importSystemPrompt(['Psycholoog', 'Fysiotherapeut']).split('\n');
    expect(lines).toHaveLength(3);
    expect(lines[0]).toBe(
      'You extract structured contact details for a Dutch healthcare practice (caregiver) from the plain text of its website. Respond with ONLY a JSON object, no prose, matching exactly this shape:',
    );
    expect(JSON.parse(lines[1].replace(/string\[\]/g, '[]').replace(/: (string|number)/g, ': 0'))).toHaveProperty('contact.aanmeldenUrl');
    expect(lines[2]).toContain('`careTypes` should use values from this list where possible: Psycholoog, Fysiotherapeut; otherwise');
    expect(lines[2]).toMatch(/^Rules: omit any field .* \(approach, specialisms, opening hours, insurance\)\.$/);
    expect(importSystemPrompt([]).split('\n')[2]).toContain('where possible: ; otherwise');
  });
});

describe('parseImportAnswer', () => {
  it.each([
    ['plain', '{"name":"A"}', { name: 'A' }],
    ['prose and a think block around it', '<think>{"name":"wrong"}</think>Hier is het: {"name":"A"} Groet.', { name: 'A' }],
    ['a thinking block in capitals', '<THINKING>maybe {x}</THINKING>\n{"name":"A"}', { name: 'A' }],
    ['nested braces', 'x {"contact":{"city":"Utrecht"}} y', { contact: { city: 'Utrecht' } }],
  ])('reads %s', (_, answer, value) => {
    expect(parseImportAnswer(answer)).toEqual(value);
  });

  it.each([
    ['no braces', 'Sorry, ik kan dit niet.'],
    ['only an opening brace', '{ "name": '],
    ['braces the wrong way round', '} niets {'],
    ['only a think block holding JSON', '<think>{"name":"A"}</think>'],
  ])('refuses %s with the no-JSON text', (_, answer) => {
    expect(() => parseImportAnswer(answer)).toThrow(NO_JSON);
  });

  it('passes on the parser message for braced text that is not JSON', () => {
    expect(() => parseImportAnswer('{name: A}')).toThrow(SyntaxError);
  });
});

const form = (over: Partial<CompanyForm> = {}): CompanyForm => ({ ...newForm(), organizationType: 'referral', ...over });
let n = 0;
const ids = () => `id-${++n}`;

describe('mergeImport', () => {
  it.each<[string, Partial<CompanyForm>, Record<string, unknown>, Partial<CompanyForm>, string]>([
    ['an empty name from the answer', {}, { name: 'Praktijk Zon' }, { name: 'Praktijk Zon' }, 'Ingevuld: naam.'],
    [
      'only the empty contact fields, and the summary after an empty line',
      { name: 'Zon', contact: { phone: '010', address: 'Laan 1' }, notes: 'Eigen notitie' },
      { name: 'Ander', contact: { phone: '999', email: 'a@b.nl', address: 'Weg 2', city: 'Utrecht' }, notesSummary: '  **Open** ma-vr  ' },
      { name: 'Zon', contact: { phone: '010', address: 'Laan 1', email: 'a@b.nl', city: 'Utrecht' }, notes: 'Eigen notitie\n\n**Open** ma-vr' },
      'Ingevuld: email, city, notities.',
    ],
    ['nothing from an empty object', { name: 'Zon' }, {}, { name: 'Zon' }, 'No new details found to fill in.'],
    [
      'no value that is empty, 0, false or null',
      {},
      { name: '', contact: { phone: 0, email: false, city: null, website: '' }, notesSummary: '   ' },
      { name: '', contact: {} },
      'No new details found to fill in.',
    ],
    ['a number given as text', {}, { contact: { phone: 201234567 } }, { contact: { phone: '201234567' } }, 'Ingevuld: phone.'],
    [
      'care types trimmed, blank and repeated ones dropped',
      {},
      { careTypes: [' Psycholoog ', '', 'Coach', 'Psycholoog', 7] },
      { careTypes: ['Psycholoog', 'Coach'] },
      'Ingevuld: zorgtypes.',
    ],
    ['no care types over the form\'s own', { careTypes: ['Coach'] }, { careTypes: ['Psycholoog'] }, { careTypes: ['Coach'] }, 'No new details found to fill in.'],
    ['a wait time of 0', {}, { averageWaitTimeDays: 0 }, { averageWaitTimeDays: 0 }, 'Ingevuld: wachttijd.'],
    ['a whole wait time', {}, { averageWaitTimeDays: 21 }, { averageWaitTimeDays: 21 }, 'Ingevuld: wachttijd.'],
    ['no fractional wait time', {}, { averageWaitTimeDays: 2.5 }, {}, 'No new details found to fill in.'],
    ['no negative wait time', {}, { averageWaitTimeDays: -3 }, {}, 'No new details found to fill in.'],
    ['no wait time given as text', {}, { averageWaitTimeDays: '14' }, {}, 'No new details found to fill in.'],
    ['no wait time over the form\'s own', { averageWaitTimeDays: 5 }, { averageWaitTimeDays: 9 }, { averageWaitTimeDays: 5 }, 'No new details found to fill in.'],
  ])('fills %s', (_, start, answer, expected, info) => {
    const merged = mergeImport(form(start), answer, ids);
    expect(merged.form).toMatchObject(expected);
    expect(merged.form.averageWaitTimeDays).toBe('averageWaitTimeDays' in expected ? expected.averageWaitTimeDays : start.averageWaitTimeDays);
    expect(importInfoLine(merged.labels)).toBe(info);
  });

  it('makes professionals of the entries with a name', () => {
    n = 0;
    const merged = mergeImport(
      form(),
      {
        professionals: [
          { name: 'Drs. A. Jansen', title: 'GZ-psycholoog', bigRegistration: 123, specializations: ['Angst', 5], directEmail: 'a@z.nl' },
          { title: 'zonder naam' },
          'los',
          { name: 'B. de Vries', directPhone: '06' },
        ],
      },
      ids,
    );
    expect(merged.form.professionals).toEqual([
      { id: 'id-1', name: 'Drs. A. Jansen', title: 'GZ-psycholoog', bigRegistration: '123', specializations: ['Angst', '5'], directEmail: 'a@z.nl', acceptingNewPatients: true },
      { id: 'id-2', name: 'B. de Vries', directPhone: '06', acceptingNewPatients: true },
    ]);
    expect(merged.labels).toEqual(['2 professional(s)']);
  });
});

const profile: ActiveProfile = { name: 'Local', provider: 'ollama', model: 'llama3', maxTokens: 4096, temperature: 0.2, apiKey: 'http://127.0.0.1:1', endpoint: '' };

describe('the import box of the organisation dialog', () => {
  function openHealthcare(answer: string) {
    script.answers = {
      get_organizations_by_type: () => [],
      get_patients_by_company: () => [],
      get_all_persons_summary: () => [],
      get_company_metadata: () => ({ name: 'Zon', organization_type: 'referral', notes: 'Eigen notitie', contact: { phone: '010' } }),
      save_company_metadata: () => null,
      fetch_url_text: () => 'Praktijk Zon. Bel 999. info@zon.nl',
      generate_report: () => answer,
    };
    const props = { isOpen: true, company: 'Zon', vaultPath: '/v', onClose: vi.fn(), onSave: vi.fn(), onRename: vi.fn(), professionTypes: ['Psycholoog'], activeProfile: () => profile };
    render(<CompanyDetailDialog {...props} />);
    return props;
  }

  it('sends the trimmed address and the page text, fills the form and saves what it filled', async () => {
    const user = userEvent.setup({ delay: null });
    const props = openHealthcare('<think>eerst nadenken</think>```json\n{"name":"Anders","contact":{"phone":"999","email":"info@zon.nl"},"averageWaitTimeDays":2.5,"notesSummary":"Korte wachttijd."}\n```');
    const address = await screen.findByRole('textbox', { name: 'Website-URL' });
    const button = screen.getByRole('button', { name: 'Importeer gegevens' });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    await user.type(address, '  https://zon.example/  ');
    await user.click(button);
    await screen.findByText('Ingevuld: email, notities.');
    expect(script.sent('fetch_url_text')).toEqual([{ url: 'https://zon.example/' }]);
    const [call] = script.sent('generate_report');
    expect(call).toMatchObject({
      provider: 'ollama', model: 'llama3', apiKey: 'http://127.0.0.1:1', maxTokens: 4096, temperature: 0.2,
      systemPrompt: importSystemPrompt(['Psycholoog']), userPrompt: 'Praktijk Zon. Bel 999. info@zon.nl',
      thinking: null, effort: null, extendedContext: null, endpoint: null, promptId: null,
    });
    expect((screen.getByLabelText('Email') as HTMLInputElement).value).toBe('info@zon.nl');
    expect((screen.getByLabelText('Phone') as HTMLInputElement).value).toBe('010');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(script.sent('save_company_metadata')[0].metadata).toMatchObject({
      name: 'Zon', notes: 'Eigen notitie\n\nKorte wachttijd.', average_wait_time_days: null,
      contact: { phone: '010', email: 'info@zon.nl' },
    });
  });

  it('shows imported notes as text: markup in them is never made into elements', async () => {
    const user = userEvent.setup({ delay: null });
    openHealthcare('{"notesSummary":"<img src=x onerror=\\"window.__leak=1\\"> **Open**"}');
    await user.type(await screen.findByRole('textbox', { name: 'Website-URL' }), 'zon.example');
    await user.click(screen.getByRole('button', { name: 'Importeer gegevens' }));
    await screen.findByText('Ingevuld: notities.');
    const notes = await screen.findByRole('textbox', { name: 'Notes' });
    await waitFor(() => expect(notes.textContent).toContain('<img src=x onerror="window.__leak=1"> **Open**'));
    expect(document.querySelector('img')).toBeNull();
  });

  it('shows the failure and leaves the form as it was', async () => {
    const user = userEvent.setup({ delay: null });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    openHealthcare('Dat weet ik niet.');
    await user.type(await screen.findByRole('textbox', { name: 'Website-URL' }), 'zon.example');
    await user.click(screen.getByRole('button', { name: 'Importeer gegevens' }));
    await screen.findByText(NO_JSON);
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
