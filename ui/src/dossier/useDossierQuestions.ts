// The conversation of one opening of the question dialog: one question at a
// time, each answer with its names put back, follow-ups carrying the earlier ones.
import { useCallback, useRef, useState } from 'react';
import type { ModelProfile } from '../defaults/productConfig';
import type { DossierScope } from '../privacy/dossier';
import type { Pipeline } from '../pipelines/steps';
import { runQuestionPipeline, type QuestionRunInput, type QuestionRunProgress } from '../pipelines/questionRun';
import type { Snippet } from '../prompts/hydrate';
import { askFirst, questionFailureText, type Credentials, type DossierQuestionSettings, type QuestionRequest } from './ask';
import type { QuestionExchange, ReferralRecipient } from './prompt';

type VaultPath = string | null | undefined;
type PipelineRun = Pick<QuestionRunInput, 'pipeline' | 'snippets' | 'profiles' | 'credentials'>;

export function useDossierQuestions() {
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState('');
  const [history, setHistory] = useState<QuestionExchange[]>([]);
  const [contextTruncated, setContextTruncated] = useState(false);
  const [pipelineProgress, setPipelineProgress] = useState<QuestionRunProgress | null>(null);
  // Read by the next question before React has drawn the last answer.
  const historyRef = useRef<QuestionExchange[]>([]);
  const busy = useRef(false);

  const run = useCallback(async (req: Omit<QuestionRequest, 'history'>, then?: PipelineRun) => {
    if (busy.current) return;
    if (req.question.trim() === '') return setError('Please enter a question.');
    if (!req.settings.apiKey) return setError('No API key configured. Please set one in Settings.');
    busy.current = true;
    setIsLoading(true);
    setError('');
    if (then) {
      const totalSteps = then.pipeline.steps.length;
      setPipelineProgress({ isPipeline: true, currentStep: 0, totalSteps, currentStepName: 'Running Q&A query...' });
    }
    try {
      const first = await askFirst({ ...req, history: historyRef.current }, setContextTruncated);
      const final = then
        ? await runQuestionPipeline({
            ...then,
            firstAnswer: first.answer,
            question: { provider: req.settings.provider, model: req.settings.model },
            guard: first.guard,
            onProgress: setPipelineProgress,
          })
        : first.answer;
      historyRef.current = [...historyRef.current, { question: req.question.trim(), answer: first.guard.restore(final) }];
      setHistory(historyRef.current);
    } catch (e) {
      setError(questionFailureText(e));
    } finally {
      busy.current = false;
      setIsLoading(false);
      setPipelineProgress(null);
    }
  }, []);

  const askQuestion = useCallback(
    (
      scope: DossierScope,
      question: string,
      settings: DossierQuestionSettings,
      vaultPath: VaultPath,
      systemPrompt: string,
      recipient?: ReferralRecipient | null,
    ) => run({ scope, question, settings, vaultPath, systemPrompt, recipient }),
    [run],
  );

  const askQuestionWithPipeline = useCallback(
    (
      scope: DossierScope,
      question: string,
      settings: DossierQuestionSettings,
      vaultPath: VaultPath,
      systemPrompt: string,
      pipeline: Pipeline,
      snippets: readonly Snippet[],
      profiles: readonly ModelProfile[],
      credentials: Credentials,
      recipient?: ReferralRecipient | null,
    ) => run({ scope, question, settings, vaultPath, systemPrompt, recipient }, { pipeline, snippets, profiles, credentials }),
    [run],
  );

  const clearHistory = useCallback(() => {
    historyRef.current = [];
    setHistory([]);
    setError('');
    setContextTruncated(false);
    setPipelineProgress(null);
  }, []);

  return { isLoading, error, history, contextTruncated, pipelineProgress, askQuestion, askQuestionWithPipeline, clearHistory };
}

export type DossierQuestions = ReturnType<typeof useDossierQuestions>;
