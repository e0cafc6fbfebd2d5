// The report run of a pipeline: its steps in order, each a model call that sees
// the step before, with the trace the report panel shows.
import { useCallback, useRef, useState } from 'react';
import type { LlmSettings, ModelProfile } from '../defaults/productConfig';
import { profileWithCredential, modelArgs } from './profile';
import { openGuard, pseudonymiseFormData, sessionOfForm } from '../privacy/guard';
import { buildPrompts } from '../prompts/build';
import type { FormData } from '../prompts/formData';
import { hydratePrompt, type Snippet, type Template } from '../prompts/hydrate';
import { orNull } from '../shared/modelProfile';
import { splitAnswerThinking } from '../shared/thinking';
import { errorText } from '../shared/errorText';
import { fillStepPlaceholders, replaceMarkdownSection, type Pipeline, type PipelineStep } from './steps';

export interface PipelineStatus {
  running: boolean;
  /** 1-based; 0 when no run is under way. */
  currentStep: number;
  totalSteps: number;
  currentStepName: string;
  error: string;
}

export interface PipelineTraceStep {
  stepId: string;
  stepName: string;
  /** The name of the profile the step ran on. */
  modelUsed: string;
  output: string;
  /** True on the step whose stop marker ended the run. */
  skippedRemaining: boolean;
  durationMs: number;
}

export interface PipelineTrace {
  pipelineName: string;
  steps: PipelineTraceStep[];
  totalDurationMs: number;
}

export interface PipelineRunArgs {
  pipeline: Pipeline;
  template: Pick<Template, 'name' | 'content'>;
  snippets: readonly Snippet[];
  formData: FormData;
  /** The assembled system prompt of the report before hydration. */
  systemPrompt: string;
  llmSettings: LlmSettings;
  templates: readonly Template[];
  /** The vault whose records name the form's person and organisation. */
  vaultPath: string | null;
}

export interface PipelineOutcome {
  text: string;
  thinking: string;
  trace: PipelineTrace;
}

/** What a run gives the caller: the final text and thinking, the failure's message, or null for a run cleared meanwhile. */
export type PipelineRunResult = { text: string; thinking: string } | { error: string } | null;

export const IDLE_PIPELINE: PipelineStatus = { running: false, currentStep: 0, totalSteps: 0, currentStepName: '', error: '' };

export class PipelineFailure extends Error {
  constructor(message: string, readonly trace: PipelineTrace) {
    super(message);
  }
}

function stepProfile(step: PipelineStep, llm: LlmSettings): ModelProfile | undefined {
  if (step.modelProfileId) return llm.profiles.find((p) => p.id === step.modelProfileId);
  return llm.profiles.find((p) => p.id === llm.activeProfileId) ?? llm.profiles[0];
}

/** The final text: the last output, or the first with its section replaced, or the first when a step stopped the run. */
function finalText(outputs: readonly string[], stopped: boolean, last: PipelineStep): string {
  const first = outputs[0];
  const lastOutput = outputs[outputs.length - 1];
  if (outputs.length <= 1) return lastOutput;
  if (stopped) return first;
  return last.extractSection ? replaceMarkdownSection(first, last.extractSection, lastOutput) : lastOutput;
}

/** Runs every step; a failure throws a PipelineFailure carrying the steps done. */
export async function executePipeline(
  args: PipelineRunArgs,
  onStatus: (status: PipelineStatus) => void = () => {},
  now: () => number = () => Date.now(),
): Promise<PipelineOutcome> {
  const { pipeline, snippets, templates, llmSettings: llm } = args;
  const steps = pipeline.steps;
  const started = now();
  const trace: PipelineTrace = { pipelineName: pipeline.name, steps: [], totalDurationMs: 0 };
  try {
    // One guard for every step: the steps' texts leave coded, and the final text gets the names back.
    const guard = await openGuard({ vaultPath: args.vaultPath, session: sessionOfForm(args.formData) });
    const data = pseudonymiseFormData(args.formData);
    const report = buildPrompts(args.systemPrompt, args.template, snippets, data, templates);
    const outputs: string[] = [];
    let thinking = '';
    let stopped = false;
    let lastRan = steps[0];
    for (const [i, step] of steps.entries()) {
      const n = i + 1;
      onStatus({ running: true, currentStep: n, totalSteps: steps.length, currentStepName: step.name, error: '' });
      const stepStarted = now();
      const profile = stepProfile(step, llm);
      if (!profile) {
        throw new Error(
          `No model profile found for step "${step.name}". Configure a profile in Settings or remove the modelProfileId from the step.`,
        );
      }
      const call = profileWithCredential(llm, profile);
      if (!call.apiKey) {
        throw new Error(`No API key found for provider "${profile.provider}" (used by step "${step.name}"). Add it in Settings.`);
      }
      const ctx = {
        input: outputs[outputs.length - 1] ?? '',
        original: outputs[0] ?? '',
        systemPrompt: report.systemPrompt,
        userPrompt: report.userPrompt,
      };
      const hydrate = (text: string) => hydratePrompt(fillStepPlaceholders(text, ctx), snippets, data, templates);
      const answer = await guard.send({
        ...modelArgs(call),
        systemPrompt: hydrate(step.systemPrompt),
        userPrompt: hydrate(step.userPromptTemplate),
        promptId: orNull(call.promptId),
        promptVariables: null,
        serverPromptModel: null,
      });
      const split = splitAnswerThinking(answer);
      if (split.thinking !== '') thinking += `\n\n--- Step ${n}: ${step.name} ---\n${split.thinking}`;
      stopped = Boolean(step.stopIf) && split.body.includes(step.stopIf as string);
      trace.steps.push({
        stepId: step.id,
        stepName: step.name,
        modelUsed: profile.name,
        output: split.body,
        skippedRemaining: stopped,
        durationMs: now() - stepStarted,
      });
      outputs.push(split.body);
      lastRan = step;
      if (stopped) break;
    }
    trace.totalDurationMs = now() - started;
    onStatus({ running: false, currentStep: outputs.length, totalSteps: steps.length, currentStepName: 'Done', error: '' });
    return {
      text: guard.restore(finalText(outputs, stopped, lastRan)),
      thinking: guard.restore(thinking.trim()),
      trace,
    };
  } catch (e) {
    trace.totalDurationMs = now() - started;
    const message = errorText(e);
    onStatus({ running: false, currentStep: 0, totalSteps: steps.length, currentStepName: '', error: message });
    throw new PipelineFailure(message, trace);
  }
}

/** The root's report pipeline: the run's status, result, thinking and trace until the next run or a clear. */
export function useReportPipeline() {
  const [status, setStatus] = useState<PipelineStatus>(IDLE_PIPELINE);
  const [result, setResult] = useState('');
  const [thinking, setThinking] = useState('');
  const [trace, setTrace] = useState<PipelineTrace | null>(null);
  // A clear during a run leaves that run's answer unused.
  const run = useRef(0);

  const clearPipeline = useCallback(() => {
    run.current += 1;
    setStatus(IDLE_PIPELINE);
    setResult('');
    setThinking('');
    setTrace(null);
  }, []);

  const runPipeline = useCallback(async (args: PipelineRunArgs): Promise<PipelineRunResult> => {
    const id = ++run.current;
    const live = () => run.current === id;
    if (args.pipeline.steps.length === 0) {
      const error = 'Pipeline has no steps.';
      setStatus({ ...IDLE_PIPELINE, error });
      return { error };
    }
    setResult('');
    setThinking('');
    setTrace(null);
    try {
      const out = await executePipeline(args, (s) => live() && setStatus(s));
      if (!live()) return null;
      setResult(out.text);
      setThinking(out.thinking);
      setTrace(out.trace);
      return { text: out.text, thinking: out.thinking };
    } catch (e) {
      if (!live()) return null;
      if (e instanceof PipelineFailure) setTrace(e.trace);
      return { error: errorText(e) };
    }
  }, []);

  return { status, result, thinking, trace, runPipeline, clearPipeline };
}
