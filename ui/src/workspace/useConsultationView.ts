// The root's consultation view: the form with everything it drives (persons,
// notes, the held recording, generation, the save flow), handed to the
// workspace as its props.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { ProductConfig } from '../defaults/productConfig';
import { useReportGeneration, type GenerationInput } from '../generation/useReportGeneration';
import type { OverviewTarget } from '../persons/usePersonOverview';
import { valueText, type FormData } from '../prompts/formData';
import { CLOUD_PROVIDER, transcriptionConfigFrom } from '../recording/audio';
import { useAudioDropHandlers, useHeldRecording } from '../recording/heldRecording';
import { useTranscription } from '../recording/useTranscription';
import { formPersonFolder } from '../prompts/folderNames';
import type { StoredReport } from '../reports/followUp';
import { useSaveFlow } from '../reports/useSaveFlow';
import type { ReportWorkspace } from '../reports/useReportWorkspace';
import type { ConfirmRequest } from '../shared/confirm';
import type { ToastType } from '../shared/toasts';
import type { SettingsStore } from '../settings/useSettingsStore';
import type { LibraryStore } from '../library/useLibraryStore';
import type { ServerPromptSelection } from '../prompts/serverPrompt';
import { activeGenerationProfile } from '../pipelines/profile';
import { primarySpecialtyName } from '../specialties/specialtyList';
import type { EpisodeRef } from '../specialties/targets';
import type { OpenModal } from '../shared/modals';
import type { CompanyModal } from '../companies/types';
import type { PersonModal } from '../persons/personForm';
import type { VaultIndexStore } from '../vault/useVaultIndexStore';
import type { ConsultationWorkspaceProps } from './ConsultationWorkspace';
import { holdsConsultation } from './formState';
import { categoryForDomain } from './promptSource';
import { useContextNotes, usePersons } from './useContextNotes';
import type { ConsultationFormState } from './useConsultationForm';
import { useSessionLoader, withoutKey } from './useSessionLoader';
import { useFormPatientMemory } from '../memory/useMemory';
import type { Extension } from '@codemirror/state';

export const CLEAR_FORM: ConfirmRequest = {
  title: 'Clear Form',
  message: 'Are you sure? This will clear all person details, session notes, and the generated report.',
  confirmLabel: 'Clear',
  cancelLabel: 'Cancel',
};

const SPEAKER_MODELS = ['transcribing_diarization', 'transcribing_dia2'];

/** What the consultation reads of the window's settings root. */
export interface ConsultationConfig {
  settings: SettingsStore;
  library: LibraryStore;
  serverPrompt: ServerPromptSelection | null;
  clearServerPrompt: () => void;
  openSettings: () => void;
}

export interface ConsultationViewDeps {
  vaultPath: string | null;
  /** The consultation form, which the to-do dialogs and the item actions read too. */
  form: ConsultationFormState;
  config: ConsultationConfig;
  vault: VaultIndexStore;
  report: ReportWorkspace;
  refresh: () => unknown;
  confirm: (r: ConfirmRequest) => Promise<boolean>;
  showToast: (message: string, type: ToastType) => void;
  openModal: OpenModal<PersonModal | CompanyModal>;
  openOverview: (t: OverviewTarget) => void;
  /** The credit check before a generation, and the credit display's refresh after one. */
  ensureCredit: () => boolean | Promise<boolean>;
  refreshCredit: () => unknown;
  /** Started after a save with the stored report (the memory proposal). */
  onReportSaved: (report: StoredReport, text: string) => void;
  selectionExtensionFor: (editorId: string) => Extension[];
  onAddReferral: () => void;
  onAddTodo: () => void;
}

export function useConsultationView(d: ConsultationViewDeps) {
  const { vaultPath, config, vault, report, refresh, confirm, showToast, openModal } = d;
  const lib = config.library;
  const values = lib.library;
  const settings = config.settings.settings;
  const primary = primarySpecialtyName(values.specialties);
  const f = d.form;
  const { formData, setFormData } = f;

  // The held take or dropped file of the session, and the transcription of dropped files.
  const showMessage = useCallback((text: string, kind: 'error' | 'warning') => showToast(text, kind), [showToast]);
  const held = useHeldRecording({ vaultPath, refreshVault: refresh, showMessage });
  const [clears, setClears] = useState(0);
  const releaseRecording = useCallback(() => {
    held.setHeldRecording(null);
    setClears((n) => n + 1);
  }, [held]);
  const transcription = useTranscription();
  const transcriptionConfig = useMemo(() => transcriptionConfigFrom(settings), [settings]);
  const drop = useAudioDropHandlers({
    vaultPath,
    transcriptionConfig: () => transcriptionConfig,
    transcribeFile: transcription.transcribeFile,
    setHeldRecording: held.setHeldRecording,
    appendTranscription: (t) => setFormData((x) => ({ ...x, transcription: valueText(x.transcription).trim() ? `${valueText(x.transcription)}\n\n${t}` : t })),
    showMessage,
  });

  const updateForm = useCallback((changes: FormData) => setFormData((x) => ({ ...x, ...changes })), [setFormData]);
  const generation = useReportGeneration({
    sink: { showReport: report.showReport, clearReport: report.clearReport, setError: report.setError },
    llmSettings: settings.llm,
    library: { templates: values.templates, snippets: values.snippets, pipelines: values.pipelines, systemPrompt: values.systemPrompt, specialties: values.specialties },
    ensureCredit: d.ensureCredit,
    refreshCredit: d.refreshCredit,
    closeOpenReport: () => vault.setCurrentReport(null),
    heldRecording: held.heldRecording,
    onBackgroundStarted: ({ recordingKept }) => {
      f.resetForm();
      report.clearReport();
      if (!recordingKept) releaseRecording();
    },
    updateForm,
    notify: showToast,
  });

  const save = useSaveFlow({
    report,
    formData,
    updateForm,
    specialty: f.domain,
    generationStamp: generation.generationStamp,
    recording: { path: held.heldRecording, onSaved: releaseRecording, onFailed: () => {} },
    vaultPath,
    refresh,
    setCurrentReport: vault.setCurrentReport,
    confirm,
    notify: (m, t) => showToast(m, t ?? 'info'),
    openOverview: d.openOverview,
    onReportSaved: d.onReportSaved,
    sickLeaveTracking: ProductConfig.features.sickLeaveTracking,
    llm: settings.llm,
  });

  /** Everything that goes with one consultation: form, result, pipeline run, open report, held recording. */
  const clearAll = useCallback(() => {
    f.clearForm(values.inputTemplates);
    report.clearReport();
    report.setError(null);
    generation.pipeline.clearPipeline();
    vault.setCurrentReport(null);
    releaseRecording();
  }, [f, values.inputTemplates, report, generation.pipeline, vault, releaseRecording]);

  const loader = useSessionLoader({
    vaultPath,
    form: formData,
    setForm: setFormData,
    setDomain: f.setDomain,
    confirm,
    clearAll,
    notify: showToast,
  });

  // The person's memory, while person memory is on and the form names a person with a date of birth.
  useFormPatientMemory({
    enabled: settings.useCaseMemory,
    name: valueText(formData.patient_name),
    dateOfBirth: valueText(formData.date_of_birth),
    folder: formPersonFolder(formData),
    vaultPath,
    onMemory: useCallback(
      (text: string) => setFormData((x) => (text.trim() === '' ? withoutKey(x, 'patient_memory') : { ...x, patient_memory: text.trim() })),
      [setFormData],
    ),
  });

  const persons = usePersons(vaultPath, vault.vaultIndex ? Object.keys(vault.vaultIndex).length : 0);
  const notes = useContextNotes(formData, setFormData, f.noteSwitches, persons, vaultPath);

  // A domain brings its library category into the picker.
  const { setSelectedCategoryFilter } = lib;
  useEffect(() => {
    setSelectedCategoryFilter(categoryForDomain(f.domain, primary, values.categories));
  }, [f.domain, primary, values.categories, setSelectedCategoryFilter]);

  const input: GenerationInput = {
    formData,
    specialty: f.domain,
    promptMode: f.promptMode,
    composerBlocks: f.composerBlocks,
    selectedTemplateId: values.selectedTemplateId || null,
    selectedPipelineId: f.selectedPipelineId,
    serverPromptSelection: config.serverPrompt,
    vaultPath,
  };
  const profile = activeGenerationProfile(settings.llm);

  const onClear = async () => {
    if (await confirm(CLEAR_FORM)) clearAll();
  };

  // Either way a new consultation starts: what the form holds goes only after the same question as Clear.
  const togglePrivateMode = async () => {
    const unsaved = holdsConsultation(formData, values.inputTemplates) || report.text !== '' || held.heldRecording !== null;
    if (unsaved && !(await confirm(CLEAR_FORM))) return;
    clearAll();
    f.setPrivateMode(!f.privateMode, values.inputTemplates);
    loader.setEpisode(null);
  };

  const workspace: Omit<ConsultationWorkspaceProps, 'children'> = {
    formData,
    setFormData,
    templates: values.templates,
    snippets: values.snippets,
    pipelines: values.pipelines,
    inputTemplates: values.inputTemplates,
    categories: values.categories,
    selectedTemplateId: values.selectedTemplateId,
    setSelectedTemplateId: lib.setSelectedTemplateId,
    selectedPipelineId: f.selectedPipelineId,
    setSelectedPipelineId: f.setSelectedPipelineId,
    categoryFilter: lib.selectedCategoryFilter,
    setCategoryFilter: lib.setSelectedCategoryFilter,
    onToggleTemplateStar: lib.toggleTemplateStarred,
    onToggleSnippetStar: lib.toggleSnippetStarred,
    onTogglePipelineStar: lib.togglePipelineStarred,
    promptMode: f.promptMode,
    setPromptMode: f.setPromptMode,
    composerBlocks: f.composerBlocks,
    setComposerBlocks: f.setComposerBlocks,
    serverPrompt: config.serverPrompt,
    onClearServerPrompt: config.clearServerPrompt,
    activeProvider: profile.provider,
    progress: generation.progress,
    pipelineStatus: generation.pipeline.status,
    error: report.error,
    saving: report.saveState !== 'idle',
    hasApiKey: profile.apiKey.trim() !== '',
    transcriptionConfig,
    speakerLabels: transcriptionConfig.provider === CLOUD_PROVIDER && SPEAKER_MODELS.includes(transcriptionConfig.model),
    onOpenTranscriptionSettings: config.openSettings,
    recording: {
      heldRecording: held.heldRecording,
      saveState: held.saveState,
      clearRequest: held.clearRequest + clears,
      setHeldRecording: held.setHeldRecording,
      onSaveRecording: () =>
        held.saveHeldRecording({
          personName: valueText(formData.patient_name),
          folder: formPersonFolder(formData),
          dateOfBirth: valueText(formData.date_of_birth),
          isPreventive: formData.is_preventative === true,
          date: valueText(formData.date),
          firstSickDay: valueText(formData.first_sick_day_date),
          specialty: f.domain,
          transcription: valueText(formData.transcription),
        }),
      onTranscribeDroppedFile: (p) => void drop.onTranscribeDroppedFile(p),
      isTranscribingFile: transcription.isTranscribing,
    },
    domain: f.domain,
    setDomain: f.setDomain,
    domains: values.specialties,
    primaryDomain: primary,
    sessionDocumentLabels: generation.sessionDocumentLabels(input),
    onGenerate: () => void generation.onGenerate(input),
    onCancelGenerate: generation.onCancelGenerate,
    onGenerateInBackground: () => void generation.onGenerateInBackground(input),
    onPreview: () => void generation.onPreview(input),
    onClear: () => void onClear(),
    onLoadPreviousConsultation: () => void loader.loadLastSession(),
    hasEpisode: loader.episode !== null,
    onOpenOverview: () => {
      if (loader.episode) d.openOverview({ ...loader.episode, openedFor: 'pre-consult' });
    },
    onSelectExistingPerson: (folder) => void loader.selectPerson(folder),
    onOpenNewPerson: () => openModal({ kind: 'person', fillForm: true }),
    onOpenNewCompany: () => openModal({ kind: 'newCompany', onCreated: (name) => setFormData((x) => ({ ...x, company_name: name })) }),
    vaultPath,
    persons,
    noteSwitches: f.noteSwitches,
    setNoteSwitches: f.setNoteSwitches,
    notes,
    activeProfile: () => profile,
    summaryPrompts: { system: values.summarySystemPrompt, user: values.summaryUserPrompt },
    selectionExtensionFor: d.selectionExtensionFor,
    onAddReferral: d.onAddReferral,
    onAddTodo: d.onAddTodo,
  };

  return {
    workspace,
    generation,
    save,
    openEpisode: (ref: EpisodeRef) => void loader.openEpisode(ref),
    selectPerson: (folder: string) => void loader.selectPerson(folder),
    onTranscribeRecording: drop.onTranscribeRecording,
    /** The episode the form was last filled from, or none. */
    episode: loader.episode,
    /** An episode renamed in the vault: the form follows it when it was filled from it. */
    followEpisodeRename: loader.followEpisodeRename,
    /** Private mode of the header: an anonymous session, filled from no episode. */
    privateMode: f.privateMode,
    togglePrivateMode: () => void togglePrivateMode(),
  };
}
