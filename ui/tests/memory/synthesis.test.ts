import { beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const { setPrivacyMode, registerLeakConfirmer } = await import('../../src/privacy/guard');
const synthesis = await import('../../src/memory/synthesis');
const { buildMemorySystemPrompt, queueMemoryProposal, rerunUnfinishedProposals, retryMemoryProposal, startMemoryProposal } = synthesis;
type Proposal = import('../../src/memory/api').MemoryProposal;

const FOLDER = 'Jan de Vries (1980-02-03)';
const SYSTEM = `You maintain a concise clinical one-pager (the "patient memory") for a Dutch occupational physician (bedrijfsarts).

You are given the EXISTING memory and the text of a NEW report. Produce the UPDATED memory.

Rules:
- FACTS ONLY. Use only information present in the new report or the existing memory. Never invent, infer a diagnosis, or add detail that is not stated.
- Preserve still-relevant existing content. Revise what the new report changes. Do not delete a fact unless the new report explicitly supersedes it.
- For each new or changed fact, append its source date in parentheses, e.g. "(2026-05-08)".
- Be concise — short bullet points, not prose. This is a scan-in-30-seconds summary.
- Keep exactly these markdown sections, in this order: ## Chronology, ## Active problems / diagnoses, ## Functional status & trend, ## Open loops / pending, ## Recent decisions, ## Risk flags.
- Output the updated memory as markdown only. No preamble, no commentary, no code fences.`;

const llm = { provider: 'ollama', model: 'llama3', apiKey: 'http://127.0.0.1:1', maxTokens: 2000, temperature: 0.3, endpoint: '', profileName: '  Local   model ' };
const ctx = { vaultPath: '/v', llm: () => llm, enabled: true };

// The pending file of each person, as the back end keeps it.
let disk: Record<string, Proposal | null>;
let answers: ((args: Record<string, unknown>) => unknown)[];

beforeEach(() => {
  calls.length = 0;
  disk = {};
  answers = [];
  setPrivacyMode('protected');
  registerLeakConfirmer(null);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  script.answers = {
    get_patient_memory: () => '- Works at Acme BV (2026-01-01)\n',
    get_patient_metadata: () => ({ name: 'Jan de Vries', date_of_birth: '1980-02-03' }),
    get_all_companies: () => [],
    save_memory_proposal: (a) => {
      disk[a.patientName as string] = structuredClone(a.proposal as Proposal);
      return null;
    },
    get_memory_proposal: (a) => disk[a.patientName as string] ?? null,
    generate_report: (a) => (answers.shift() ?? (() => '## Chronology\n- [P001] at [C001]'))(a),
  };
});

const request = (over: Partial<Parameters<typeof queueMemoryProposal>[0]> = {}) => ({
  patient: FOLDER,
  reportMarkdown: '  Jan de Vries works at acme bv. De Vries is tired.\n',
  reportDate: '2026-03-04',
  companyName: 'Acme BV',
  sourceSpecialty: 'Occupational Medicine',
  sourceEpisode: 'Episode_2026-03-01',
  sourceReport: '2026-03-04_consultation.md',
  ...over,
});

describe('the memory prompts', () => {
  it.each([
    [
      'protected',
      'EXISTING MEMORY:\n- Works at [C001] (2026-01-01)\n\nNEW REPORT (2026-03-04):\n[P001] works at [C001]. [P001] is tired.',
    ],
    ['open', 'EXISTING MEMORY:\n- Works at Acme BV (2026-01-01)\n\nNEW REPORT (2026-03-04):\nJan de Vries works at acme bv. De Vries is tired.'],
  ] as const)('in %s mode sends the exact prompts and stores the ready proposal with names restored', async (mode, user) => {
    setPrivacyMode(mode);
    await queueMemoryProposal(request(), ctx);
    expect(buildMemorySystemPrompt()).toBe(SYSTEM);
    const [args] = sent('generate_report');
    expect(args).toEqual({
      provider: 'ollama', model: 'llama3', apiKey: 'http://127.0.0.1:1', maxTokens: 2000, temperature: 0.3,
      systemPrompt: SYSTEM, userPrompt: user, thinking: null, effort: null, extendedContext: null, promptId: null, endpoint: null,
    });
    const stored = disk[FOLDER]!;
    expect(stored).toMatchObject({
      status: 'ready', proposed: '## Chronology\n- Jan de Vries at Acme BV', error: null, module: 'core',
      model_profile: 'Local model (ollama/llama3)', source_report: '2026-03-04_consultation.md', report_date: '2026-03-04', company_name: 'Acme BV',
    });
    expect(stored.prompt_hash).toMatch(/^sha256:[0-9a-f]{64}$/);
    // The first write is the "synthesizing" proposal.
    expect(sent('save_memory_proposal')[0].proposal).toMatchObject({ status: 'synthesizing', proposed: '', error: null });
  });

  it('says there is no memory yet when none or only white space is stored', async () => {
    for (const memory of [null, '  \n']) {
      calls.length = 0;
      script.answers.get_patient_memory = () => memory;
      await queueMemoryProposal(request(), ctx);
      expect(String(sent('generate_report')[0].userPrompt).split('\n')[1]).toBe('(no existing memory yet)');
    }
  });

  it('sends the folder name of a private consultation, a date and a time, as written, and restores its code as that name', async () => {
    await queueMemoryProposal(request({ patient: 'Private 2026-03-04 0900', reportMarkdown: 'Private 2026-03-04 0900 was seen.', companyName: '' }), ctx);
    expect(sent('generate_report')[0].userPrompt).toContain('NEW REPORT (2026-03-04):\nPrivate 2026-03-04 0900 was seen.');
    expect(disk['Private 2026-03-04 0900']!.proposed).toContain('Private 2026-03-04 0900 at [C001]');
  });
});

describe("every name of the person's record", () => {
  it.each([
    ['first name', { first_name: 'Jantje' }, 'Jantje came in.', '[P001] came in.'],
    ['last name, with and without prefix', { last_name: 'Vries', prefix: 'de' }, 'Mr de Vries came in, Vries said.', 'Mr [P001] came in, [P001] said.'],
    ['birth name', { birth_name: 'Pietersen' }, 'née Pietersen.', 'née [P001].'],
    ['initials', { initials: 'J.W.', last_name: 'Vries', prefix: 'de' }, 'J.W. de Vries and JW.', '[P001] and [P001].'],
  ])('leaves as the code when the report names the person by their %s', async (_, record, report, coded) => {
    script.answers.get_patient_metadata = () => ({ name: 'Jan de Vries', date_of_birth: '1980-02-03', ...record });
    await queueMemoryProposal(request({ reportMarkdown: report }), ctx);
    expect(String(sent('generate_report')[0].userPrompt)).toMatch(new RegExp(`${coded.replace(/[[\].]/g, '\\$&')}$`));
    expect(disk[FOLDER]).toMatchObject({ status: 'ready' });
  });
});

describe('starting a proposal', () => {
  it.each([
    ['the switch is off', request(), { ...ctx, enabled: false }],
    ['the text is blank', request({ reportMarkdown: ' \n\t' }), ctx],
  ])('does nothing when %s', async (_, req, c) => {
    await queueMemoryProposal(req, c);
    expect(calls).toEqual([]);
  });

  it('leaves the to-do file alone and takes the form date and organisation otherwise', async () => {
    await startMemoryProposal({ patient: FOLDER, specialty: '', episode: '', filename: 'todo.md' }, 'text', ctx);
    expect(calls).toEqual([]);
    await startMemoryProposal({ patient: FOLDER, specialty: 'S', episode: 'E', filename: 'r.md' }, 'text', {
      ...ctx,
      form: () => ({ date: '2026-05-06', companyName: ' Acme BV ' }),
    });
    expect(sent('save_memory_proposal')[0].proposal).toMatchObject({ report_date: '2026-05-06', company_name: 'Acme BV', source_specialty: 'S', source_episode: 'E', source_report: 'r.md' });
  });

  it('still records the outcome over an older proposal when the "synthesizing" write failed', async () => {
    disk[FOLDER] = {
      status: 'failed', source_specialty: 'S', source_episode: 'E', source_report: 'older.md', report_date: '', company_name: '',
      proposed: '', error: 'old', updated_at: 1,
    };
    const save = script.answers.save_memory_proposal;
    let first = true;
    script.answers.save_memory_proposal = (a) => {
      if (first) {
        first = false;
        throw { type: 'FileReadError', message: 'busy' };
      }
      return save(a);
    };
    await queueMemoryProposal(request(), ctx);
    expect(disk[FOLDER]).toMatchObject({ status: 'ready', source_report: '2026-03-04_consultation.md' });
  });

  it('records a model failure with its error text', async () => {
    answers.push(() => {
      throw { type: 'ApiError', message: { provider: 'ollama', status: 500, message: 'model down' } };
    });
    await queueMemoryProposal(request(), ctx);
    expect(disk[FOLDER]).toMatchObject({ status: 'failed', error: 'model down' });
  });
});

describe('two reports of one person', () => {
  it('keeps the outcome of the later report when the earlier one finishes last', async () => {
    let releaseFirst!: (text: string) => void;
    answers.push(() => new Promise<string>((r) => (releaseFirst = r)));
    answers.push(() => 'memory of the second report');
    let now = 1000;
    const clock = vi.spyOn(Date, 'now').mockImplementation(() => ++now);
    const first = queueMemoryProposal(request({ sourceReport: 'first.md' }), ctx);
    await vi.waitFor(() => expect(sent('generate_report')).toHaveLength(1));
    await queueMemoryProposal(request({ sourceReport: 'second.md' }), ctx);
    expect(disk[FOLDER]).toMatchObject({ status: 'ready', source_report: 'second.md', proposed: 'memory of the second report' });
    releaseFirst('memory of the first report');
    await first;
    expect(disk[FOLDER]).toMatchObject({ status: 'ready', source_report: 'second.md', proposed: 'memory of the second report' });
    clock.mockRestore();
  });

  it('writes the outcome again after the review removed its proposal meanwhile', async () => {
    let release!: (text: string) => void;
    answers.push(() => new Promise<string>((r) => (release = r)));
    const run = queueMemoryProposal(request(), ctx);
    await vi.waitFor(() => expect(sent('generate_report')).toHaveLength(1));
    disk[FOLDER] = null;
    release('late memory');
    await run;
    expect(disk[FOLDER]).toMatchObject({ status: 'ready', proposed: 'late memory' });
  });
});

describe('unfinished proposals', () => {
  const item = (patient: string, status: string, report: string) => ({
    patient, status, source_specialty: 'S', source_episode: 'E', source_report: report, report_date: '2026-01-01',
    company_name: '', proposed: '', error: null, updated_at: 5,
  });

  it('runs the "synthesizing" ones again in list order and fails those whose report is gone', async () => {
    const list = [item('A (1)', 'synthesizing', 'a.md'), item('B (2)', 'ready', 'b.md'), item('C (3)', 'synthesizing', 'gone.md'), item('D (4)', 'failed', 'd.md')];
    for (const i of list) disk[i.patient] = i;
    script.answers.list_memory_proposals = () => list;
    script.answers.get_report_content = (a) => {
      if (a.filename === 'gone.md') throw { type: 'FileNotFound', message: 'Report not found' };
      return 'report text';
    };
    await rerunUnfinishedProposals(ctx, () => true);
    expect(sent('get_report_content')).toEqual([
      { patient: 'A (1)', episode: 'E', specialty: 'S', filename: 'a.md', vaultPath: '/v' },
      { patient: 'C (3)', episode: 'E', specialty: 'S', filename: 'gone.md', vaultPath: '/v' },
    ]);
    expect(disk['A (1)']!.status).toBe('ready');
    expect(disk['C (3)']).toMatchObject({ status: 'failed', error: 'Source report unavailable', module: null });
    expect(disk['B (2)']!.status).toBe('ready');
    expect(disk['D (4)']!.status).toBe('failed');
  });

  it('stops between a read and its synthesis once the vault or switch changed', async () => {
    script.answers.list_memory_proposals = () => [item('A (1)', 'synthesizing', 'a.md'), item('B (2)', 'synthesizing', 'b.md')];
    script.answers.get_report_content = () => 'report';
    let reads = 0;
    await rerunUnfinishedProposals(ctx, () => reads++ < 1);
    expect(sent('get_report_content')).toHaveLength(1);
    expect(sent('generate_report')).toEqual([]);
  });

  it('answers a retry whose report cannot be read with the read error', async () => {
    script.answers.get_report_content = () => {
      throw { type: 'FileNotFound', message: 'Report not found: a.md' };
    };
    await retryMemoryProposal('A (1)', item('A (1)', 'failed', 'a.md'), ctx);
    expect(sent('save_memory_proposal')[0].proposal).toMatchObject({ status: 'synthesizing', error: null });
    expect(disk['A (1)']).toMatchObject({ status: 'failed', error: 'Could not re-read source report: Report not found: a.md' });
  });
});
