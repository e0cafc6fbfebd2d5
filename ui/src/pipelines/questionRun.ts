// A pipeline run after a dossier answer: each step reworks the answer, which
// keeps its codes until the run ends; the caller puts the names back.
import type { ModelProfile, ProviderCredential } from '../defaults/productConfig';
import { DossierQuestionError, stepRefusal } from '../privacy/dossier';
import type { ModelGuard } from '../privacy/guard';
import { freshFormData, type FormData } from '../prompts/formData';
import { hydratePrompt, type Snippet } from '../prompts/hydrate';
import { orNull } from '../shared/modelProfile';
import { withoutThinking } from '../shared/thinking';
import { fillStepPlaceholders, type Pipeline, type PipelineStep } from './steps';

export interface QuestionRunProgress {
  isPipeline: true;
  currentStep: number;
  totalSteps: number;
  currentStepName: string;
}

export interface QuestionRunInput {
  pipeline: Pipeline;
  /** The first answer without its thinking, names still coded. */
  firstAnswer: string;
  /** The provider and model the question itself ran on. */
  question: { provider: string; model: string };
  profiles: readonly ModelProfile[];
  credentials: Readonly<Record<string, ProviderCredential | undefined>>;
  snippets: readonly Snippet[];
  /** The question's guard: every step goes out under it, and a step prompt that still names someone stops the run. */
  guard: ModelGuard;
  onProgress?: (progress: QuestionRunProgress) => void;
  form?: FormData;
}

function stepProfile(step: PipelineStep, input: QuestionRunInput): ModelProfile | undefined {
  const { profiles, question } = input;
  return (
    (step.modelProfileId ? profiles.find((p) => p.id === step.modelProfileId) : undefined) ??
    profiles.find((p) => p.provider === question.provider && p.model === question.model) ??
    profiles[0]
  );
}

/** The final answer, codes in place: the last output, or the one before a step whose `stopIf` marker showed. */
export async function runQuestionPipeline(input: QuestionRunInput): Promise<string> {
  const { pipeline } = input;
  const form = input.form ?? freshFormData();
  const original = input.firstAnswer;
  let current = original;
  const total = pipeline.steps.length;
  for (const [i, step] of pipeline.steps.entries()) {
    input.onProgress?.({ isPipeline: true, currentStep: i + 1, totalSteps: total, currentStepName: step.name });
    const profile = stepProfile(step, input);
    const provider = profile?.provider ?? '';
    const credential = input.credentials[provider];
    if (!profile || !credential?.apiKey) {
      throw new DossierQuestionError(`No API key for provider "${provider}" (step: ${step.name}).`);
    }
    const ctx = { input: current, original, systemPrompt: '', userPrompt: '' };
    const systemPrompt = hydratePrompt(fillStepPlaceholders(step.systemPrompt, ctx), input.snippets, form);
    const userPrompt = hydratePrompt(fillStepPlaceholders(step.userPromptTemplate, ctx), input.snippets, form);
    const reply = await input.guard.send(
      {
        provider,
        model: profile.model,
        apiKey: credential.apiKey,
        maxTokens: orNull(profile.maxTokens),
        temperature: orNull(profile.temperature),
        systemPrompt,
        userPrompt,
        thinking: orNull(profile.thinking),
        effort: orNull(profile.effort),
        extendedContext: orNull(profile.extendedContext),
        endpoint: orNull(credential.endpoint),
        promptId: orNull(profile.promptId),
      },
      { refuse: stepRefusal(step.name) },
    );
    const output = withoutThinking(reply);
    if (step.stopIf && output.includes(step.stopIf)) break;
    current = output;
  }
  return current;
}
