// The four prompt tabs and the read-only "Server Prompts" tab.
import { useCallback, useEffect, useState } from 'react';
import { Copy, Maximize2, RefreshCw, RotateCcw } from 'lucide-react';
import { invoke } from '../bridge';
import { ALLOWED_SERVER_PROMPT_MODELS, isAllowedServerPromptModel, type ServerPromptSelection } from '../prompts/serverPrompt';
import { CopyChips, type Expand } from './ItemTabs';
import { LibraryEditor } from './LibraryEditor';
import type { PromptKey } from './libraryState';
import type { LibraryStore } from './useLibraryStore';

export const PROMPT_TABS: Readonly<Record<PromptKey, { heading: string; text: string; editing: string }>> = {
  systemPrompt: {
    heading: 'System Prompt',
    text: "Master instructions sent to the AI for report generation. Combined with each domain's own prompt (set in the Domains tab).",
    editing: 'Editing System Prompt',
  },
  dossierQaPrompt: {
    heading: 'Dossier Q&A Prompt',
    text: 'Instructions sent to the AI when you use "Ask Question" on a dossier.',
    editing: 'Editing Dossier Q&A Prompt',
  },
  summarySystemPrompt: {
    heading: 'Summary System Prompt',
    text: 'Instructions sent to the AI when you click "Summarize" on a transcription.',
    editing: 'Editing Summary System Prompt',
  },
  summaryUserPrompt: {
    heading: 'Summary User Prompt',
    text: 'The request sent to the AI. Use {{transcription}} where the transcription text should go.',
    editing: 'Editing Summary User Prompt',
  },
};

const REFERENCES = ['person_name', 'date_of_birth', 'company_name', 'first_sick_day_date', 'person_details', 'professional_input', 'transcription', 'Language'];

export function PromptTab({ lib, which, expand }: { lib: LibraryStore; which: PromptKey; expand: Expand }) {
  const tab = PROMPT_TABS[which];
  const value = lib.tempLibrary[which];
  const set = (v: string) => lib.updatePrompt(which, v);
  return (
    <div className="lb-tab">
      <div className="lb-tab-head">
        <div>
          <h3 className="settings-heading">{tab.heading}</h3>
          <p className="lb-muted">{tab.text}</p>
        </div>
        <span className="lb-item-actions">
          <button type="button" className="btn btn-secondary btn-small" onClick={() => expand(tab.editing, value, set)}>
            <Maximize2 size={14} aria-hidden /> Expand editor
          </button>
          <button type="button" className="btn btn-secondary btn-small" onClick={() => lib.resetPrompt(which)}>
            <RotateCcw size={14} aria-hidden /> Reset to Default
          </button>
        </span>
      </div>
      <LibraryEditor value={value} onChange={set} ariaLabel={tab.heading} height="auto" minHeight="320px" />
      {which === 'systemPrompt' && (
        <section className="settings-section">
          <h4 className="settings-heading">Available References</h4>
          <CopyChips names={[...REFERENCES, ...lib.tempLibrary.snippets.map((s) => s.name)]} />
        </section>
      )}
      {which === 'summaryUserPrompt' && (
        <section className="settings-section">
          <CopyChips names={['transcription']} />
          <p className="lb-muted">
            Replaced with the current transcription text. If you remove it, the transcription is appended at the end automatically so the summary always has something to work with.
          </p>
        </section>
      )}
    </div>
  );
}

export interface ServerPrompt {
  prompt_id: string;
  model: string | null;
  environment: string | null;
  content: string;
  updated_at: string | null;
  variables: string[];
  body_only_variables: string[];
}

const failureOf = (e: unknown) => (typeof e === 'string' ? e : String((e as { message?: unknown })?.message ?? e));

/** The hosted prompts, fetched the first time they are shown and kept while the dialog is open. */
export function useHostedPrompts(shown: boolean) {
  const [list, setList] = useState<ServerPrompt[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [updated, setUpdated] = useState<Date | null>(null);
  const [asked, setAsked] = useState(false);
  const refresh = useCallback(() => {
    setAsked(true);
    setLoading(true);
    invoke<ServerPrompt[]>('list_hosted_prompts').then(
      (answer) => {
        setList(answer);
        setError(null);
        setUpdated(new Date());
        setLoading(false);
      },
      (e) => {
        setError(failureOf(e));
        setLoading(false);
      },
    );
  }, []);
  useEffect(() => {
    if (shown && !asked) refresh();
  }, [shown, asked, refresh]);
  return { list, loading, error, updated, refresh };
}

export type HostedPrompts = ReturnType<typeof useHostedPrompts>;

export function ServerPromptsTab({ hosted, activeId, onUse }: { hosted: HostedPrompts; activeId: string | null; onUse: (s: ServerPromptSelection) => void }) {
  const { list, loading, error, updated, refresh } = hosted;
  return (
    <div className="lb-tab">
      <div className="lb-tab-head">
        <p className="lb-muted">Read-only. These templates are managed centrally on the LiteLLM server and edited in the LiteLLM admin interface — not here.</p>
        <button type="button" className="btn btn-secondary btn-small" disabled={loading} onClick={refresh}>
          <RefreshCw size={14} aria-hidden className={loading ? 'spin' : undefined} /> Refresh
        </button>
      </div>
      {updated && !error && <p className="lb-muted">Updated {updated.toLocaleTimeString()}</p>}
      {loading && !list && <p className="lb-muted">Loading server prompts…</p>}
      {error && (
        <p className="lb-warning" role="alert">
          Couldn't load server prompts. {error}
        </p>
      )}
      {list && list.length === 0 && <p className="lb-empty">No server prompts found.</p>}
      <ul className="lb-items">
        {(list ?? []).map((p) => (
          <li key={p.prompt_id} className="lb-item">
            <div className="lb-item-head">
              <span className="lb-name-text mono">{p.prompt_id}</span>
              {activeId === p.prompt_id ? (
                <span className="chip">Active</span>
              ) : (
                <button
                  type="button"
                  className="btn btn-primary btn-small"
                  onClick={() => onUse({ promptId: p.prompt_id, model: p.model, variables: p.variables, bodyOnlyVariables: p.body_only_variables })}
                >
                  Use for generation
                </button>
              )}
              <button type="button" className="icon-plain" title="Copy prompt id" aria-label={`Copy prompt id ${p.prompt_id}`} onClick={() => void navigator.clipboard?.writeText(p.prompt_id).catch(() => {})}>
                <Copy size={14} aria-hidden />
              </button>
            </div>
            <p className="lb-muted">
              {p.model ?? '—'}
              {p.environment ? ` · ${p.environment}` : ''}
            </p>
            <p className="lb-muted">Variables: {p.variables.map((v) => `{{${v}}}`).join(' ')}</p>
            {!p.model ? (
              <p className="lb-warning">No model declared in the prompt frontmatter — the server may reject generations.</p>
            ) : (
              !isAllowedServerPromptModel(p.model) && (
                <p className="lb-warning">{`Model "${p.model}" is not enabled on user keys (allowed: ${ALLOWED_SERVER_PROMPT_MODELS.join(', ')}) — the server may reject generations.`}</p>
              )
            )}
            {p.body_only_variables.length > 0 && (
              <p className="lb-warning">{`Body uses variables missing from input.schema: ${p.body_only_variables.join(', ')}.`}</p>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}
