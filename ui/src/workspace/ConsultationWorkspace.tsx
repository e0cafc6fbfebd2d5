// The centre of the window: the form of one consultation, from the domain and
// the person to the buttons that preview, generate and dispatch it.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import type { Extension } from '@codemirror/state';
import { Building2, IdCard, UserPlus } from 'lucide-react';
import { getAllCompanies } from '../companies/api';
import type { ProfessionalSummary } from '../companies/types';
import type { InputTemplate } from '../library/defaultLibrary';
import { GenerationStatus } from '../generation/GenerationStatus';
import { GenerationWarmUp } from '../generation/GenerationWarmUp';
import { PipelineProgress } from '../generation/PipelineProgress';
import { useGenerationProgress, type GenerationProgressStore } from '../generation/progress';
import type { PipelineStatus } from '../pipelines/run';
import { sessionOfForm } from '../privacy/guard';
import { valueText, type FormData } from '../prompts/formData';
import type { TranscriptionConfig } from '../recording/audio';
import type { ActiveProfile } from '../shared/modelProfile';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import { SearchSelect } from '../shared/SearchSelect';
import { SessionHeaderEditor } from '../shared/SessionHeaderEditor';
import { consultationSchema, PRIVATE_SESSION_SCHEMA, type HeaderValues } from '../shared/sessionHeader';
import { specialtyOptions, type SpecialtyDefinition } from '../specialties/specialtyList';
import { ProductConfig } from '../defaults/productConfig';
import { applyHeader, defaultInputText, headerValuesOf, isPrivateSession, recordingOwnerLabel } from './formState';
import { PromptSource, type PromptSourceProps } from './PromptSource';
import { sessionDocumentLine } from './promptSource';
import { SessionSection, type SessionRecordingProps } from './SessionSection';
import type { FoundNotes } from './useContextNotes';
import type { FormSetter, NoteSwitches } from './useConsultationForm';
import { folderDate } from '../prompts/folderNames';
import { folderPersonName, LOAD_LAST_TIP, NO_EPISODE_TIP } from './useSessionLoader';
import './workspace.css';


/** The prompt source's props come from the root unchanged. */
export interface ConsultationWorkspaceProps extends Omit<PromptSourceProps, 'formData'> {
  formData: FormData;
  setFormData: FormSetter;
  inputTemplates: InputTemplate[];
  /** The pipeline run's progress; shown while it runs. */
  pipelineStatus?: PipelineStatus | null;
  /** The foreground call: the Generate row and its status panel follow it, the rest of the form does not. */
  progress: GenerationProgressStore;
  error: string | null;
  saving: boolean;
  hasApiKey: boolean;
  transcriptionConfig: TranscriptionConfig;
  speakerLabels: boolean;
  onOpenTranscriptionSettings: () => void;
  recording: SessionRecordingProps;
  domain: string;
  setDomain: (d: string) => void;
  domains: SpecialtyDefinition[];
  primaryDomain: string;
  sessionDocumentLabels: string[];
  onGenerate: () => void;
  onCancelGenerate: () => void;
  onGenerateInBackground: () => void;
  onPreview: () => void;
  onClear: () => void;
  onLoadPreviousConsultation: () => void;
  /** An episode was opened: Load Last Session and the overview use it. */
  hasEpisode: boolean;
  onOpenOverview: () => void;
  onAddReferral: () => void;
  onAddTodo: () => void;
  onSelectExistingPerson: (folder: string) => void;
  onOpenNewPerson: () => void;
  onOpenNewCompany: () => void;
  vaultPath: string | null;
  persons: ProfessionalSummary[];
  noteSwitches: NoteSwitches;
  setNoteSwitches: (s: NoteSwitches) => void;
  notes: FoundNotes;
  activeProfile: () => ActiveProfile | null;
  summaryPrompts: { system: string; user: string };
  /** The selection actions of an editor, by its id ("transcription", "patient_details", "doctor_input", "header"). */
  selectionExtensionFor: (editorId: string) => Extension[];
  children?: ReactNode;
}

export const LANGUAGES = ['Dutch', 'English', 'French', 'German'] as const;
export const DOCTOR_INPUT_HINT = 'This field is not saved. It provides instructions to the LLM for report generation.';
export const BACKGROUND_TIP =
  "Save the form and let the AI write the report while you move on. Find it under 'In progress' in the sidebar when it's ready to review.";
export const SESSION_DOCS_TIP = 'These extra documents are generated from this session and need checking:';

const NOTE_LABELS: Record<keyof NoteSwitches, string> = {
  company: 'Company notes',
  person: 'Person notes',
  arbodienst: 'Arbodienst notes',
  doctor: 'Doctor notes',
  supervisor: 'Supervisor notes',
};

/** "{name} ({date of birth})" when the folder name holds one. */
export function personOptionLabel(p: ProfessionalSummary): string {
  const folder = p.folder_name ?? p.name;
  const dob = folderDate(folder);
  const name = p.name?.trim() || folderPersonName(folder);
  return dob ? `${name} (${dob})` : name;
}

function InputField(props: {
  id: 'patient_details' | 'doctor_input';
  label: string;
  value: string;
  onChange: (v: string) => void;
  inputTemplates: InputTemplate[];
  placeholder: string;
  extensions?: Extension[];
  children?: ReactNode;
}) {
  const own = props.inputTemplates.filter((t) => t.field === props.id);
  const add = (id: string) => {
    const t = own.find((x) => x.id === id);
    if (!t) return;
    props.onChange(props.value.trim() === '' ? t.content : `${props.value}\n\n${t.content}`);
  };
  return (
    <section className="cw-section" aria-label={props.label}>
      <div className="cw-section-head">
        <h3 className="cw-title">{props.label}</h3>
        {own.length > 0 && (
          <select className="form-input cw-small-select" aria-label={`Add template to ${props.label}`} value="" onChange={(e) => add(e.target.value)}>
            <option value="">Add template...</option>
            {own.map((t) => (
              <option key={t.id} value={t.id}>
                {t.isDefault ? `★ ${t.name}` : t.name}
              </option>
            ))}
          </select>
        )}
      </div>
      {props.children}
      <MarkdownEditor
        value={props.value}
        onChange={props.onChange}
        placeholder={props.placeholder}
        ariaLabel={props.label}
        height="140px"
        variant="default"
        allowFullscreen
        extraExtensions={props.extensions}
      />
    </section>
  );
}

/** The five switches of the background notes; one without notes is disabled. */
export function NoteSwitchesView({ switches, onChange, notes }: { switches: NoteSwitches; onChange: (s: NoteSwitches) => void; notes: FoundNotes }) {
  return (
    <section className="cw-section" aria-label="Background notes">
      <h3 className="cw-title">Background notes</h3>
      <div className="cw-notes">
        {(Object.keys(NOTE_LABELS) as (keyof NoteSwitches)[]).map((k) => {
          const has = notes[k] !== '';
          const extra = k === 'arbodienst' && notes.arbodienstName ? ` (${notes.arbodienstName})` : '';
          return (
            <label key={k} className={`cw-check${has ? '' : ' is-disabled'}`}>
              <input
                type="checkbox"
                role="switch"
                disabled={!has}
                checked={has && switches[k]}
                onChange={(e) => onChange({ ...switches, [k]: e.target.checked })}
              />
              {`${NOTE_LABELS[k]}${extra}${has ? '' : ' (none present)'}`}
            </label>
          );
        })}
      </div>
    </section>
  );
}

type GenerateSectionProps = Pick<
  ConsultationWorkspaceProps,
  'progress' | 'saving' | 'pipelineStatus' | 'hasApiKey' | 'sessionDocumentLabels' | 'error' | 'onClear' | 'onPreview' | 'onGenerate' | 'onCancelGenerate' | 'onGenerateInBackground'
> & { language: string; onLanguage: (language: string) => void };

/** Language, Clear, Preview, Generate or Stop, the background dispatch and the running call's progress. */
function GenerateSection(p: GenerateSectionProps) {
  const { loading, status, startedAt } = useGenerationProgress(p.progress);
  const blocked = loading || p.saving || p.pipelineStatus?.running === true;
  const canGenerate = !blocked && p.hasApiKey;
  const docs = sessionDocumentLine(p.sessionDocumentLabels);
  return (
    <section className="cw-section cw-actions" aria-label="Generate">
      <div className="cw-row">
        <label className="cw-inline">
          <span>Language</span>
          <select className="form-input" value={p.language || 'Dutch'} onChange={(e) => p.onLanguage(e.target.value)}>
            {LANGUAGES.map((l) => (
              <option key={l} value={l}>
                {l}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="btn btn-secondary" onClick={p.onClear}>
          Clear Form
        </button>
      </div>
      <div className="cw-row">
        <button type="button" className="btn btn-secondary" disabled={blocked} onClick={p.onPreview}>
          Preview
        </button>
        {loading ? (
          <button type="button" className="btn btn-danger" onClick={p.onCancelGenerate}>
            Stop
          </button>
        ) : (
          <button type="button" className="btn btn-primary" disabled={!canGenerate} onClick={p.onGenerate}>
            Generate
          </button>
        )}
        <button type="button" className="btn btn-secondary" disabled={!canGenerate} title={BACKGROUND_TIP} onClick={p.onGenerateInBackground}>
          Save &amp; generate in background
        </button>
      </div>
      {docs && (
        <p className="cw-muted" title={[SESSION_DOCS_TIP, ...p.sessionDocumentLabels].join('\n')}>
          {docs}
        </p>
      )}
      {p.pipelineStatus?.running ? (
        <PipelineProgress status={p.pipelineStatus} />
      ) : (
        loading && <GenerationStatus status={status} startedAt={startedAt} />
      )}
      {!loading && <GenerationWarmUp />}
      {p.error && (
        <p className="cw-error" role="alert">
          {p.error}
        </p>
      )}
    </section>
  );
}

export function ConsultationWorkspace(p: ConsultationWorkspaceProps) {
  const form = p.formData;
  const set = (key: string, value: string | boolean) => p.setFormData((f) => ({ ...f, [key]: value }));
  const privateSession = isPrivateSession(form);
  const schema = useMemo(
    () => (privateSession ? PRIVATE_SESSION_SCHEMA : consultationSchema(ProductConfig.features.sickLeaveTracking)),
    [privateSession],
  );
  const [sessionError, setSessionError] = useState<string | null>(null);
  const [clientNames, setClientNames] = useState<string[]>([]);
  const ext = p.selectionExtensionFor;

  useEffect(() => {
    let live = true;
    getAllCompanies(p.vaultPath).then(
      (list) => live && setClientNames((list ?? []).filter((c) => (c.organization_type ?? 'client') === 'client').map((c) => c.name)),
      () => live && setClientNames([]),
    );
    return () => {
      live = false;
    };
  }, [p.vaultPath]);

  // Once the library is there, empty input fields take their field's default input template.
  const { inputTemplates, setFormData } = p;
  useEffect(() => {
    setFormData((f) => {
      let next = f;
      for (const field of ['patient_details', 'doctor_input'] as const) {
        const d = defaultInputText(inputTemplates, field);
        if (d !== '' && valueText(f[field]).trim() === '') next = { ...next, [field]: d };
      }
      return next;
    });
  }, [inputTemplates, setFormData]);

  const personOptions = useMemo(
    () => p.persons.filter((x) => x.folder_name).map((x) => ({ value: x.folder_name!, label: personOptionLabel(x) })),
    [p.persons],
  );
  const headerValues = useMemo(() => headerValuesOf(form), [form]);
  const onHeader = (v: HeaderValues, body: string) => p.setFormData((f) => applyHeader(f, v, body));

  return (
    <div className="cw-form">
      <section className="cw-section" aria-label="Person">
        <div className="cw-row">
          <label className="cw-inline">
            <span>Domain</span>
            <select className="form-input" value={p.domain} onChange={(e) => p.setDomain(e.target.value)}>
              {specialtyOptions(p.domains).map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                </option>
              ))}
              {!p.domains.some((d) => d.name === p.domain) && <option value={p.domain}>{p.domain}</option>}
            </select>
          </label>
          <SearchSelect
            className="cw-grow"
            options={personOptions}
            value=""
            onChange={p.onSelectExistingPerson}
            placeholder="Choose an existing person..."
            resetAfterSelect
          />
          <button type="button" className="icon-plain" title="New person" aria-label="New person" onClick={p.onOpenNewPerson}>
            <UserPlus size={16} aria-hidden />
          </button>
          <button type="button" className="icon-plain" title="New company" aria-label="New company" onClick={p.onOpenNewCompany}>
            <Building2 size={16} aria-hidden />
          </button>
          <button type="button" className="icon-plain" title="Person overview" aria-label="Person overview" disabled={!p.hasEpisode} onClick={p.onOpenOverview}>
            <IdCard size={16} aria-hidden />
          </button>
        </div>
        <SessionHeaderEditor
          schema={schema}
          values={headerValues}
          body={valueText(form.case_details)}
          onChange={onHeader}
          height="240px"
          placeholder="Case details"
          ariaLabel="Session header"
          companyNames={clientNames}
          extraExtensions={ext('header')}
        />
        <div className="cw-row">
          <label className="cw-check">
            <input type="checkbox" checked={form.is_preventative === true} onChange={(e) => set('is_preventative', e.target.checked)} />
            Preventive
          </label>
          <label className="cw-inline">
            <span>Professional</span>
            <input className="form-input" value={valueText(form.nameCompanyDoctor)} onChange={(e) => set('nameCompanyDoctor', e.target.value)} />
          </label>
          <label className="cw-inline">
            <span>Supervisor</span>
            <input className="form-input" value={valueText(form.supervisor)} onChange={(e) => set('supervisor', e.target.value)} />
          </label>
        </div>
      </section>

      <SessionSection
        transcription={valueText(form.transcription)}
        onTranscriptionChange={(t) => set('transcription', t)}
        transcriptionConfig={p.transcriptionConfig}
        speakerLabels={p.speakerLabels}
        onOpenTranscriptionSettings={p.onOpenTranscriptionSettings}
        recording={p.recording}
        ownerLabel={recordingOwnerLabel(form)}
        activeProfile={p.activeProfile}
        summaryPrompts={p.summaryPrompts}
        guardScope={{ vaultPath: p.vaultPath, session: sessionOfForm(form) }}
        error={sessionError}
        onError={setSessionError}
        extensions={ext('transcription')}
      />

      <InputField
        id="patient_details"
        label="Details"
        value={valueText(form.patient_details)}
        onChange={(v) => set('patient_details', v)}
        inputTemplates={p.inputTemplates}
        placeholder="Person details, history, work..."
        extensions={ext('patient_details')}
      >
        <button
          type="button"
          className="btn btn-secondary btn-small cw-self-start"
          title={p.hasEpisode ? LOAD_LAST_TIP : NO_EPISODE_TIP}
          onClick={p.onLoadPreviousConsultation}
        >
          Load Last Session
        </button>
      </InputField>

      <InputField
        id="doctor_input"
        label="Doctor Input"
        value={valueText(form.doctor_input)}
        onChange={(v) => set('doctor_input', v)}
        inputTemplates={p.inputTemplates}
        placeholder="Instructions for the report..."
        extensions={ext('doctor_input')}
      >
        <p className="cw-muted">{DOCTOR_INPUT_HINT}</p>
        <div className="cw-row">
          {/* The report panel has a Refer of its own; this one names its place. */}
          <button
            type="button"
            className="btn btn-secondary btn-small"
            aria-label="Refer from Doctor Input"
            title="Note a referral now — written to the person's todo.md"
            onClick={p.onAddReferral}
          >
            Refer
          </button>
          <button type="button" className="btn btn-secondary btn-small" title="Add a to-do now — written to the person's todo.md" onClick={p.onAddTodo}>
            To-do
          </button>
        </div>
      </InputField>

      <NoteSwitchesView switches={p.noteSwitches} onChange={p.setNoteSwitches} notes={p.notes} />

      <PromptSource {...p} formData={form} />

      <GenerateSection {...p} language={valueText(form.Language)} onLanguage={(l) => set('Language', l)} />
      {p.children}
    </div>
  );
}
