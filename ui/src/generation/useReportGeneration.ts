// The root's report generation: preview, foreground call with stop, background
// dispatch, session documents. The report text, its thinking and the error line
// belong to the report workspace; this writes them through the sink.
import { useCallback, useInsertionEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '../bridge';
import type { LlmSettings } from '../defaults/productConfig';
import { modelProfileStamp, promptHashFor, type ProvenanceStamp } from '../lib/provenance';
import { useReportPipeline } from '../pipelines/run';
import { dispatchBackground, openGuard, pseudonymiseFormData, sessionOfForm, type GuardScope } from '../privacy/guard';
import { buildPrompts } from '../prompts/build';
import { valueText, type FormData } from '../prompts/formData';
import type { Snippet, Template } from '../prompts/hydrate';
import { mapServerPromptVariables, type ServerPromptSelection } from '../prompts/serverPrompt';
import { orNull } from '../shared/modelProfile';
import { saveRecordingToVault } from '../recording/api';
import { formEpisodeName, formReportTitle, sessionDocumentTitle } from '../prompts/folderNames';
import { resolvePersonFolder, saveSessionEpisode } from '../reports/sessionTarget';
import { splitAnswerThinking, splitReportThinking } from '../shared/thinking';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import type { ToastType } from '../shared/toasts';
import type { OpenPreview, PreviewData } from './preview';
import { activeGenerationProfile, modelArgs, type GenerationProfile } from '../pipelines/profile';
import {
  chooseRoute,
  previewRouteOf,
  promptSource,
  selectedPipeline,
  SERVER_PROMPT_TEMPLATE,
  type GenerationInput,
  type GenerationLibrary,
  type PromptSource,
} from './routes';
import { createGenerationProgress, type GenerationStatus } from './progress';
import { findSessionDocuments, sessionDocumentPrompt } from './sessionDocuments';

export type { GenerationInput, GenerationLibrary } from './routes';
export type { GenerationProfile } from '../pipelines/profile';

export type { GenerationStatus } from './progress';

/** Where the controller puts what the report panel shows. */
export interface ReportSink {
  showReport: (text: string, thinking: string) => void;
  clearReport: () => void;
  setError: (text: string | null) => void;
}

/** What the root tells after a background job started; the held take stays when it could not be filed. */
export interface BackgroundStarted {
  recordingKept: boolean;
}

export interface ReportGenerationDeps {
  sink: ReportSink;
  /** The model settings with the keys filled in. */
  llmSettings: LlmSettings;
  library: GenerationLibrary;
  /** The credit check before anything is sent. */
  ensureCredit: () => boolean | Promise<boolean>;
  /** Refreshes the credit display after a Generate. */
  refreshCredit: () => unknown;
  /** Closes the report the panel has open from the vault. */
  closeOpenReport: () => void;
  /** The temporary recording of the session, filed with a background dispatch; none without one. */
  heldRecording: string | null;
  /** After a started background job: the root resets the form, the recording (unless kept) and a private session. */
  onBackgroundStarted: (outcome: BackgroundStarted) => void;
  /** Form fields a generation changed: the folder of a private session created on the way. */
  updateForm: (changes: FormData) => void;
  notify: (message: string, type: ToastType) => void;
}

export const NO_API_KEY = 'Please provide an API key for the selected provider in the settings.';
export const NO_TEMPLATE_CONTENT = 'No valid template found. Please create a template with content in Settings.';
export const NO_TEMPLATE_CONTENT_OR_DEFAULT =
  'No valid template found. Please create a template with content in Settings, or reset to default template.';
export const NO_PERSON_OR_DATE = 'Person Name and Date are required to dispatch a background report.';
export const RECEIVE_DELAY_MS = 800;

const SERVER_SUMMARY =
  'The prompt itself lives on the server and is not visible here. Only the variables below are sent, together with the prompt id — your local template and system prompt are NOT sent.';
const LOCAL_SUMMARY = 'The prompts below are exactly what is sent.';
const pipelineSummary = (name: string, steps: number) =>
  `The "${name}" pipeline runs instead of a single call: ${steps} step(s), each its own request, each on its own model profile. The prompts below are what step 1 receives as {{systemPrompt}} and {{userPrompt}} — later steps build on earlier output, so their exact text cannot be known until the run happens.`;

/** The prompts and library of one generation. */
export interface PromptOptions {
  systemPrompt: string;
  template: Pick<Template, 'name' | 'content'>;
  snippets: readonly Snippet[];
  templates: readonly Template[];
  formData: FormData;
  /** The vault whose records name the form's person and organisation. */
  vaultPath: string | null;
}

export interface GenerateOptions extends PromptOptions {
  profile: GenerationProfile;
  serverPrompt?: ServerPromptSelection | null;
}

export interface BackgroundOptions extends PromptOptions {
  profile: GenerationProfile;
  vaultPath: string | null;
  specialty: string;
  sessionDocumentText: string;
}

export interface SessionDocumentOptions extends BackgroundOptions {
  /** The finished report the documents are written from. */
  consultation: string;
}

export interface PreviewOptions extends PromptOptions {
  profile: Pick<GenerationProfile, 'provider' | 'promptId' | 'apiKey'>;
  serverPrompt?: ServerPromptSelection | null;
  sessionDocumentText: string;
  pipeline?: { name: string; stepCount: number } | null;
}

export interface BackgroundTarget {
  patient: string;
  specialty: string;
  episode: string;
  filename: string;
  vaultPath: string | null;
}

const blank = (text: string | null | undefined) => (text ?? '').trim() === '';
const trimmedOrNull = (value: unknown) => valueText(value as FormData[string]).trim() || null;
const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
/** Whom a generation's texts are about: the form's person and organisation. */
const sessionScope = (form: FormData, vaultPath: string | null): GuardScope => ({ vaultPath, session: sessionOfForm(form) });

export function useReportGeneration(deps: ReportGenerationDeps) {
  const [progress] = useState(createGenerationProgress);
  const setStatus = useCallback((status: GenerationStatus) => progress.set({ status }), [progress]);
  const [generationStamp, setGenerationStamp] = useState<ProvenanceStamp | null>(null);
  const [preview, setPreview] = useState<PreviewData | null>(null);
  const pipeline = useReportPipeline();
  const { clearPipeline, runPipeline } = pipeline;
  // Each foreground call has a number; a stop or a newer call makes an older answer stale.
  const callId = useRef(0);
  const stopped = useRef(false);
  const previewInput = useRef<GenerationInput | null>(null);
  // A preview is drawn once its names are read; a later preview or a close makes it stale.
  const previewCall = useRef(0);
  const current = useRef(deps);
  useInsertionEffect(() => {
    current.current = deps;
  });

  const generateReport = useCallback(async (o: GenerateOptions): Promise<string | null> => {
    const { sink } = current.current;
    const hosted = o.serverPrompt ?? null;
    if (blank(o.profile.apiKey)) {
      sink.setError(NO_API_KEY);
      return null;
    }
    if (!hosted && blank(o.template.content)) {
      sink.setError(NO_TEMPLATE_CONTENT_OR_DEFAULT);
      return null;
    }
    const id = ++callId.current;
    stopped.current = false;
    const live = () => callId.current === id && !stopped.current;
    // Asked for before the "sending" state is drawn: the reads travel while it paints.
    const opening = openGuard(sessionScope(o.formData, o.vaultPath));
    progress.set({ loading: true, startedAt: Date.now(), status: 'sending' });
    sink.setError(null);
    sink.clearReport();
    setGenerationStamp(null);
    setPreview(null);
    try {
      const guard = await opening;
      const data = pseudonymiseFormData(o.formData);
      let prompts: { systemPrompt: string; userPrompt: string };
      let promptId: string | null;
      let promptVariables: unknown;
      if (hosted) {
        prompts = { systemPrompt: '', userPrompt: '' };
        promptId = hosted.promptId;
        promptVariables = mapServerPromptVariables(hosted, data).variables;
      } else {
        const built = buildPrompts(o.systemPrompt, o.template, o.snippets, data, o.templates);
        // Coded here already, so the stamp's digest is of the text that leaves.
        prompts = { systemPrompt: guard.code(built.systemPrompt), userPrompt: guard.code(built.userPrompt) };
        promptId = orNull(o.profile.promptId);
        promptVariables = promptId ? data : null;
      }
      const promptHash = await promptHashFor(o.profile.provider, promptId, promptVariables != null, prompts.systemPrompt, prompts.userPrompt);
      await delay(RECEIVE_DELAY_MS);
      // A stop before the request leaves nothing sent.
      if (!live()) return null;
      // Sent before the status is drawn, so the request does not wait for the paint.
      const sending = guard.send({
        ...modelArgs(o.profile),
        ...prompts,
        promptId,
        promptVariables,
        serverPromptModel: hosted ? hosted.model : null,
      });
      setStatus('receiving');
      const answer = await sending;
      if (!live()) return null;
      const split = splitAnswerThinking(answer);
      const content = guard.restore(split.body);
      const thinking = guard.restore(split.thinking);
      current.current.sink.showReport(content, thinking);
      setGenerationStamp({
        module: 'core',
        promptHash,
        modelProfile: modelProfileStamp(o.profile.name, o.profile.provider, o.profile.model),
      });
      setStatus('done');
      return content;
    } catch (e) {
      if (live()) {
        current.current.sink.setError(errorText(e));
        setStatus('idle');
      }
      return null;
    } finally {
      if (callId.current === id) progress.set({ loading: false, startedAt: null });
    }
  }, [progress, setStatus]);

  const cancelForegroundGeneration = useCallback(() => {
    stopped.current = true;
    progress.set({ loading: false, startedAt: null, status: 'idle' });
    setGenerationStamp(null);
    current.current.sink.setError(null);
  }, [progress]);

  /** The person folder of the form; a private session's folder is created and the form told. */
  const personFolder = async (form: FormData, vaultPath: string | null) => {
    const resolved = await resolvePersonFolder(form, vaultPath);
    if (resolved.formUpdate) current.current.updateForm(resolved.formUpdate);
    return { folder: resolved.folder, form: resolved.formUpdate ? { ...form, ...resolved.formUpdate } : form };
  };

  const backgroundArgs = (o: BackgroundOptions, form: FormData, folder: string) => ({
    patientName: folder,
    episodeName: formEpisodeName(form),
    specialty: o.specialty,
    vaultPath: o.vaultPath,
    reportDate: valueText(form.date),
    appointmentDatetime: trimmedOrNull(form.appointment_datetime),
    authorSpecialty: null,
    authorName: null,
    recordingFilename: null,
    ...modelArgs(o.profile),
    modelProfileName: o.profile.name,
  });

  const dispatchSessionDocuments = useCallback(async (o: SessionDocumentOptions): Promise<number> => {
    const form = o.formData;
    if (blank(o.profile.apiKey) || blank(o.template.content) || blank(valueText(form.patient_name)) || blank(valueText(form.date))) return 0;
    const docs = findSessionDocuments(o.sessionDocumentText, o.snippets, o.templates);
    if (docs.length === 0) return 0;
    try {
      const { folder, form: named } = await personFolder(form, o.vaultPath);
      const data = pseudonymiseFormData(named);
      const { systemPrompt } = buildPrompts(o.systemPrompt, o.template, o.snippets, data, o.templates);
      await saveSessionEpisode({ patient: folder, episode: formEpisodeName(named), specialty: o.specialty }, named, o.vaultPath);
      const jobs = docs.map((doc) => ({
        ...backgroundArgs(o, named, folder),
        title: sessionDocumentTitle(named, doc.label),
        reportType: doc.reportType,
        displayFilename: doc.label,
        caseDetails: null,
        systemPrompt,
        userPrompt: sessionDocumentPrompt(doc, data, o.snippets, o.templates, o.consultation),
        promptId: null,
        sessionDocuments: null,
      }));
      await dispatchBackground(sessionScope(named, o.vaultPath), jobs);
      return jobs.length;
    } catch (e) {
      logger.error('Session document dispatch failed:', e);
      current.current.sink.setError(errorText(e));
      return 0;
    }
  }, []);

  /** Files the held take in the episode of a started job; false when it stays held. */
  const fileHeldRecording = async (form: FormData, folder: string, specialty: string, vaultPath: string | null) => {
    const { heldRecording, notify } = current.current;
    if (!heldRecording) return true;
    try {
      await saveRecordingToVault({
        sourcePath: heldRecording,
        patientFolder: folder,
        episodeName: formEpisodeName(form),
        specialty,
        // The default vault goes as the empty text to this command.
        vaultPath: vaultPath ?? '',
        transcript: trimmedOrNull(form.transcription),
      });
      return true;
    } catch (e) {
      // The report is on its way; the take stays held so it can still be saved.
      logger.warn('Saving the recording after a background dispatch failed:', e);
      notify(`Failed to save recording: ${errorText(e)}`, 'warning');
      return false;
    }
  };

  const generateInBackground = useCallback(async (o: BackgroundOptions): Promise<boolean> => {
    const { sink } = current.current;
    const fail = (message: string) => {
      sink.setError(message);
      return false;
    };
    // Checked before a private folder is made, so a refused dispatch leaves none behind.
    if (blank(o.profile.apiKey)) return fail(NO_API_KEY);
    if (blank(o.template.content)) return fail(NO_TEMPLATE_CONTENT);
    try {
      const { folder, form } = await personFolder(o.formData, o.vaultPath);
      if (blank(valueText(form.patient_name)) || blank(valueText(form.date))) return fail(NO_PERSON_OR_DATE);
      const data = pseudonymiseFormData(form);
      const prompts = buildPrompts(o.systemPrompt, o.template, o.snippets, data, o.templates);
      const episode = formEpisodeName(form);
      await saveSessionEpisode({ patient: folder, episode, specialty: o.specialty }, form, o.vaultPath);
      const sessionDocuments = findSessionDocuments(o.sessionDocumentText, o.snippets, o.templates).map((d) => ({
        reportType: d.reportType,
        displayFilename: d.label,
        title: sessionDocumentTitle(form, d.label),
        userPrompt: sessionDocumentPrompt(d, data, o.snippets, o.templates),
      }));
      await dispatchBackground(sessionScope(form, o.vaultPath), [
        {
          ...backgroundArgs(o, form, folder),
          title: formReportTitle(form),
          reportType: 'consultation',
          displayFilename: null,
          caseDetails: trimmedOrNull(form.case_details),
          ...prompts,
          promptId: orNull(o.profile.promptId),
          sessionDocuments,
        },
      ]);
      const filed = await fileHeldRecording(form, folder, o.specialty, o.vaultPath);
      current.current.sink.clearReport();
      current.current.onBackgroundStarted({ recordingKept: !filed });
      return true;
    } catch (e) {
      logger.error('Background dispatch failed:', e);
      return fail(errorText(e));
    }
  }, []);

  const cancelBackgroundGeneration = useCallback(async (t: BackgroundTarget): Promise<boolean> => {
    try {
      await invoke<null>('cancel_background_report_generation', { ...t });
      return true;
    } catch (e) {
      logger.error('Cancel background generation failed:', e);
      current.current.sink.setError(errorText(e));
      return false;
    }
  }, []);

  const previewReport = useCallback((o: PreviewOptions): boolean => {
    const cloudRecipe = o.profile.provider.toLowerCase() === 'orvane-cloud' && Boolean(o.serverPrompt || o.profile.promptId?.trim());
    if (!(cloudRecipe && o.serverPrompt) && blank(o.template.content)) {
      current.current.sink.setError(NO_TEMPLATE_CONTENT);
      return false;
    }
    const id = ++previewCall.current;
    const show = async () => {
      // The texts as they would leave: coded with every name the vault knows of the form's person and organisation.
      const guard = await openGuard(sessionScope(o.formData, o.vaultPath));
      const data = pseudonymiseFormData(o.formData);
      const docs = () =>
        findSessionDocuments(o.sessionDocumentText, o.snippets, o.templates).map((d) => ({
          label: d.label,
          reportType: d.reportType,
          userPrompt: guard.code(sessionDocumentPrompt(d, data, o.snippets, o.templates)),
        }));
      let next: PreviewData;
      if (cloudRecipe) {
        const mapped = o.serverPrompt ? mapServerPromptVariables(o.serverPrompt, data) : { variables: data, unmapped: [] };
        const variables = Object.fromEntries(Object.entries(mapped.variables).map(([k, v]) => [k, typeof v === 'string' ? guard.code(v) : v]));
        next = {
          route: 'server-recipe',
          summary: SERVER_SUMMARY,
          variables: JSON.stringify(variables, null, 2),
          unmappedVariables: mapped.unmapped,
          serverPromptId: o.serverPrompt?.promptId ?? o.profile.promptId ?? undefined,
          serverPromptModel: o.serverPrompt?.model ?? undefined,
          sessionDocuments: [],
          pipeline: null,
        };
      } else {
        const prompts = buildPrompts(o.systemPrompt, o.template, o.snippets, data, o.templates);
        next = {
          route: o.pipeline ? 'pipeline' : 'local',
          summary: o.pipeline ? pipelineSummary(o.pipeline.name, o.pipeline.stepCount) : LOCAL_SUMMARY,
          systemPrompt: guard.code(prompts.systemPrompt),
          userPrompt: guard.code(prompts.userPrompt),
          unmappedVariables: [],
          sessionDocuments: docs(),
          pipeline: o.pipeline ?? null,
        };
      }
      if (previewCall.current === id) setPreview(next);
    };
    show().catch((e) => {
      if (previewCall.current === id) current.current.sink.setError(errorText(e));
    });
    return true;
  }, []);

  const clearResult = useCallback(() => {
    current.current.sink.clearReport();
    current.current.sink.setError(null);
    setGenerationStamp(null);
    setStatus('idle');
    clearPipeline();
  }, [clearPipeline, setStatus]);

  // The root's actions behind the workspace's buttons.

  /** The prompts of the input, or the error shown in their place. */
  const sourceOf = (input: GenerationInput): PromptSource | null => {
    const source = promptSource(input, current.current.library);
    if ('error' in source) {
      current.current.sink.setError(source.error);
      return null;
    }
    return source;
  };

  const optionsOf = (profile: GenerationProfile, source: PromptSource, input: GenerationInput) => ({
    profile,
    systemPrompt: source.systemPrompt,
    template: source.template,
    snippets: current.current.library.snippets,
    templates: current.current.library.templates,
    formData: input.formData,
    vaultPath: input.vaultPath,
  });

  const hasCredit = async () => {
    const { ensureCredit } = current.current;
    try {
      return (await ensureCredit()) === true;
    } catch {
      return false;
    }
  };

  const onGenerate = useCallback(
    async (input: GenerationInput): Promise<void> => {
      if (!(await hasCredit())) return;
      const { library, llmSettings, closeOpenReport, refreshCredit, sink } = current.current;
      closeOpenReport();
      clearPipeline();
      const profile = activeGenerationProfile(llmSettings);
      const route = chooseRoute(input, library, profile);
      try {
        if (route === 'hosted') {
          const source = promptSource(input, library);
          const template = 'error' in source ? SERVER_PROMPT_TEMPLATE : source.template;
          await generateReport({
            profile,
            systemPrompt: '',
            template,
            snippets: [],
            templates: library.templates,
            formData: input.formData,
            vaultPath: input.vaultPath,
            serverPrompt: input.serverPromptSelection,
          });
          return;
        }
        const source = sourceOf(input);
        if (!source) return;
        const common = optionsOf(profile, source, input);
        const documents = (consultation: string) =>
          dispatchSessionDocuments({
            ...common,
            consultation,
            vaultPath: input.vaultPath,
            specialty: input.specialty,
            sessionDocumentText: source.sessionDocumentText,
          });
        if (route === 'pipeline') {
          const chosen = selectedPipeline(input, library)!;
          sink.setError(null);
          sink.clearReport();
          setGenerationStamp(null);
          const run = await runPipeline({
            pipeline: chosen,
            template: source.template,
            snippets: library.snippets,
            formData: input.formData,
            systemPrompt: source.systemPrompt,
            llmSettings,
            templates: library.templates,
            vaultPath: input.vaultPath,
          });
          if (run === null) return;
          if ('error' in run) {
            current.current.sink.setError(run.error);
            return;
          }
          const split = splitReportThinking(run.text);
          const thinking = [run.thinking, split.thinking].filter((t) => t !== '').join('\n\n');
          current.current.sink.showReport(split.body, thinking);
          setGenerationStamp(null);
          setStatus('done');
          await documents(split.body);
          return;
        }
        const text = await generateReport(common);
        if (text !== null) await documents(text);
      } finally {
        void Promise.resolve()
          .then(() => refreshCredit())
          .catch(() => {});
      }
    },
    [generateReport, dispatchSessionDocuments, runPipeline, clearPipeline, setStatus],
  );

  const onGenerateInBackground = useCallback(
    async (input: GenerationInput): Promise<boolean> => {
      if (!(await hasCredit())) return false;
      const source = sourceOf(input);
      if (!source) return false;
      return generateInBackground({
        ...optionsOf(activeGenerationProfile(current.current.llmSettings), source, input),
        vaultPath: input.vaultPath,
        specialty: input.specialty,
        sessionDocumentText: source.sessionDocumentText,
      });
    },
    [generateInBackground],
  );

  const onPreview = useCallback(
    (input: GenerationInput): boolean => {
      const { library, llmSettings } = current.current;
      const profile = activeGenerationProfile(llmSettings);
      const route = previewRouteOf(input, library, profile);
      const found = promptSource(input, library);
      let source: PromptSource;
      if ('error' in found) {
        if (!(route === 'server-recipe' && input.serverPromptSelection)) {
          current.current.sink.setError(found.error);
          return false;
        }
        source = { systemPrompt: '', template: SERVER_PROMPT_TEMPLATE, sessionDocumentText: '' };
      } else {
        source = found;
      }
      const chosen = route === 'pipeline' ? selectedPipeline(input, library) : null;
      previewInput.current = input;
      return previewReport({
        ...optionsOf(profile, source, input),
        serverPrompt: input.serverPromptSelection,
        sessionDocumentText: source.sessionDocumentText,
        pipeline: chosen ? { name: chosen.name, stepCount: chosen.steps.length } : null,
      });
    },
    [previewReport],
  );

  const closePreview = useCallback(() => {
    previewCall.current += 1;
    setPreview(null);
  }, []);

  /** "Confirm & Send": Generate on the input the preview was made from. */
  const confirmPreview = useCallback(async () => {
    const input = previewInput.current;
    previewCall.current += 1;
    setPreview(null);
    if (input) await onGenerate(input);
  }, [onGenerate]);

  /** The labels of the session documents the input's template reaches. */
  const sessionDocumentLabels = useCallback((input: GenerationInput): string[] => {
    const found = promptSource(input, current.current.library);
    if ('error' in found) return [];
    const { snippets, templates } = current.current.library;
    return findSessionDocuments(found.sessionDocumentText, snippets, templates).map((d) => d.label);
  }, []);

  const canSend = !blank(activeGenerationProfile(deps.llmSettings).apiKey);
  /** The preview while open; this state alone opens and closes it. */
  const openPreview = useMemo<OpenPreview | null>(
    () => (preview ? { preview, canSend, onGenerateReport: () => void confirmPreview(), onClose: closePreview } : null),
    [preview, canSend, confirmPreview, closePreview],
  );

  return {
    /** The foreground call's state; only the views that show it read it. */
    progress,
    setStatus,
    generationStamp,
    setGenerationStamp,
    preview,
    setPreview,
    openPreview,
    closePreview,
    confirmPreview,
    pipeline,
    previewReport,
    generateReport,
    cancelForegroundGeneration,
    generateInBackground,
    dispatchSessionDocuments,
    cancelBackgroundGeneration,
    clearResult,
    sessionDocumentLabels,
    onGenerate,
    onGenerateInBackground,
    onPreview,
    onCancelGenerate: cancelForegroundGeneration,
  };
}
