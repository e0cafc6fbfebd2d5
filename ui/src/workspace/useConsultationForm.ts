// The consultation form of the root for the window's whole session, with its
// prompt source and domain. The professional and the supervisor typed last are
// remembered for the next fresh form.
import { useCallback, useEffect, useState } from 'react';
import type { InputTemplate } from '../library/defaultLibrary';
import type { ComposerBlock } from '../prompts/build';
import { freshFormData, isSet, LAST_DOCTOR_KEY, LAST_SUPERVISOR_KEY, valueText, type FormData } from '../prompts/formData';
import {
  clearedForm,
  COMPOSER_BLOCKS_KEY,
  PROMPT_MODE_KEY,
  readComposerBlocks,
  readPromptMode,
  readSelectedPipeline,
  SELECTED_PIPELINE_KEY,
  withPrivateMode,
  write,
  type PromptMode,
} from './formState';

export type FormSetter = (next: FormData | ((f: FormData) => FormData)) => void;

export interface NoteSwitches {
  company: boolean;
  person: boolean;
  arbodienst: boolean;
  doctor: boolean;
  supervisor: boolean;
}

export const DEFAULT_NOTE_SWITCHES: NoteSwitches = { company: true, person: false, arbodienst: false, doctor: false, supervisor: false };

export function useConsultationForm(primaryDomain: string) {
  const [formData, setFormData] = useState<FormData>(() => freshFormData());
  const [promptMode, setPromptModeState] = useState<PromptMode>(() => readPromptMode());
  const [composerBlocks, setComposerBlocksState] = useState<ComposerBlock[]>(() => readComposerBlocks());
  const [selectedPipelineId, setSelectedPipelineState] = useState<string | null>(() => readSelectedPipeline());
  const [chosenDomain, setChosenDomain] = useState<string | null>(null);
  const [noteSwitches, setNoteSwitches] = useState<NoteSwitches>(DEFAULT_NOTE_SWITCHES);

  const doctor = valueText(formData.nameCompanyDoctor);
  const supervisor = valueText(formData.supervisor);
  useEffect(() => write(LAST_DOCTOR_KEY, doctor), [doctor]);
  useEffect(() => write(LAST_SUPERVISOR_KEY, supervisor), [supervisor]);

  const setPromptMode = useCallback((m: PromptMode) => {
    write(PROMPT_MODE_KEY, m);
    setPromptModeState(m);
  }, []);
  const setComposerBlocks = useCallback((next: ComposerBlock[] | ((b: ComposerBlock[]) => ComposerBlock[])) => {
    setComposerBlocksState((old) => {
      const blocks = typeof next === 'function' ? next(old) : next;
      write(COMPOSER_BLOCKS_KEY, JSON.stringify(blocks));
      return blocks;
    });
  }, []);
  const setSelectedPipelineId = useCallback((id: string | null) => {
    write(SELECTED_PIPELINE_KEY, id || null);
    setSelectedPipelineState(id || null);
  }, []);

  const domain = chosenDomain ?? primaryDomain;
  const setDomain = useCallback((d: string) => setChosenDomain(d), []);

  /** Clear Form's effect on the form and the domain; the root clears result, run, report and recording. */
  const clearForm = useCallback((inputTemplates: readonly InputTemplate[]) => {
    setFormData((f) => clearedForm(f, inputTemplates));
    setChosenDomain(null);
  }, []);

  /**
   * A fresh consultation form (after a background dispatch), with the
   * remembered professional and supervisor; a private session goes on as a
   * fresh private one.
   */
  const resetForm = useCallback(() => {
    setFormData((f) => ({ ...freshFormData(), is_private: isSet(f.is_private) }));
    setChosenDomain(null);
  }, []);

  const privateMode = isSet(formData.is_private);
  /** Private mode on or off, on a new consultation either way; the root clears result, run, report and recording. */
  const setPrivateMode = useCallback((on: boolean, inputTemplates: readonly InputTemplate[]) => {
    setFormData((f) => withPrivateMode(f, on, inputTemplates));
    setChosenDomain(null);
  }, []);

  return {
    formData,
    setFormData: setFormData as FormSetter,
    promptMode,
    setPromptMode,
    composerBlocks,
    setComposerBlocks,
    selectedPipelineId,
    setSelectedPipelineId,
    domain,
    setDomain,
    privateMode,
    setPrivateMode,
    noteSwitches,
    setNoteSwitches,
    clearForm,
    resetForm,
  };
}

export type ConsultationFormState = ReturnType<typeof useConsultationForm>;
