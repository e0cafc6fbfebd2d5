// The report run of a pipeline over a scripted bridge: what each step sends,
// the final text, the thinking, the trace and the failures.
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { LlmSettings } from '../../src/defaults/productConfig';
import type { PipelineStep } from '../../src/pipelines/steps';
import { emptyVaultAnswers } from '../privacy/fakeVault';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const { executePipeline, PipelineFailure, useReportPipeline } = await import('../../src/pipelines/run');
const { setPrivacyMode } = await import('../../src/privacy/guard');

const llm: LlmSettings = {
  activeProfileId: 'main',
  credentials: { anthropic: { apiKey: 'k-a' }, groq: { apiKey: '' }, 'orvane-cloud': { apiKey: 'k-c', endpoint: 'https://proxy' } },
  profiles: [
    { id: 'first', name: 'First', provider: 'anthropic', model: 'm0', maxTokens: 10, temperature: 0 },
    { id: 'main', name: 'Main', provider: 'anthropic', model: 'm1', maxTokens: 100, temperature: 0.5, thinking: 'adaptive' },
    { id: 'nokey', name: 'No key', provider: 'groq', model: 'g1', maxTokens: 100, temperature: 0.5 },
    { id: 'cloud', name: 'Cloud', provider: 'orvane-cloud', model: 'c1', maxTokens: 100, temperature: 0.5, promptId: 'pid' },
  ],
};

const step = (id: string, extra: Partial<PipelineStep> = {}): PipelineStep => ({
  id,
  name: `Step ${id}`,
  type: 'llm',
  systemPrompt: `sys ${id}`,
  userPromptTemplate: `user ${id}: {{input}}`,
  ...extra,
});

const form = { patient_name: 'Jan Jansen', company_name: 'Acme BV', transcription: 'Jan Jansen was tired.' };
const args = (steps: PipelineStep[], extra: Partial<Parameters<typeof executePipeline>[0]> = {}) => ({
  pipeline: { id: 'p', name: 'Check', description: '', categories: [], steps },
  template: { name: 'T', content: 'Write about {{patient_name}}: {{transcription}}' },
  snippets: [{ id: 's', name: 'medical_jargon', content: 'JARGON' }],
  formData: form,
  systemPrompt: 'Master',
  llmSettings: llm,
  templates: [],
  vaultPath: '/v',
  ...extra,
});

/** Answers the steps in order. */
const answering = (...outputs: string[]) => {
  const queue = [...outputs];
  script.answers.generate_report = () => queue.shift();
};

beforeEach(() => {
  calls.length = 0;
  script.answers = emptyVaultAnswers();
  setPrivacyMode('protected');
});

describe('final text', () => {
  const first = '# Report\n## Beleid\nold advice\n### Detail\nkept detail\n## Next\nnext part';
  it.each([
    { what: 'one step gives its output', steps: [step('1')], outputs: ['only'], final: 'only' },
    { what: 'one step with extractSection still gives its output', steps: [step('1', { extractSection: 'Beleid' })], outputs: ['only'], final: 'only' },
    {
      what: 'a stop after the first step gives the first output',
      steps: [step('1'), step('2', { stopIf: 'OK_NO_CHANGES' }), step('3')],
      outputs: ['draft', 'fine: OK_NO_CHANGES'],
      final: 'draft',
    },
    {
      what: 'the stop marker is case-sensitive',
      steps: [step('1'), step('2', { stopIf: 'OK' })],
      outputs: ['draft', 'ok'],
      final: 'ok',
    },
    {
      what: 'a last step with extractSection replaces that section of the first output',
      steps: [step('1'), step('2', { extractSection: ' beleid ' })],
      outputs: [first, 'new advice'],
      final: '# Report\n## Beleid\nnew advice\n## Next\nnext part',
    },
    {
      what: 'a missing section leaves the first output unchanged',
      steps: [step('1'), step('2', { extractSection: 'Absent' })],
      outputs: [first, 'new advice'],
      final: first,
    },
    {
      what: 'extractSection on a middle step has no effect',
      steps: [step('1'), step('2', { extractSection: 'Beleid' }), step('3')],
      outputs: [first, 'middle', 'third'],
      final: 'third',
    },
  ])('$what', async ({ steps, outputs, final }) => {
    answering(...outputs);
    const out = await executePipeline(args(steps));
    expect(out.text).toBe(final);
    expect(sent('generate_report')).toHaveLength(outputs.length);
  });
});

describe('a run', () => {
  it('codes the names, fills the step placeholders, and restores the names in the result', async () => {
    answering('[P001] at [C001]\n## plan\nrest\n### Sub\nkept\n## Other\nx', 'second');
    const steps = [
      step('1', { systemPrompt: '{{systemPrompt}} {{medical_jargon}}', userPromptTemplate: '{{userPrompt}} [{{section: Plan}}] [{{input}}]' }),
      step('2', { userPromptTemplate: '{{ORIGINAL}} | {{ Section : PLAN }}', modelProfileId: 'cloud' }),
    ];
    const statuses: unknown[] = [];
    const out = await executePipeline(args(steps), (s) => statuses.push(s));
    const [one, two] = sent('generate_report');
    expect(one).toMatchObject({
      provider: 'anthropic', model: 'm1', apiKey: 'k-a', maxTokens: 100, temperature: 0.5, thinking: 'adaptive',
      effort: null, extendedContext: null, endpoint: null, promptId: null, promptVariables: null, serverPromptModel: null,
      userPrompt: 'Write about [P001]: [P001] was tired. [[Section "Plan" not found]] []',
    });
    expect(one.systemPrompt).toBe('Master JARGON');
    expect(two).toMatchObject({ provider: 'orvane-cloud', endpoint: 'https://proxy', promptId: 'pid', userPrompt: '[P001] at [C001]\n## plan\nrest\n### Sub\nkept\n## Other\nx | rest\n### Sub\nkept' });
    expect(out.text).toBe('second');
    expect(out.trace.steps.map((s) => [s.stepId, s.modelUsed, s.skippedRemaining])).toEqual([['1', 'Main', false], ['2', 'Cloud', false]]);
    expect(out.trace.steps[0].output).toMatch(/^\[P001\] at \[C001\]\n/);
    expect(statuses).toEqual([
      { running: true, currentStep: 1, totalSteps: 2, currentStepName: 'Step 1', error: '' },
      { running: true, currentStep: 2, totalSteps: 2, currentStepName: 'Step 2', error: '' },
      { running: false, currentStep: 2, totalSteps: 2, currentStepName: 'Done', error: '' },
    ]);
  });

  it('joins the thinking of the steps in order and keeps it out of the outputs', async () => {
    answering('<think> first thought about [P001] </think>one', 'two', '<thinking>third thought</thinking> three ');
    const out = await executePipeline(args([step('1'), step('2'), step('3')]));
    expect(out.thinking).toBe('--- Step 1: Step 1 ---\nfirst thought about Jan Jansen\n\n--- Step 3: Step 3 ---\nthird thought');
    expect(out.trace.steps.map((s) => s.output)).toEqual(['one', 'two', 'three']);
    expect(sent('generate_report')[1].userPrompt).toBe('user 2: one');
  });

  it("sends a name in a step's own prompt as its code", async () => {
    answering('one', 'two');
    await executePipeline(args([step('1'), step('2', { userPromptTemplate: 'about Jan and Jansen' })]));
    expect(sent('generate_report')[1].userPrompt).toBe('about [P001] and [P001]');
  });

  it('marks the stopping step and runs no further step', async () => {
    answering('draft', 'STOP here');
    const out = await executePipeline(args([step('1'), step('2', { stopIf: 'STOP' }), step('3')]));
    expect(out.trace.steps.map((s) => s.skippedRemaining)).toEqual([false, true]);
  });

  it('a step without a profile of its own runs on the first profile when no active one exists', async () => {
    answering('x');
    await executePipeline(args([step('1')], { llmSettings: { ...llm, activeProfileId: 'gone' } }));
    expect(sent('generate_report')[0]).toMatchObject({ model: 'm0' });
  });
});

describe('failures', () => {
  it.each([
    {
      what: 'a profile id that no longer exists',
      steps: [step('1'), step('2', { modelProfileId: 'deleted' })],
      error: 'No model profile found for step "Step 2". Configure a profile in Settings or remove the modelProfileId from the step.',
    },
    {
      what: 'a provider without a key',
      steps: [step('1'), step('2', { modelProfileId: 'nokey' })],
      error: 'No API key found for provider "groq" (used by step "Step 2"). Add it in Settings.',
    },
    {
      what: 'an error of the back end',
      steps: [step('1'), step('2', { userPromptTemplate: 'FAIL' })],
      error: 'provider down',
    },
  ])('$what ends the run, keeping the steps done', async ({ steps, error }) => {
    script.answers.generate_report = (a) => {
      if (a.userPrompt === 'FAIL') throw { type: 'ApiError', message: 'provider down' };
      return 'first out';
    };
    const statuses: { error: string }[] = [];
    const run = executePipeline(args(steps), (s) => statuses.push(s));
    await expect(run).rejects.toBeInstanceOf(PipelineFailure);
    const failure = await run.catch((e) => e);
    expect(failure.message).toBe(error);
    expect(failure.trace.steps.map((s: { stepId: string }) => s.stepId)).toEqual(['1']);
    expect(statuses.at(-1)).toEqual({ running: false, currentStep: 0, totalSteps: 2, currentStepName: '', error });
    // The failing step sends nothing unless the back end itself failed.
    expect(sent('generate_report')).toHaveLength(error === 'provider down' ? 2 : 1);
  });
});

describe('useReportPipeline', () => {
  it('refuses a pipeline without steps', async () => {
    const { result } = renderHook(() => useReportPipeline());
    await act(async () => expect(await result.current.runPipeline(args([]))).toEqual({ error: 'Pipeline has no steps.' }));
    expect(result.current.status).toEqual({ running: false, currentStep: 0, totalSteps: 0, currentStepName: '', error: 'Pipeline has no steps.' });
    expect(calls).toEqual([]);
  });

  it('sets result, thinking and trace; a failure keeps the trace and sets the error', async () => {
    answering('<think>t</think>done');
    const { result } = renderHook(() => useReportPipeline());
    await act(async () => expect(await result.current.runPipeline(args([step('1')]))).toEqual({ text: 'done', thinking: '--- Step 1: Step 1 ---\nt' }));
    expect(result.current).toMatchObject({ result: 'done', thinking: '--- Step 1: Step 1 ---\nt', status: { currentStepName: 'Done' } });
    expect(result.current.trace?.pipelineName).toBe('Check');

    script.answers.generate_report = () => {
      throw { type: 'ApiError', message: 'down' };
    };
    await act(async () => expect(await result.current.runPipeline(args([step('1')]))).toEqual({ error: 'down' }));
    expect(result.current).toMatchObject({ result: '', thinking: '', status: { running: false, error: 'down' } });
    expect(result.current.trace?.steps).toEqual([]);
  });

  it('drops the answer of a run cleared while it ran', async () => {
    let release: (v: string) => void = () => {};
    script.answers.generate_report = () => new Promise<string>((r) => (release = r));
    const { result } = renderHook(() => useReportPipeline());
    let run: Promise<unknown> = Promise.resolve(null);
    act(() => {
      run = result.current.runPipeline(args([step('1')]));
    });
    await vi.waitFor(() => expect(sent('generate_report')).toHaveLength(1));
    act(() => result.current.clearPipeline());
    await act(async () => {
      release('late');
      expect(await run).toBeNull();
    });
    expect(result.current).toMatchObject({ result: '', trace: null, status: { running: false, currentStep: 0 } });
  });
});
