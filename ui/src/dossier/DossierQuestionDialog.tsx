// The question dialog over a dossier: filters of the scope, the conversation,
// templates and pipelines, referral recipient, notes and the question editor.
import { useEffect, useId, useInsertionEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Check, ChevronDown, ChevronRight, Copy, Maximize2, Minimize2, Send, X } from 'lucide-react';
import type { ModelProfile, ProviderCredential } from '../defaults/productConfig';
import type { Pipeline } from '../pipelines/steps';
import { isProtected } from '../privacy/guard';
import type { DossierScope } from '../privacy/dossier';
import { freshFormData } from '../prompts/formData';
import { hydratePrompt, type Snippet, type Template } from '../prompts/hydrate';
import { Dialog, ModalPanel } from '../shared/Dialog';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import { SearchSelect, type SearchSelectOption } from '../shared/SearchSelect';
import { questionSettings } from './ask';
import { buildSystemPrompt, isEpisodeScope, isOrganisationScope, scopeDescription, type ReferralRecipient } from './prompt';
import { useBackgroundNotes, useDepartmentOptions, useReferralOrganisations, type ReferralOrganisation } from './useDialogData';
import { useDossierQuestions, type DossierQuestions } from './useDossierQuestions';
import './dossier.css';

export interface DossierQuestionDialogProps {
  isOpen: boolean;
  onClose: () => void;
  scope: DossierScope;
  scopeLabel: string;
  vaultPath: string | null;
  profiles: readonly ModelProfile[];
  activeProfileId: string;
  credentials: Readonly<Record<string, ProviderCredential | undefined>>;
  dossierQaPrompt: string;
  templates?: readonly Template[];
  categories?: readonly string[];
  pipelines?: readonly Pipeline[];
  snippets?: readonly Snippet[];
}

const utcDate = (d: Date) => d.toISOString().slice(0, 10);
const REFERRAL = 'referral';
const steps = (n: number) => `${n} ${n === 1 ? 'step' : 'steps'}`;

function yearAgo(now: Date): string {
  const d = new Date(now);
  d.setUTCFullYear(d.getUTCFullYear() - 1);
  return utcDate(d);
}

export function DossierQuestionDialog(props: DossierQuestionDialogProps) {
  if (!props.isOpen) return null;
  return <QuestionDialogBody {...props} />;
}

function QuestionDialogBody({
  onClose,
  scope,
  scopeLabel,
  vaultPath: givenVault,
  profiles,
  activeProfileId,
  credentials,
  dossierQaPrompt,
  templates = [],
  categories = [],
  pipelines = [],
  snippets = [],
}: DossierQuestionDialogProps) {
  const vaultPath = givenVault;
  const ids = useId();
  const qa = useDossierQuestions();
  const organisationScope = isOrganisationScope(scope);
  const episodeScope = isEpisodeScope(scope);

  const [profileId, setProfileId] = useState(activeProfileId);
  const [question, setQuestion] = useState('');
  const [category, setCategory] = useState<string | null>(null);
  const [templateId, setTemplateId] = useState<string | null>(null);
  const [pipelineId, setPipelineId] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [filtersOpen, setFiltersOpen] = useState(true);
  const [fromDate, setFromDate] = useState(() => scope.fromDate ?? yearAgo(new Date()));
  const [toDate, setToDate] = useState(() => scope.toDate ?? utcDate(new Date()));
  const [department, setDepartment] = useState(scope.department ?? '');
  const [includeSub, setIncludeSub] = useState(scope.includeSubDepartments ?? true);
  const [includeLinked, setIncludeLinked] = useState(scope.includeReferences ?? true);
  const [orgName, setOrgName] = useState('');
  const [professionalId, setProfessionalId] = useState('');
  const [useCompanyNotes, setUseCompanyNotes] = useState(true);
  const [usePersonNotes, setUsePersonNotes] = useState(false);
  const [useServiceNotes, setUseServiceNotes] = useState(false);

  const notes = useBackgroundNotes(scope, vaultPath);
  const departments = useDepartmentOptions(organisationScope ? scope.company : undefined, vaultPath);
  const template = templates.find((t) => t.id === templateId);
  const pipeline = pipelines.find((p) => p.id === pipelineId);
  const referral = !!template?.categories?.includes(REFERRAL);
  const referrals = useReferralOrganisations(referral, vaultPath);
  useEffect(() => {
    if (!referral) {
      setOrgName('');
      setProfessionalId('');
    }
  }, [referral, vaultPath]);

  const settings = questionSettings(profiles, profileId, credentials);
  const inCategory = (c: readonly string[] | undefined) => category === null || (c ?? []).includes(category);
  const qaPipelines = pipelines.filter((p) => (p.categories ?? []).includes('qa') && inCategory(p.categories));
  const choiceOptions: SearchSelectOption[] = [
    ...templates.filter((t) => inCategory(t.categories)).map((t) => ({ value: `tpl:${t.id}`, label: t.name, group: 'Templates' })),
    ...qaPipelines.map((p) => ({ value: `pipe:${p.id}`, label: `${p.name} (${steps(p.steps.length)})`, group: 'Pipelines' })),
  ];

  const choose = (value: string) => {
    if (value.startsWith('tpl:')) {
      const t = templates.find((x) => x.id === value.slice(4));
      if (!t) return;
      setQuestion(hydratePrompt(t.content, snippets, freshFormData(), templates, t.name));
      setTemplateId(t.id);
      setPipelineId(null);
    } else if (value.startsWith('pipe:')) {
      setPipelineId(value.slice(5));
      setTemplateId(null);
    }
  };

  const recipient = (): ReferralRecipient | null => {
    if (!referral) return null;
    const org = referrals.organisations.find((o) => o.name === orgName);
    const pro = org?.professionals.find((p) => p.id === professionalId);
    if (!org && !pro) return null;
    const c = org?.contact ?? {};
    const text = (v: string | null | undefined) => v ?? undefined;
    return {
      orgName: org?.name,
      orgContact: org
        ? { phone: text(c.phone), email: text(c.email), address: text(c.address), postalCode: text(c.postal_code), city: text(c.city) }
        : undefined,
      professional: pro
        ? { name: pro.name, title: text(pro.title), bigRegistration: text(pro.big_registration), specializations: pro.specializations ?? undefined }
        : undefined,
    };
  };

  const sentScope = (): DossierScope => {
    if (organisationScope) {
      const { department: _d, ...rest } = scope;
      return { ...rest, ...(department ? { department } : {}), includeSubDepartments: includeSub, fromDate, toDate };
    }
    if (episodeScope) return { ...scope, includeReferences: includeLinked };
    return scope;
  };

  const send = () => {
    if (question.trim() === '' || qa.isLoading) return;
    const text = question;
    setQuestion('');
    const use = { company: useCompanyNotes, person: usePersonNotes, service: useServiceNotes };
    const systemPrompt = buildSystemPrompt(notes, use, dossierQaPrompt, !isProtected());
    const vault = vaultPath || null;
    if (pipeline) {
      void qa.askQuestionWithPipeline(sentScope(), text, settings, vault, systemPrompt, pipeline, snippets, profiles, credentials, recipient());
    } else {
      void qa.askQuestion(sentScope(), text, settings, vault, systemPrompt, recipient());
    }
  };
  const expandButton = useRef<HTMLButtonElement>(null);
  const sendRef = useRef(send);
  useInsertionEffect(() => {
    sendRef.current = send;
  });
  // Ahead of the editor's own keys, so Ctrl+Enter sends rather than breaking the line.
  const onEditorKeys = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
      e.preventDefault();
      e.stopPropagation();
      sendRef.current();
    }
  };

  const using = `Using ${settings.provider} / ${settings.model}`;
  const org = referrals.organisations.find((o) => o.name === orgName);
  const hasNotes = notes.companyNotes !== undefined || notes.personNotes !== undefined || notes.serviceNotes !== undefined;

  return (
    <Dialog title={`Ask about ${scopeLabel}`} label={`Ask about ${scopeLabel}`} onClose={onClose} className="dq-panel">
      {profiles.length > 1 && (
        <div className="dq-profile">
          <label className="field-label" htmlFor={`${ids}-profile`}>
            Model profile
          </label>
          <select id={`${ids}-profile`} className="form-input" value={profileId} onChange={(e) => setProfileId(e.target.value)}>
            {profiles.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </div>
      )}
      {organisationScope && (
        <OrganisationFilters
          open={filtersOpen}
          onToggle={() => setFiltersOpen((o) => !o)}
          fromDate={fromDate}
          toDate={toDate}
          setFromDate={setFromDate}
          setToDate={setToDate}
          departments={departments}
          department={department}
          setDepartment={setDepartment}
          includeSub={includeSub}
          setIncludeSub={setIncludeSub}
        />
      )}
      {episodeScope && (
        <label className="dq-check">
          <input type="checkbox" checked={includeLinked} onChange={(e) => setIncludeLinked(e.target.checked)} />
          Include reports from linked episodes (other domains referenced from this one)
        </label>
      )}
      <Conversation qa={qa} scope={scope} />
      <div className="dq-controls">
        {templates.length > 0 && categories.length > 0 && (
          <div className="dq-chips" role="group" aria-label="Categories">
            <CategoryChip label="All" pressed={category === null} onClick={() => setCategory(null)} />
            {categories.map((c) => (
              <CategoryChip key={c} label={c} pressed={category === c} onClick={() => setCategory((now) => (now === c ? null : c))} />
            ))}
          </div>
        )}
        {(templates.length > 0 || qaPipelines.length > 0) && (
          <div className="dq-choice">
            <SearchSelect
              options={choiceOptions}
              value=""
              onChange={choose}
              placeholder="Use a template or pipeline…"
              resetAfterSelect
              disabled={qa.isLoading}
              className="dq-choice-select"
            />
            {pipeline && (
              <span className="chip dq-pipeline-chip">
                Pipeline: {pipeline.name} ({steps(pipeline.steps.length)})
                <button type="button" className="icon-plain" aria-label="Deselect pipeline" onClick={() => setPipelineId(null)}>
                  <X size={12} aria-hidden />
                </button>
              </span>
            )}
          </div>
        )}
        {referral && (
          <ReferralChoice
            loading={referrals.loading}
            organisations={referrals.organisations}
            org={org}
            orgName={orgName}
            setOrgName={(n) => {
              setOrgName(n);
              setProfessionalId('');
            }}
            professionalId={professionalId}
            setProfessionalId={setProfessionalId}
          />
        )}
        {hasNotes && (
          <div className="dq-notes" role="group" aria-label="Notes context">
            <span>Notes context:</span>
            {notes.companyNotes !== undefined && (
              <label className="dq-check">
                <input type="checkbox" checked={useCompanyNotes} onChange={(e) => setUseCompanyNotes(e.target.checked)} />
                Company{notes.companyName ? ` (${notes.companyName})` : ''}
              </label>
            )}
            {notes.personNotes !== undefined && (
              <label className="dq-check">
                <input type="checkbox" checked={usePersonNotes} onChange={(e) => setUsePersonNotes(e.target.checked)} />
                Person
              </label>
            )}
            {notes.serviceNotes !== undefined && (
              <label className="dq-check">
                <input type="checkbox" checked={useServiceNotes} onChange={(e) => setUseServiceNotes(e.target.checked)} />
                Arbodienst{notes.serviceName ? ` (${notes.serviceName})` : ''}
              </label>
            )}
          </div>
        )}
      </div>
      <div className="dq-compose" onKeyDownCapture={onEditorKeys}>
        <div className="dq-editor">
          <MarkdownEditor
            value={question}
            onChange={setQuestion}
            height="140px"
            placeholder="Ask a question... (Ctrl+Enter to send)"
            ariaLabel="Question"
            readOnly={qa.isLoading}
            allowFullscreen={false}
          />
          <button
            ref={expandButton}
            type="button"
            className="icon-plain dq-expand"
            aria-label="Expand editor"
            title="Expand editor"
            onClick={() => setExpanded(true)}
          >
            <Maximize2 size={14} aria-hidden />
          </button>
        </div>
        <button
          type="button"
          className="btn btn-primary dq-send"
          title="Send question (Ctrl+Enter)"
          aria-label="Send question (Ctrl+Enter)"
          disabled={question.trim() === '' || qa.isLoading}
          onClick={send}
        >
          <Send size={16} aria-hidden />
        </button>
      </div>
      <p className="dq-footer">{using} — Press Ctrl+Enter to send</p>
      {expanded && (
        <ExpandedEditor
          scopeLabel={scopeLabel}
          value={question}
          onChange={setQuestion}
          readOnly={qa.isLoading}
          canSend={question.trim() !== '' && !qa.isLoading}
          onSend={send}
          onKeys={onEditorKeys}
          onCollapse={() => setExpanded(false)}
          using={using}
        />
      )}
    </Dialog>
  );
}

function CategoryChip({ label, pressed, onClick }: { label: string; pressed: boolean; onClick: () => void }) {
  return (
    <button type="button" className={`chip dq-chip${pressed ? ' is-pressed' : ''}`} aria-pressed={pressed} onClick={onClick}>
      {label}
    </button>
  );
}

interface FiltersProps {
  open: boolean;
  onToggle: () => void;
  fromDate: string;
  toDate: string;
  setFromDate: (v: string) => void;
  setToDate: (v: string) => void;
  departments: { value: string; label: string }[];
  department: string;
  setDepartment: (v: string) => void;
  includeSub: boolean;
  setIncludeSub: (v: boolean) => void;
}

function OrganisationFilters(p: FiltersProps) {
  const id = useId();
  return (
    <section className="dq-filters" aria-label="Filters">
      <button type="button" className="btn-plain dq-filters-toggle" aria-expanded={p.open} onClick={p.onToggle}>
        {p.open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />} Filters
      </button>
      {p.open && (
        <div className="dq-filters-body">
          <div className="dq-field">
            <label className="field-label" htmlFor={`${id}-from`}>
              From
            </label>
            <input id={`${id}-from`} type="date" className="form-input" value={p.fromDate} onChange={(e) => p.setFromDate(e.target.value)} />
          </div>
          <div className="dq-field">
            <label className="field-label" htmlFor={`${id}-to`}>
              To
            </label>
            <input id={`${id}-to`} type="date" className="form-input" value={p.toDate} onChange={(e) => p.setToDate(e.target.value)} />
          </div>
          {p.departments.length > 0 && (
            <div className="dq-field">
              <label className="field-label" htmlFor={`${id}-department`}>
                Department
              </label>
              <select id={`${id}-department`} className="form-input" value={p.department} onChange={(e) => p.setDepartment(e.target.value)}>
                <option value="">All departments</option>
                {p.departments.map((d) => (
                  <option key={d.value} value={d.value}>
                    {d.label}
                  </option>
                ))}
              </select>
            </div>
          )}
          {p.department !== '' && (
            <label className="dq-check">
              <input type="checkbox" checked={p.includeSub} onChange={(e) => p.setIncludeSub(e.target.checked)} />
              Include sub-departments
            </label>
          )}
        </div>
      )}
    </section>
  );
}

interface ReferralChoiceProps {
  loading: boolean;
  organisations: ReferralOrganisation[];
  org: ReferralOrganisation | undefined;
  orgName: string;
  setOrgName: (v: string) => void;
  professionalId: string;
  setProfessionalId: (v: string) => void;
}

function ReferralChoice(p: ReferralChoiceProps) {
  const professionals = p.org?.professionals ?? [];
  return (
    <div className="dq-referral">
      <SearchSelect
        options={p.organisations.map((o) => ({ value: o.name, label: o.name }))}
        value={p.orgName}
        onChange={p.setOrgName}
        placeholder={p.loading ? 'Loading organisations…' : 'Select organisation (optional)'}
        sortAlphabetically={false}
      />
      {professionals.length > 0 && (
        <SearchSelect
          options={professionals.map((x) => ({
            value: x.id,
            label: `${x.name}${x.title ? ` — ${x.title}` : ''}${x.person_id ? ' · from vault' : ''}`,
          }))}
          value={p.professionalId}
          onChange={p.setProfessionalId}
          placeholder="Select professional (optional)"
          sortAlphabetically={false}
        />
      )}
    </div>
  );
}

function progressText(qa: DossierQuestions): string {
  const p = qa.pipelineProgress;
  return p && p.currentStep > 0 ? `Step ${p.currentStep}/${p.totalSteps}: ${p.currentStepName}...` : 'Thinking...';
}

function Conversation({ qa, scope }: { qa: DossierQuestions; scope: DossierScope }) {
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [qa.history]);
  return (
    <div className="dq-conversation" role="log" aria-label="Conversation">
      {qa.contextTruncated && (
        <p className="dq-truncated">Some older reports were omitted due to context length limits. The most recent reports are included.</p>
      )}
      {qa.history.length === 0 && !qa.isLoading && (
        <div className="dq-empty">
          <p className="dq-empty-title">Ask a question about this dossier</p>
          <p className="dq-empty-text">{scopeDescription(scope)}</p>
        </div>
      )}
      {qa.history.map((h, i) => (
        <div key={i} className="dq-exchange">
          <p className="dq-bubble dq-question">{h.question}</p>
          <Answer text={h.answer} />
        </div>
      ))}
      {qa.isLoading && (
        <p className="dq-progress" role="status">
          {progressText(qa)}
        </p>
      )}
      {qa.error && (
        <p className="dq-error" role="alert">
          {qa.error}
        </p>
      )}
      <div ref={end} />
    </div>
  );
}

function Answer({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(t);
  }, [copied]);
  const copy = () => {
    navigator.clipboard?.writeText(text).then(
      () => setCopied(true),
      () => {},
    );
  };
  return (
    <div className="dq-bubble dq-answer">
      <p className="dq-answer-text">{text}</p>
      <button type="button" className="icon-plain dq-copy" aria-label="Copy answer" title="Copy answer" onClick={copy}>
        {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
      </button>
    </div>
  );
}

interface ExpandedEditorProps {
  scopeLabel: string;
  value: string;
  onChange: (v: string) => void;
  readOnly: boolean;
  canSend: boolean;
  onSend: () => void;
  onKeys: (e: KeyboardEvent) => void;
  onCollapse: () => void;
  using: string;
}

function ExpandedEditor(p: ExpandedEditorProps): ReactNode {
  return (
    <ModalPanel label={`Editor — Ask about ${p.scopeLabel}`} onClose={p.onCollapse} layerClassName="fullscreen-text-layer" className="dq-expanded">
      <div className="dq-expanded-keys" onKeyDownCapture={p.onKeys}>
      <div className="dq-expanded-head">
        <h3 className="dialog-title">Editor — Ask about {p.scopeLabel}</h3>
        <div className="dialog-head-actions">
          <button type="button" className="btn btn-primary btn-small" disabled={!p.canSend} onClick={p.onSend}>
            <Send size={14} aria-hidden /> Send
          </button>
          <button type="button" className="icon-plain" aria-label="Collapse editor (Esc)" title="Collapse editor (Esc)" onClick={p.onCollapse}>
            <Minimize2 size={16} aria-hidden />
          </button>
        </div>
      </div>
      <div className="dq-expanded-editor">
        <MarkdownEditor
          value={p.value}
          onChange={p.onChange}
          height="100%"
          placeholder="Write your question or edit the template content... (Ctrl+Enter to send, Esc to collapse)"
          ariaLabel="Question"
          readOnly={p.readOnly}
          allowFullscreen={false}
          autoFocus
        />
      </div>
      <p className="dq-footer">Ctrl+Enter to send — Esc to collapse — {p.using}</p>
      </div>
    </ModalPanel>
  );
}
