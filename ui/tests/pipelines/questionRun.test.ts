import { beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';
import type { ModelProfile } from '../../src/defaults/productConfig';
import { DossierQuestionError } from '../../src/privacy/dossier';
import { openGuard, setPrivacyMode, type ModelGuard } from '../../src/privacy/guard';
import { runQuestionPipeline, type QuestionRunInput } from '../../src/pipelines/questionRun';
import type { Pipeline, PipelineStep } from '../../src/pipelines/steps';
import { freshFormData } from '../../src/prompts/formData';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const profiles: ModelProfile[] = [
  { id: 'first', name: 'First', provider: 'groq', model: 'g1', maxTokens: 1000, temperature: 0.1 },
  { id: 'asked', name: 'Asked', provider: 'anthropic', model: 'claude', maxTokens: 2000, temperature: 0.2, thinking: 'off' },
  { id: 'local', name: 'Local', provider: 'ollama', model: 'llama', maxTokens: 0, temperature: 0 },
];
const credentials = { groq: { apiKey: 'gk' }, anthropic: { apiKey: 'ak', endpoint: '' }, ollama: { apiKey: '' } };

const step = (id: string, over: Partial<PipelineStep> = {}): PipelineStep => ({
  id,
  name: `Step ${id}`,
  type: 'llm',
  systemPrompt: `sys ${id}`,
  userPromptTemplate: `in={{input}} orig={{ original }} {{section:Plan}} {{systemPrompt}}{{userPrompt}}{{tone}}`,
  ...over,
});
const pipeline = (steps: PipelineStep[]): Pipeline => ({ id: 'p', name: 'P', description: '', categories: ['qa'], steps });

function input(steps: PipelineStep[], over: Partial<QuestionRunInput> = {}): QuestionRunInput {
  return {
    pipeline: pipeline(steps),
    firstAnswer: 'First about [Q001].',
    question: { provider: 'anthropic', model: 'claude' },
    profiles,
    credentials,
    snippets: [{ id: 's', name: 'tone', content: 'Be kind.' }],
    guard: currentGuard,
    form: freshFormData(new Date(2025, 0, 1), undefined),
    ...over,
  };
}

// The dossier of the question: Kees Jansen, who works at Bouw BV.
let guard: ModelGuard;
// The tables below are built before the guard is: they reach it through this.
const currentGuard: ModelGuard = {
  get table() {
    return guard.table;
  },
  code: (text) => guard.code(text),
  restore: (text) => guard.restore(text),
  send: (args, options) => guard.send(args, options),
};
const dossierGuard = async () => {
  script.answers = {
    get_patient_metadata: () => ({ name: 'Kees Jansen', first_name: 'Kees', last_name: 'Jansen', companies: [{ name: 'Bouw BV' }] }),
    get_all_companies: () => [],
  };
  guard = await openGuard({ vaultPath: '/v', dossier: { patient: 'Kees Jansen (1980-01-01)' } });
  calls.length = 0;
};

beforeEach(async () => {
  setPrivacyMode('protected');
  await dossierGuard();
});

describe('runQuestionPipeline', () => {
  it('sends each step on its profile and gives the last output, thinking removed', async () => {
    const replies = ['<think>hm</think>## Plan\nRest [Q001].', 'Final for [Q001].'];
    script.answers = { generate_report: () => replies.shift() };
    const progress: unknown[] = [];
    const out = await runQuestionPipeline(
      input([step('a'), step('b', { modelProfileId: 'first' })], { onProgress: (p) => progress.push(p) }),
    );
    expect(out).toBe('Final for [Q001].');
    expect(progress).toEqual([
      { isPipeline: true, currentStep: 1, totalSteps: 2, currentStepName: 'Step a' },
      { isPipeline: true, currentStep: 2, totalSteps: 2, currentStepName: 'Step b' },
    ]);
    expect(sent('generate_report')).toEqual([
      {
        // No profile named: the one the question ran on.
        provider: 'anthropic', model: 'claude', apiKey: 'ak', maxTokens: 2000, temperature: 0.2,
        systemPrompt: 'sys a',
        userPrompt: 'in=First about [Q001]. orig=First about [Q001]. [Section "Plan" not found] Be kind.',
        thinking: 'off', effort: null, extendedContext: null, endpoint: null, promptId: null,
      },
      {
        provider: 'groq', model: 'g1', apiKey: 'gk', maxTokens: 1000, temperature: 0.1,
        systemPrompt: 'sys b',
        userPrompt: 'in=## Plan\nRest [Q001]. orig=First about [Q001]. Rest [Q001]. Be kind.',
        thinking: null, effort: null, extendedContext: null, endpoint: null, promptId: null,
      },
    ]);
  });

  it.each([
    { name: 'the first step', replies: ['NO_ISSUES found'], steps: [step('a', { stopIf: 'NO_ISSUES' }), step('b')], out: 'First about [Q001].', sends: 1 },
    { name: 'a later step', replies: ['Second.', 'ok NO_ISSUES'], steps: [step('a'), step('b', { stopIf: 'NO_ISSUES' }), step('c')], out: 'Second.', sends: 2 },
    // The marker is matched exactly, letter case included.
    { name: 'no step (case differs)', replies: ['Second.', 'no_issues'], steps: [step('a'), step('b', { stopIf: 'NO_ISSUES' })], out: 'no_issues', sends: 2 },
    { name: 'an empty pipeline', replies: [], steps: [], out: 'First about [Q001].', sends: 0 },
  ])('a stop marker in $name keeps the output before it', async ({ replies, steps, out, sends }) => {
    const left = [...replies];
    script.answers = { generate_report: () => left.shift() };
    await expect(runQuestionPipeline(input(steps))).resolves.toBe(out);
    expect(sent('generate_report')).toHaveLength(sends);
  });

  it.each([
    {
      name: 'a provider without a key',
      run: input([step('a'), step('b', { modelProfileId: 'local', name: 'Check' })]),
      message: 'No API key for provider "ollama" (step: Check).',
    },
    {
      name: 'a missing profile falls back to the first, which has no key here',
      run: input([step('a', { modelProfileId: 'gone', name: 'Check' })], { question: { provider: 'x', model: 'y' }, credentials: { anthropic: { apiKey: 'ak' } } }),
      message: 'No API key for provider "groq" (step: Check).',
    },
  ])('stops at $name before sending that step', async ({ run, message }) => {
    script.answers = { generate_report: () => 'Second.' };
    const failure = await runQuestionPipeline(run).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(DossierQuestionError);
    expect((failure as Error).message).toBe(message);
    const stepsSent = run.pipeline.steps.findIndex((s) => s.name === 'Check');
    expect(sent('generate_report')).toHaveLength(stepsSent);
  });

  it("sends a step's prompts with the dossier's names as codes, those a snippet brings in too", async () => {
    script.answers = { generate_report: () => 'ok' };
    const run = input([step('a', { systemPrompt: 'About jansen and {{tone}}', userPromptTemplate: '{{who}}' })], {
      snippets: [
        { id: 's', name: 'tone', content: 'Be kind.' },
        { id: 'w', name: 'who', content: 'Kees Jansen, Pieters of Bouw BV' },
      ],
    });
    await expect(runQuestionPipeline(run)).resolves.toBe('ok');
    expect(sent('generate_report')[0]).toMatchObject({ systemPrompt: 'About [P001] and Be kind.', userPrompt: '[P001], Pieters of [C001]' });
    expect(guard.restore('[P001] bij [C001]')).toBe('Kees Jansen bij Bouw BV');
  });

  it('lets names through in an open vault', async () => {
    setPrivacyMode('open');
    await dossierGuard();
    script.answers = { generate_report: () => 'ok' };
    await expect(runQuestionPipeline(input([step('a', { systemPrompt: 'Jansen' })]))).resolves.toBe('ok');
    expect(sent('generate_report')[0]).toMatchObject({ systemPrompt: 'Jansen' });
  });
});
