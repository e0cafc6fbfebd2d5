// The generation controller over a scripted bridge: the three routes, stop, the
// background dispatch with its episode record and recording, session documents
// and the preview. The sink stands for the report workspace.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LlmSettings } from '../../src/defaults/productConfig';
import type { Snippet, Template } from '../../src/prompts/hydrate';
import { emptyVaultAnswers } from '../privacy/fakeVault';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const { useReportGeneration, RECEIVE_DELAY_MS } = await import('../../src/generation/useReportGeneration');
const { setPrivacyMode } = await import('../../src/privacy/guard');
const { CONSULTATION_MARKER } = await import('../../src/generation/sessionDocuments');
type Deps = Parameters<typeof useReportGeneration>[0];
type Input = Parameters<ReturnType<typeof useReportGeneration>['onGenerate']>[0];

const llm = (activeProfileId = 'main'): LlmSettings => ({
  activeProfileId,
  credentials: { anthropic: { apiKey: 'k-a' }, groq: { apiKey: '' }, 'orvane-cloud': { apiKey: 'k-c', endpoint: 'https://proxy' } },
  profiles: [
    { id: 'main', name: 'Main  profile', provider: 'anthropic', model: 'm1', maxTokens: 100, temperature: 0.5 },
    { id: 'nokey', name: 'Groq', provider: 'groq', model: 'g1', maxTokens: 100, temperature: 0.5 },
    { id: 'cloud', name: 'Cloud', provider: 'orvane-cloud', model: 'c1', maxTokens: 200, temperature: 1, effort: 'high' },
    { id: 'cloud-pid', name: 'Cloud pid', provider: 'orvane-cloud', model: 'c1', maxTokens: 200, temperature: 1, promptId: 'prof-prompt' },
  ],
});

const templates: Template[] = [
  { id: 't1', name: 'Consult', content: '---\ncategories: [x]\n---\nReport on {{patient_name}}: {{transcription}} {{Wrapper}}' },
  { id: 'blank', name: 'Blank', content: '---\ncategories: [x]\n---\n  ' },
];
const snippets: Snippet[] = [
  { id: 'w', name: 'Wrapper', content: '{{GP letter}}' },
  { id: 'l', name: 'GP letter', content: 'Letter about {{patient_name}}: {{consultation}}', sessionDocument: true, sessionDocumentType: 'gp_letter' },
];
const library = {
  templates,
  snippets,
  pipelines: [
    {
      id: 'pl',
      name: 'Check',
      description: '',
      categories: [],
      steps: [{ id: 's1', name: 'Draft', type: 'llm' as const, systemPrompt: '{{systemPrompt}}', userPromptTemplate: '{{userPrompt}}' }],
    },
  ],
  systemPrompt: 'Master',
  specialties: [{ name: 'Occupational Medicine', hasEpisodes: true, alwaysCreate: false, systemPrompt: 'Domain' }],
};

const form = () => ({
  patient_name: 'Jan Jansen',
  date_of_birth: '1980-01-02',
  company_name: 'Acme BV',
  date: '2026-03-04',
  first_sick_day_date: '2026-03-01',
  is_preventative: false,
  appointment_datetime: '2026-03-04T09:00',
  case_details: '  back pain  ',
  transcription: ' Jan Jansen was tired. ',
});

const input = (over: Partial<Input> = {}): Input => ({
  formData: form(),
  specialty: 'Occupational Medicine',
  promptMode: 'template',
  composerBlocks: [],
  selectedTemplateId: 't1',
  selectedPipelineId: null,
  serverPromptSelection: null,
  vaultPath: '/v',
  ...over,
});

function makeSink() {
  const state = { text: '', thinking: '', error: null as string | null };
  return {
    state,
    showReport: (text: string, thinking: string) => Object.assign(state, { text, thinking, error: null }),
    clearReport: () => Object.assign(state, { text: '', thinking: '' }),
    setError: (error: string | null) => void (state.error = error),
  };
}

let sink = makeSink();
function setup(over: Partial<Deps> = {}) {
  sink = makeSink();
  const deps: Deps = {
    sink,
    llmSettings: llm(),
    library,
    ensureCredit: () => true,
    refreshCredit: () => {},
    closeOpenReport: () => {},
    heldRecording: null,
    onBackgroundStarted: () => {},
    updateForm: () => {},
    notify: () => {},
    ...over,
  };
  return renderHook((d: Deps) => useReportGeneration(d), { initialProps: deps });
}

/** Where both the consultation job and its documents land. */
const JOB_PLACE = {
  patientName: 'Jan Jansen (1980-01-02)',
  episodeName: 'Episode_2026-03-01',
  specialty: 'Occupational Medicine',
  vaultPath: '/v',
  reportDate: '2026-03-04',
  appointmentDatetime: '2026-03-04T09:00',
};
const EPISODE_CALLS = ['get_episode_metadata', 'save_episode_metadata', 'ensure_organization_exists', 'link_patient_to_company'];
// The privacy guard reads the form's person and the organisations before anything is sent.
const GUARD_READS = new Set(['get_patient_metadata', 'get_all_companies']);
const commands = () => calls.map((c) => c.command).filter((c) => !GUARD_READS.has(c));

function answerAll() {
  script.answers = {
    ...emptyVaultAnswers(),
    generate_report: () => '<think>plan for [P001]</think>\nReport for [P001] at [C001].',
    get_episode_metadata: () => ({ patient_info: 'stored info', person_id: 'pid-1', company_name: 'Old BV' }),
    save_episode_metadata: () => null,
    ensure_organization_exists: () => true,
    link_patient_to_company: () => null,
    start_background_report_generation: () => ({ filename: 'x.md' }),
    save_recording_to_vault: () => '/v/Jan Jansen (1980-01-02)/Occupational Medicine/Episode_2026-03-01/Recordings/take.webm',
    create_private_consultation: () => 'Private 2026-03-04 0900',
    cancel_background_report_generation: () => null,
  };
}

/** Until the controller's wait is scheduled: the prompt digest before it runs off the fake clock. */
async function untilWaiting() {
  const start = performance.now();
  while (vi.getTimerCount() === 0 && performance.now() - start < 30_000) await new Promise((r) => setImmediate(r));
  expect(vi.getTimerCount()).toBe(1);
}

/** Lets the 800 ms pass (when the route waits), then waits for the action. */
async function settle<T>(promise: Promise<T>, waits = true): Promise<T> {
  await act(async () => {
    if (!waits) return;
    await untilWaiting();
    await vi.advanceTimersByTimeAsync(RECEIVE_DELAY_MS);
  });
  let out: T | undefined;
  await act(async () => {
    out = await promise;
  });
  return out as T;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  calls.length = 0;
  answerAll();
  setPrivacyMode('protected');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Generate in the foreground', () => {
  it('waits 800 ms in "sending", then asks the provider in "receiving"', async () => {
    const { result } = setup();
    let run: Promise<void> = Promise.resolve();
    act(() => void (run = result.current.onGenerate(input())));
    await act(untilWaiting);
    expect(result.current.progress.get()).toMatchObject({ loading: true, status: 'sending' });
    await act(() => vi.advanceTimersByTimeAsync(RECEIVE_DELAY_MS - 1));
    expect(sent('generate_report')).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(sent('generate_report')).toHaveLength(1);
    await act(() => run);
    expect(result.current.progress.get()).toMatchObject({ loading: false, status: 'done', startedAt: null });
  });

  it.each([
    {
      route: 'local',
      deps: {},
      over: {},
      sentArgs: {
        provider: 'anthropic', apiKey: 'k-a', promptId: null, promptVariables: null, serverPromptModel: null,
        thinking: null, effort: null, extendedContext: null, endpoint: null,
      },
      stamp: { module: 'core', promptHash: expect.stringMatching(/^sha256:[0-9a-f]{64}$/), modelProfile: 'Main profile (anthropic/m1)' },
      documents: 1,
    },
    {
      route: 'hosted',
      deps: { llmSettings: llm('cloud') },
      over: { serverPromptSelection: { promptId: ' hp 1 ', model: 'consult-oh', variables: ['patient_name', 'missing'], bodyOnlyVariables: [] } },
      sentArgs: {
        provider: 'orvane-cloud', systemPrompt: '', userPrompt: '', promptId: ' hp 1 ', serverPromptModel: 'consult-oh',
        promptVariables: { patient_name: '[P001]', missing: '' }, effort: 'high', endpoint: 'https://proxy',
      },
      stamp: { module: 'core', promptHash: 'server:hp 1', modelProfile: 'Cloud (orvane-cloud/c1)' },
      documents: 0,
    },
    {
      route: 'local with the profile\'s prompt id',
      deps: { llmSettings: llm('cloud-pid') },
      over: {},
      sentArgs: { provider: 'orvane-cloud', promptId: 'prof-prompt', promptVariables: expect.objectContaining({ patient_name: '[P001]' }) },
      stamp: { module: 'core', promptHash: 'server:prof-prompt', modelProfile: 'Cloud pid (orvane-cloud/c1)' },
      documents: 1,
    },
    {
      route: 'pipeline',
      deps: {},
      over: { selectedPipelineId: 'pl' },
      sentArgs: { provider: 'anthropic', promptVariables: null },
      stamp: null,
      documents: 1,
    },
  ])('$route route', async ({ route, deps, over, sentArgs, stamp, documents }) => {
    const { result } = setup(deps);
    let run: Promise<void> = Promise.resolve();
    act(() => void (run = result.current.onGenerate(input(over))));
    await settle(run, route !== 'pipeline');
    expect(sent('generate_report')[0]).toMatchObject(sentArgs);
    expect(result.current.generationStamp).toEqual(stamp);
    expect(sink.state).toEqual({ text: 'Report for Jan Jansen at Acme BV.', thinking: expect.stringContaining('plan for Jan Jansen'), error: null });
    expect(result.current.progress.get().status).toBe('done');
    expect(sent('start_background_report_generation')).toHaveLength(documents);
    if (documents > 0) expect(commands().slice(1)).toEqual([...EPISODE_CALLS, 'start_background_report_generation']);
  });

  it('sends the local prompts with the names coded and the domain prompt merged', async () => {
    const { result } = setup();
    let run: Promise<void> = Promise.resolve();
    act(() => void (run = result.current.onGenerate(input())));
    await settle(run);
    const args = sent('generate_report')[0];
    expect(args.systemPrompt).toBe('Master\n\nDomain');
    expect(args.userPrompt).toBe('Report on [P001]:  [P001] was tired.  Letter about [P001]: {{consultation}}');
  });

  it('dispatches each session document once, with the report spliced in and the episode written first', async () => {
    const { result } = setup();
    let run: Promise<void> = Promise.resolve();
    act(() => void (run = result.current.onGenerate(input({ formData: { ...form(), transcription: '{{Wrapper}} {{GP letter}}' } }))));
    await settle(run);
    const [doc] = sent('start_background_report_generation');
    expect(doc).toMatchObject({
      title: 'Episode_2026-03-01 - GP letter 2026-03-04',
      reportType: 'gp_letter',
      displayFilename: 'GP letter',
      ...JOB_PLACE,
      caseDetails: null,
      promptId: null,
      sessionDocuments: null,
      originalPatientName: 'Jan Jansen',
      originalCompanyName: 'Acme BV',
      modelProfileName: 'Main  profile',
      systemPrompt: 'Master\n\nDomain',
      userPrompt: 'Letter about [P001]: Report for [P001] at [C001].',
    });
    expect(sent('save_episode_metadata')[0]).toMatchObject({ patientInfo: 'stored info', personId: 'pid-1', companyName: 'Acme BV' });
  });

  it('sends nothing without credit, and closes the open report only once credit is there', async () => {
    const closeOpenReport = vi.fn();
    const { result } = setup({ ensureCredit: () => false, closeOpenReport });
    await act(() => result.current.onGenerate(input()));
    expect(calls).toEqual([]);
    expect(closeOpenReport).not.toHaveBeenCalled();
  });

  it.each([
    { what: 'no key', deps: { llmSettings: llm('nokey') }, over: {}, error: 'Please provide an API key for the selected provider in the settings.' },
    {
      what: 'a blank template',
      deps: {},
      over: { selectedTemplateId: 'blank' },
      error: 'No valid template found. Please create a template with content in Settings, or reset to default template.',
    },
    { what: 'an empty composer', deps: {}, over: { promptMode: 'composer' as const }, error: 'No blocks added. Add at least one block to compose your prompt.' },
    { what: 'an empty library', deps: { library: { ...library, templates: [] } }, over: {}, error: 'No template found. Please create a template in the Library.' },
  ])('refuses $what before sending', async ({ deps, over, error }) => {
    const { result } = setup(deps);
    await act(() => result.current.onGenerate(input(over)));
    expect(calls).toEqual([]);
    expect(sink.state.error).toBe(error);
  });

  it('shows a failure of the provider and returns to idle; a failed document dispatch shows its error', async () => {
    script.answers.generate_report = () => {
      throw { type: 'ApiError', message: 'rate limited' };
    };
    const { result } = setup();
    let run: Promise<void> = Promise.resolve();
    act(() => void (run = result.current.onGenerate(input())));
    await settle(run);
    expect(sink.state.error).toBe('rate limited');
    expect(result.current.progress.get()).toMatchObject({ loading: false, status: 'idle' });
    expect(result.current.generationStamp).toBeNull();

    answerAll();
    script.answers.start_background_report_generation = () => {
      throw { type: 'Io', message: 'disk full' };
    };
    act(() => void (run = result.current.onGenerate(input())));
    await settle(run);
    expect(sink.state).toMatchObject({ text: 'Report for Jan Jansen at Acme BV.', error: 'disk full' });
  });

  it('a pipeline failure shows its error and dispatches nothing', async () => {
    const { result } = setup({ llmSettings: { ...llm(), activeProfileId: 'nokey' } });
    await act(() => result.current.onGenerate(input({ selectedPipelineId: 'pl' })));
    expect(sink.state.error).toBe('No API key found for provider "groq" (used by step "Draft"). Add it in Settings.');
    expect(result.current.pipeline.status.error).toBe(sink.state.error);
    expect(commands()).toEqual([]);
  });

  it('runs the composed prompt, not the pipeline, in composer mode', async () => {
    const { result } = setup();
    let run: Promise<void> = Promise.resolve();
    const composed = input({ promptMode: 'composer', selectedPipelineId: 'pl', composerBlocks: [{ id: 'b', sourceType: 'snippet', sourceId: 'l' }] });
    act(() => void (run = result.current.onGenerate(composed)));
    await settle(run);
    expect(sent('generate_report')[0].userPrompt).toBe('Letter about [P001]: {{consultation}}');
    expect(result.current.generationStamp).not.toBeNull();
    expect(sent('start_background_report_generation')).toHaveLength(1);
  });
});

describe('stop', () => {
  it('leaves no result and no error when the answer comes later, and a later call is not taken for it', async () => {
    const releases: ((v: string) => void)[] = [];
    script.answers.generate_report = () => new Promise<string>((r) => releases.push(r));
    const { result } = setup();
    let first: Promise<void> = Promise.resolve();
    act(() => void (first = result.current.onGenerate(input())));
    await act(async () => {
      await untilWaiting();
      await vi.advanceTimersByTimeAsync(RECEIVE_DELAY_MS);
    });
    act(() => result.current.cancelForegroundGeneration());
    expect(result.current.progress.get()).toMatchObject({ loading: false, status: 'idle', startedAt: null });

    let second: Promise<void> = Promise.resolve();
    act(() => void (second = result.current.onGenerate(input())));
    await act(async () => {
      releases[0]('late answer');
      await first;
    });
    expect(sink.state).toEqual({ text: '', thinking: '', error: null });
    expect(result.current.progress.get().loading).toBe(true);

    await act(async () => {
      await untilWaiting();
      await vi.advanceTimersByTimeAsync(RECEIVE_DELAY_MS);
    });
    await act(async () => {
      releases[1]('second answer');
      await second;
    });
    expect(sink.state.text).toBe('second answer');
    expect(sent('start_background_report_generation')).toHaveLength(1);
  });

  it('a stop during the wait sends nothing; a failure after a stop stays silent', async () => {
    const { result } = setup();
    let run: Promise<void> = Promise.resolve();
    act(() => void (run = result.current.onGenerate(input())));
    await act(untilWaiting);
    act(() => result.current.cancelForegroundGeneration());
    await settle(run);
    expect(commands()).toEqual([]);

    script.answers.generate_report = () => new Promise((_, reject) => setImmediate(() => reject({ type: 'ApiError', message: 'x' })));
    act(() => void (run = result.current.onGenerate(input())));
    await act(async () => {
      await untilWaiting();
      await vi.advanceTimersByTimeAsync(RECEIVE_DELAY_MS);
    });
    act(() => result.current.cancelForegroundGeneration());
    await act(() => run);
    expect(sink.state).toEqual({ text: '', thinking: '', error: null });
  });
});

describe('Save & generate in background', () => {
  const held = '/tmp/orvane_recording_1.webm';
  const BACKGROUND = [...EPISODE_CALLS, 'start_background_report_generation', 'save_recording_to_vault'];

  it('writes the episode, starts the job with its session documents, files the take, then lets the root reset', async () => {
    const onBackgroundStarted = vi.fn();
    const { result } = setup({ heldRecording: held, onBackgroundStarted });
    sink.showReport('old result', '');
    await act(async () => expect(await result.current.onGenerateInBackground(input())).toBe(true));
    expect(commands()).toEqual(BACKGROUND);
    const [job] = sent('start_background_report_generation');
    expect(job).toEqual({
      ...JOB_PLACE,
      authorSpecialty: null,
      authorName: null,
      recordingFilename: null,
      provider: 'anthropic',
      model: 'm1',
      apiKey: 'k-a',
      maxTokens: 100,
      temperature: 0.5,
      thinking: null,
      effort: null,
      extendedContext: null,
      endpoint: null,
      originalPatientName: 'Jan Jansen',
      originalCompanyName: 'Acme BV',
      modelProfileName: 'Main  profile',
      title: 'Episode_2026-03-01 - Consultation 2026-03-04',
      reportType: 'consultation',
      displayFilename: null,
      caseDetails: 'back pain',
      systemPrompt: 'Master\n\nDomain',
      userPrompt: 'Report on [P001]:  [P001] was tired.  Letter about [P001]: {{consultation}}',
      promptId: null,
      sessionDocuments: [
        {
          reportType: 'gp_letter',
          displayFilename: 'GP letter',
          title: 'Episode_2026-03-01 - GP letter 2026-03-04',
          userPrompt: `Letter about [P001]: ${CONSULTATION_MARKER}`,
        },
      ],
    });
    expect(sent('save_recording_to_vault')).toEqual([
      {
        sourcePath: held,
        patientFolder: 'Jan Jansen (1980-01-02)',
        episodeName: 'Episode_2026-03-01',
        specialty: 'Occupational Medicine',
        vaultPath: '/v',
        transcript: 'Jan Jansen was tired.',
      },
    ]);
    expect(onBackgroundStarted).toHaveBeenCalledWith({ recordingKept: false });
    expect(sink.state.text).toBe('');
  });

  it.each(BACKGROUND.slice(0, -1).map((failing) => ({ failing })))(
    'a failure of $failing shows its error, stops there and resets nothing',
    async ({ failing }) => {
      script.answers[failing] = () => {
        throw { type: 'Io', message: `${failing} failed` };
      };
      const onBackgroundStarted = vi.fn();
      const { result } = setup({ heldRecording: held, onBackgroundStarted });
      await act(async () => expect(await result.current.onGenerateInBackground(input())).toBe(false));
      expect(commands()).toEqual(BACKGROUND.slice(0, BACKGROUND.indexOf(failing) + 1));
      expect(sink.state.error).toBe(`${failing} failed`);
      expect(onBackgroundStarted).not.toHaveBeenCalled();
    },
  );

  it('keeps the take held when it cannot be filed', async () => {
    script.answers.save_recording_to_vault = () => {
      throw { type: 'Io', message: 'denied' };
    };
    const onBackgroundStarted = vi.fn();
    const notify = vi.fn();
    const { result } = setup({ heldRecording: held, onBackgroundStarted, notify });
    await act(async () => expect(await result.current.onGenerateInBackground(input())).toBe(true));
    expect(onBackgroundStarted).toHaveBeenCalledWith({ recordingKept: true });
    expect(notify).toHaveBeenCalledWith('Failed to save recording: denied', 'warning');
    expect(sent('save_recording_to_vault')).toHaveLength(1);
  });

  it('files the take into the default vault like into a chosen one', async () => {
    const onBackgroundStarted = vi.fn();
    const { result } = setup({ heldRecording: held, onBackgroundStarted });
    await act(async () => expect(await result.current.onGenerateInBackground(input({ vaultPath: null }))).toBe(true));
    expect(onBackgroundStarted).toHaveBeenCalledWith({ recordingKept: false });
    expect(sent('save_recording_to_vault')).toEqual([expect.objectContaining({ sourcePath: held, vaultPath: '' })]);
  });

  it.each([
    { what: 'no key', deps: { llmSettings: llm('nokey') }, over: {}, error: 'Please provide an API key for the selected provider in the settings.' },
    { what: 'a blank template', deps: {}, over: { selectedTemplateId: 'blank' }, error: 'No valid template found. Please create a template with content in Settings.' },
    {
      what: 'no date',
      deps: {},
      over: { formData: { ...form(), date: ' ' } },
      error: 'Person Name and Date are required to dispatch a background report.',
    },
    {
      what: 'no person',
      deps: {},
      over: { formData: { ...form(), patient_name: '' } },
      error: 'Person Name and Date are required to dispatch a background report.',
    },
  ])('refuses $what before anything is written', async ({ deps, over, error }) => {
    const { result } = setup(deps);
    await act(async () => expect(await result.current.onGenerateInBackground(input(over))).toBe(false));
    expect(calls).toEqual([]);
    expect(sink.state.error).toBe(error);
  });

  it('creates the folder of a private session first and names the job after it', async () => {
    const updateForm = vi.fn();
    const { result } = setup({ updateForm });
    const priv = { ...form(), is_private: true, patient_name: '', date_of_birth: '', sex: 'F', age: '40', company_name: '' };
    await act(async () => expect(await result.current.onGenerateInBackground(input({ formData: priv }))).toBe(true));
    expect(commands()).toEqual(['create_private_consultation', 'get_episode_metadata', 'save_episode_metadata', 'start_background_report_generation']);
    expect(sent('create_private_consultation')[0]).toEqual({ appointmentDatetime: '2026-03-04T09:00', sex: 'F', age: 40, vaultPath: '/v' });
    expect(sent('start_background_report_generation')[0]).toMatchObject({
      patientName: 'Private 2026-03-04 0900',
      originalPatientName: 'Private 2026-03-04 0900',
      originalCompanyName: null,
    });
    expect(updateForm).toHaveBeenCalledWith({ patient_name: 'Private 2026-03-04 0900', date_of_birth: '' });
  });

  it('uses the bare name as folder without a date of birth', async () => {
    const { result } = setup();
    await act(() => result.current.onGenerateInBackground(input({ formData: { ...form(), date_of_birth: '' } })));
    expect(sent('start_background_report_generation')[0]).toMatchObject({ patientName: 'Jan Jansen' });
  });

  it("codes every name of the person's record, the library's system prompt included", async () => {
    script.answers.get_patient_metadata = () => ({ first_name: 'Jan', last_name: 'Jansen', birth_name: 'Bakker', initials: 'J.W.' });
    const { result } = setup({ library: { ...library, systemPrompt: 'Remember Jan and J.W. Jansen' } });
    const formData = { ...form(), transcription: 'Mevrouw Bakker belde over Jansen.' };
    await act(async () => expect(await result.current.onGenerateInBackground(input({ formData }))).toBe(true));
    expect(sent('get_patient_metadata')).toEqual([{ patient: 'Jan Jansen (1980-01-02)', vaultPath: '/v' }]);
    expect(sent('start_background_report_generation')[0]).toMatchObject({
      systemPrompt: 'Remember [P001] and [P001]\n\nDomain',
      userPrompt: expect.stringContaining('Mevrouw [P001] belde over [P001].'),
    });
  });

  it('asks about a name the back end could not put back, and starts nothing when refused', async () => {
    // An organisation of the person other than the consultation's own.
    script.answers.get_patient_metadata = () => ({ companies: [{ name: 'Acme BV' }, { name: 'Oud Werk BV' }] });
    const { result } = setup();
    const formData = { ...form(), transcription: 'Eerder bij Oud Werk BV.' };
    await act(async () => expect(await result.current.onGenerateInBackground(input({ formData }))).toBe(false));
    expect(commands()).toEqual(EPISODE_CALLS);
    expect(sink.state.error).toBe(
      'Privacy guard: anonymisation left 1 real name in the outgoing text — background generation was blocked. Nothing was sent.',
    );
  });
});

describe('cancelBackgroundGeneration', () => {
  const target = { patient: 'P', specialty: 'S', episode: 'E', filename: 'f.md', vaultPath: '/v' };
  it('sends the job and answers true; a failure shows its error and answers false', async () => {
    const { result } = setup();
    await act(async () => expect(await result.current.cancelBackgroundGeneration(target)).toBe(true));
    expect(sent('cancel_background_report_generation')).toEqual([target]);
    script.answers.cancel_background_report_generation = () => {
      throw { type: 'Io', message: 'gone' };
    };
    await act(async () => expect(await result.current.cancelBackgroundGeneration(target)).toBe(false));
    expect(sink.state.error).toBe('gone');
  });
});

describe('preview', () => {
  it.each([
    {
      what: 'local',
      deps: {},
      over: {},
      preview: {
        route: 'local',
        summary: 'The prompts below are exactly what is sent.',
        systemPrompt: 'Master\n\nDomain',
        userPrompt: 'Report on [P001]:  [P001] was tired.  Letter about [P001]: {{consultation}}',
        sessionDocuments: [{ label: 'GP letter', reportType: 'gp_letter', userPrompt: `Letter about [P001]: ${CONSULTATION_MARKER}` }],
        pipeline: null,
      },
    },
    {
      what: 'pipeline',
      deps: {},
      over: { selectedPipelineId: 'pl' },
      preview: {
        route: 'pipeline',
        summary:
          'The "Check" pipeline runs instead of a single call: 1 step(s), each its own request, each on its own model profile. The prompts below are what step 1 receives as {{systemPrompt}} and {{userPrompt}} — later steps build on earlier output, so their exact text cannot be known until the run happens.',
        pipeline: { name: 'Check', stepCount: 1 },
      },
    },
    {
      what: 'hosted, even without a usable template',
      deps: { llmSettings: llm('cloud'), library: { ...library, templates: [] } },
      over: { serverPromptSelection: { promptId: 'hp', model: null, variables: ['company_name', 'nope'], bodyOnlyVariables: [] } },
      preview: {
        route: 'server-recipe',
        summary:
          'The prompt itself lives on the server and is not visible here. Only the variables below are sent, together with the prompt id — your local template and system prompt are NOT sent.',
        variables: '{\n  "company_name": "[C001]",\n  "nope": ""\n}',
        unmappedVariables: ['nope'],
        serverPromptId: 'hp',
        sessionDocuments: [],
      },
    },
    {
      what: "the cloud profile's own prompt id",
      deps: { llmSettings: llm('cloud-pid') },
      over: {},
      preview: {
        route: 'server-recipe',
        variables: expect.stringContaining('"patient_name": "[P001]"'),
        unmappedVariables: [],
        serverPromptId: 'prof-prompt',
        serverPromptModel: undefined,
      },
    },
  ])('$what', async ({ deps, over, preview }) => {
    const { result } = setup(deps);
    await act(async () => void result.current.onPreview(input(over)));
    await vi.waitFor(() => expect(result.current.preview).toMatchObject(preview));
    expect(result.current.openPreview).toMatchObject({ canSend: true });
    // The names are read, nothing is sent.
    expect(commands()).toEqual([]);
  });

  it('shows the texts coded with every name the vault knows of the person', async () => {
    script.answers.get_patient_metadata = () => ({ first_name: 'Jan', last_name: 'Jansen', birth_name: 'Bakker' });
    const { result } = setup();
    await act(async () => void result.current.onPreview(input({ formData: { ...form(), transcription: 'Mevrouw Bakker en Jan.' } })));
    await vi.waitFor(() => expect(result.current.preview?.userPrompt).toBe('Report on [P001]: Mevrouw [P001] en [P001]. Letter about [P001]: {{consultation}}'));
  });

  it('refuses a blank template', () => {
    const { result } = setup();
    act(() => void result.current.onPreview(input({ selectedTemplateId: 'blank' })));
    expect(result.current.preview).toBeNull();
    expect(sink.state.error).toBe('No valid template found. Please create a template with content in Settings.');
  });

  it('"Confirm & Send" closes the preview and generates from the same input', async () => {
    const { result } = setup();
    await act(async () => void result.current.onPreview(input()));
    await vi.waitFor(() => expect(result.current.preview).not.toBeNull());
    let run: Promise<void> = Promise.resolve();
    act(() => void (run = result.current.confirmPreview()));
    expect(result.current.preview).toBeNull();
    await settle(run);
    expect(sent('generate_report')).toHaveLength(1);
  });

  it('lists the session documents the template reaches', () => {
    const { result } = setup();
    expect(result.current.sessionDocumentLabels(input())).toEqual(['GP letter']);
    expect(result.current.sessionDocumentLabels(input({ promptMode: 'composer' }))).toEqual([]);
  });
});
