import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';
import type { ModelProfile } from '../../src/defaults/productConfig';
import { DossierQuestionDialog, type DossierQuestionDialogProps } from '../../src/dossier/DossierQuestionDialog';
import { setPrivacyMode } from '../../src/privacy/guard';
import type { Pipeline } from '../../src/pipelines/steps';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const folder = 'Jan Jansen (1980-01-01)';
const reports = `${folder}/Occupational Medicine/Episode_2025-01-01/Reports`;
const profiles: ModelProfile[] = [{ id: 'p1', name: 'Groq', provider: 'groq', model: 'llama-x', maxTokens: 0, temperature: 0 }];
const qaPipeline: Pipeline = {
  id: 'pl',
  name: 'Plain',
  description: '',
  categories: ['qa'],
  steps: [{ id: 's1', name: 'Rewrite', type: 'llm', systemPrompt: 'Plain words.', userPromptTemplate: 'Rewrite: {{input}}' }],
};

function vault(answers: string[]) {
  script.answers = {
    get_patient_metadata: () => ({
      name: 'Jan Jansen',
      first_name: 'Jan',
      last_name: 'Jansen',
      notes: 'Prefers mornings.',
      companies: [{ name: 'Oud BV', active: false }, { name: 'Bouw BV', active: true }],
    }),
    get_all_companies: () => [],
    get_company_metadata: ({ companyName }) =>
      companyName === 'Bouw BV' ? { name: 'Bouw BV', notes: 'Shift work.', referral_agency_name: 'Arbo Een' } : { name: 'Arbo Een', notes: 'Contract.' },
    // Listed newest first; the prompt takes them oldest first.
    get_dossier_context: () => [
      { path: `${reports}/20250301_1000 Consult.md`, content: 'Jansen works at Bouw BV. Jan is tired.' },
      { path: `${reports}/20250101_0900 Intake.md`, content: 'Intake of Jan Jansen.' },
    ],
    generate_report: () => answers.shift(),
  };
}

function mount(over: Partial<DossierQuestionDialogProps> = {}) {
  const props: DossierQuestionDialogProps = {
    isOpen: true,
    onClose: vi.fn(),
    scope: { patient: folder },
    scopeLabel: folder,
    vaultPath: '/vault',
    profiles,
    activeProfileId: 'p1',
    credentials: { groq: { apiKey: 'gk' } },
    dossierQaPrompt: 'You answer about dossiers.',
    templates: [{ id: 't1', name: 'Capacity', content: 'What can Jansen do?', categories: ['qa'] }],
    categories: ['qa'],
    pipelines: [qaPipeline],
    snippets: [],
    ...over,
  };
  render(<DossierQuestionDialog {...props} />);
  return userEvent.setup();
}

async function ask(user: ReturnType<typeof userEvent.setup>, option = 'Capacity') {
  await user.click(screen.getByRole('button', { name: 'Use a template or pipeline…' }));
  await user.click(screen.getByRole('option', { name: option }));
  await user.click(screen.getByRole('button', { name: 'Send question (Ctrl+Enter)' }));
}

const log = () => screen.getByRole('log', { name: 'Conversation' });

beforeEach(() => {
  calls.length = 0;
  setPrivacyMode('protected');
});
afterEach(cleanup);

// Each case drives the dialog through several awaited renders; a loaded machine needs longer than the default.
describe('a dossier question', () => {
  it('sends codes in a protected vault and shows the names again; a follow-up carries the first exchange', async () => {
    vault(['<think>checking</think>[P001] ([p001]) can work for [c002].', 'Yes, [P001] can.']);
    const user = mount();
    await screen.findByRole('checkbox', { name: 'Company (Bouw BV)' });
    await ask(user);
    await within(log()).findByText('Jan Jansen (Jan Jansen) can work for Bouw BV.');
    const system = '=== BACKGROUND NOTES ===\n## Company notes\nShift work.\n=== END OF BACKGROUND NOTES ===\n\nYou answer about dossiers.';
    const context = [
      '=== CONSULTATION REPORTS ===',
      '--- [P001]/Occupational Medicine/Episode_2025-01-01/Reports/20250101_0900 Intake.md ---',
      'Intake of [P001].',
      '',
      '--- [P001]/Occupational Medicine/Episode_2025-01-01/Reports/20250301_1000 Consult.md ---',
      // Every form of the person as one code, every organisation of theirs as its own.
      '[P001] works at [C002]. [P001] is tired.',
      '=== END OF REPORTS ===',
      '',
    ];
    expect(sent('generate_report')[0]).toEqual({
      provider: 'groq', model: 'llama-x', apiKey: 'gk', maxTokens: 8192, temperature: 0.5,
      systemPrompt: system,
      userPrompt: [...context, 'Question: What can [P001] do?'].join('\n'),
      thinking: null, effort: null, extendedContext: null, endpoint: null, promptId: null,
    });
    expect(sent('get_dossier_context')).toEqual([
      { patient: folder, specialty: null, episode: null, filename: null, includeReferences: null, vaultPath: '/vault' },
    ]);

    await ask(user);
    await within(log()).findByText('Yes, Jan Jansen can.');
    expect(sent('generate_report')[1].userPrompt).toBe(
      [
        ...context,
        '=== EARLIER IN THIS CONVERSATION ===',
        'These are the previous questions and answers in this session. Use them as context so follow-up questions are understood correctly.',
        '',
        'Q1: What can [P001] do?',
        '',
        'A1: [P001] ([P001]) can work for [C002].',
        '=== END OF CONVERSATION SO FAR ===',
        '',
        'Follow-up question: What can [P001] do?',
      ].join('\n'),
    );
  });

  it('sends the texts as written in an open vault, with the enabled notes named', async () => {
    setPrivacyMode('open');
    vault(['Jansen can work.']);
    const user = mount();
    await user.click(await screen.findByRole('checkbox', { name: 'Person' }));
    await user.click(await screen.findByRole('checkbox', { name: 'Arbodienst (Arbo Een)' }));
    await ask(user);
    await within(log()).findByText('Jansen can work.');
    expect(sent('generate_report')[0]).toMatchObject({
      systemPrompt:
        '=== BACKGROUND NOTES ===\n## Company notes (Bouw BV)\nShift work.\n\n## Person notes\nPrefers mornings.\n\n## Arbodienst notes (Arbo Een)\nContract.\n=== END OF BACKGROUND NOTES ===\n\nYou answer about dossiers.',
      userPrompt: [
        '=== CONSULTATION REPORTS ===',
        `--- ${reports}/20250101_0900 Intake.md ---`,
        'Intake of Jan Jansen.',
        '',
        `--- ${reports}/20250301_1000 Consult.md ---`,
        'Jansen works at Bouw BV. Jan is tired.',
        '=== END OF REPORTS ===',
        '',
        'Question: What can Jansen do?',
      ].join('\n'),
    });
  });

  it('runs a chosen pipeline on the coded answer and shows its last step with the names', async () => {
    vault([]);
    let release!: (v: string) => void;
    const replies = [Promise.resolve('[P001] can lift.'), new Promise<string>((r) => (release = r))];
    script.answers.generate_report = () => replies.shift();
    const user = mount();
    const choose = async (name: string) => {
      await user.click(screen.getByRole('button', { name: 'Use a template or pipeline…' }));
      await user.click(screen.getByRole('option', { name }));
    };
    // A template deselects the pipeline, and a pipeline keeps the question.
    await choose('Plain (1 step)');
    await choose('Capacity');
    expect(screen.queryByText('Pipeline: Plain (1 step)')).toBeNull();
    await choose('Plain (1 step)');
    expect(screen.getByText('Pipeline: Plain (1 step)')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Send question (Ctrl+Enter)' }));
    await within(log()).findByText('Step 1/1: Rewrite...');
    release('Plain: [P001] can lift.');
    await within(log()).findByText('Plain: Jan Jansen can lift.');
    expect(sent('generate_report')[1]).toMatchObject({ systemPrompt: 'Plain words.', userPrompt: 'Rewrite: [P001] can lift.' });
  });

  it.each([
    {
      name: 'a missing key',
      over: { credentials: {} },
      context: undefined,
      text: 'No API key configured. Please set one in Settings.',
    },
    { name: 'an empty dossier', over: {}, context: () => [], text: 'No reports found in this scope. There is nothing to ask about.' },
    {
      name: 'a failing context',
      over: {},
      context: () => {
        throw { type: 'ValidationError', message: 'Patient name contains invalid path characters' };
      },
      text: 'Failed to get answer: Patient name contains invalid path characters',
    },
    { name: 'a scope without person or company', over: { scope: {} }, context: undefined, text: 'No person or company specified in scope.' },
  ])('shows $name and sends nothing', async ({ over, context, text }) => {
    vault(['never']);
    if (context) script.answers.get_dossier_context = context;
    const user = mount(over);
    await ask(user);
    expect((await within(log()).findByRole('alert')).textContent).toBe(text);
    expect(sent('generate_report')).toEqual([]);
  });

  it('sends notes that name the person with the names as codes in a protected vault', async () => {
    vault(['Noted.']);
    script.answers.get_company_metadata = () => ({ name: 'Bouw BV', notes: 'Jansen is on nights.' });
    const user = mount();
    await screen.findByRole('checkbox', { name: 'Company (Bouw BV)' });
    await ask(user);
    await within(log()).findByText('Noted.');
    expect(sent('generate_report')[0].systemPrompt).toContain('## Company notes\n[P001] is on nights.');
  });

  it('shows the filters of an organisation scope and sends them', async () => {
    script.answers = {
      get_company_metadata: () => ({ name: 'Bouw BV', departments: [{ name: 'Prod', children: [{ name: 'Lijn 1', children: [] }] }] }),
      get_patients_by_company: () => [],
      get_all_companies: () => [],
      get_dossier_context_by_scope: () => [{ path: 'Piet/OM/E/Reports/20250101.md', content: 'ok' }],
      generate_report: () => 'Fine.',
    };
    const user = mount({ scope: { company: 'Bouw BV' }, scopeLabel: 'Company: Bouw BV' });
    const filters = screen.getByRole('region', { name: 'Filters' });
    await user.selectOptions(await within(filters).findByRole('combobox', { name: 'Department' }), 'Prod/Lijn 1');
    await user.click(within(filters).getByRole('checkbox', { name: 'Include sub-departments' }));
    fireEvent.change(within(filters).getByLabelText('From'), { target: { value: '2025-01-01' } });
    expect(screen.getByText('I will answer based on all reports for every person in this company.')).toBeTruthy();
    await ask(user);
    await within(log()).findByText('Fine.');
    const [args] = sent('get_dossier_context_by_scope');
    expect(args).toMatchObject({ companyName: 'Bouw BV', department: 'Prod/Lijn 1', includeSubDepartments: false, fromDate: '2025-01-01', vaultPath: '/vault' });
    expect(args.toDate).toBe(new Date().toISOString().slice(0, 10));
  });
});

describe('without a vault folder', () => {
  it('reads the default vault\'s notes as a chosen vault\'s, sending null for it', async () => {
    setPrivacyMode('open');
    vault(['ok']);
    const user = mount({ vaultPath: null });
    await screen.findByText('Notes context:');
    await ask(user);
    await within(log()).findByText('ok');
    expect(sent('get_patient_metadata')[0]).toMatchObject({ patient: folder, vaultPath: null });
    expect(sent('get_dossier_context')[0].vaultPath).toBeNull();
  });

  it('waits for the first answer before a second question can go', async () => {
    vault([]);
    let release!: (v: string) => void;
    script.answers.generate_report = () => new Promise<string>((r) => (release = r));
    const user = mount({ vaultPath: null });
    await ask(user);
    await within(log()).findByText('Thinking...');
    expect((screen.getByRole('button', { name: 'Use a template or pipeline…' }) as HTMLButtonElement).disabled).toBe(true);
    release('Done.');
    await within(log()).findByText('Done.');
    await waitFor(() => expect(within(log()).queryByText('Thinking...')).toBeNull());
  });
});
