// The "Pipelines" tab: a list and an editor side by side.
import { useState } from 'react';
import { ArrowDown, ArrowUp, ChevronDown, ChevronRight, Copy, Plus, Trash2 } from 'lucide-react';
import type { ModelProfile } from '../defaults/productConfig';
import type { Pipeline, PipelineStep } from '../pipelines/steps';
import type { ConfirmRequest } from '../shared/confirm';
import { CategoryChips, StarButton } from './ItemTabs';
import { LibraryEditor } from './LibraryEditor';
import type { LibraryStore } from './useLibraryStore';

const HOW: readonly [string, string][] = [
  ['{{input}}', 'Output of the previous step. Empty in Step 1.'],
  ['{{original}}', 'Always the output of Step 1 (the full generated report). Use this in later steps when you need the original report, not what the last step produced.'],
  ['{{section:Heading}}', "Extracts content under a specific markdown heading from the previous step's output."],
  ['{{snippet_name}}', 'Inserts a snippet from your Library.'],
  ['{{systemPrompt}} / {{userPrompt}}', 'The Library system prompt and hydrated template. Typically used in Step 1 as a pass-through.'],
  ['Extract Section', "If set on the last step, that step's output replaces only that section in the original report (instead of replacing the entire report)."],
  ['Stop If Contains', 'If the LLM output contains this text, remaining steps are skipped and the original report is returned unchanged. Useful for conditional checks.'],
];

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function PipelinesTab({ lib, profiles, confirm }: { lib: LibraryStore; profiles: readonly ModelProfile[]; confirm: (r: ConfirmRequest) => Promise<boolean> }) {
  const w = lib.tempLibrary;
  const [search, setSearch] = useState('');
  const q = search.toLowerCase();
  const shown = w.pipelines.filter((p) => p.name.toLowerCase().includes(q) || p.description.toLowerCase().includes(q)).sort((a, b) => a.name.localeCompare(b.name));
  const selected = w.pipelines.find((p) => p.id === w.editingPipelineId) ?? null;
  return (
    <div className="lb-split">
      <div className="lb-split-list">
        <div className="lb-tab-head">
          <h3 className="settings-heading">Pipelines ({w.pipelines.length})</h3>
          <button type="button" className="btn btn-primary btn-small" onClick={lib.addPipeline}>
            <Plus size={14} aria-hidden /> Add
          </button>
        </div>
        <input className="form-input" type="search" aria-label="Search pipelines" placeholder="Search..." value={search} onChange={(e) => setSearch(e.target.value)} />
        {shown.length === 0 && (
          <p className="lb-empty">{search ? `No pipelines matching "${search}".` : 'No pipelines yet. Click "Add" to create one.'}</p>
        )}
        <ul className="lb-items">
          {shown.map((p) => (
            <li key={p.id} className={p.id === w.editingPipelineId ? 'lb-pick is-on' : 'lb-pick'}>
              <StarButton starred={Boolean(p.starred)} label={p.name} onClick={() => lib.togglePipelineStarred(p.id)} />
              <button type="button" className="lb-pick-button" aria-current={p.id === w.editingPipelineId} onClick={() => lib.setEditingPipelineId(p.id)}>
                <span className="lb-name-text">{p.name}</span>
                <span className="lb-muted">{plural(p.steps.length, 'step')}</span>
              </button>
            </li>
          ))}
        </ul>
      </div>
      <div className="lb-split-editor">
        {selected ? (
          <PipelineEditor p={selected} lib={lib} profiles={profiles} confirm={confirm} />
        ) : (
          <div className="lb-empty">
            <p>Select a pipeline to edit, or create a new one.</p>
            <p className="lb-muted">
              {'Pipelines run multiple LLM steps in sequence. Each step can use a different model and prompt. Use {{snippet_name}} in prompts to reference snippets (including term lists).'}
            </p>
          </div>
        )}
      </div>
    </div>
  );
}

function PipelineEditor({ p, lib, profiles, confirm }: { p: Pipeline; lib: LibraryStore; profiles: readonly ModelProfile[]; confirm: (r: ConfirmRequest) => Promise<boolean> }) {
  const [how, setHow] = useState(false);
  const remove = async () => {
    if (await confirm({ title: 'Delete Pipeline', message: `Delete "${p.name}"? This cannot be undone.`, confirmLabel: 'Delete', variant: 'danger' })) lib.deletePipeline(p.id);
  };
  return (
    <div className="lb-tab">
      <button type="button" className="btn btn-plain" aria-expanded={how} onClick={() => setHow(!how)}>
        {how ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />} How Pipelines Work
      </button>
      {how && (
        <div className="lb-how">
          <p>Steps run in order. Each step sends its prompts to the LLM and passes its output to the next step.</p>
          <dl>
            {HOW.map(([k, v]) => (
              <div key={k}>
                <dt className="mono">{k}</dt>
                <dd>{v}</dd>
              </div>
            ))}
          </dl>
        </div>
      )}
      <div className="lb-item-head">
        <input className="form-input lb-name" aria-label="Pipeline name" placeholder="Pipeline name" value={p.name} onChange={(e) => lib.updatePipeline(p.id, { name: e.target.value })} />
        <span className="lb-item-actions">
          <StarButton starred={Boolean(p.starred)} label={p.name} onClick={() => lib.togglePipelineStarred(p.id)} />
          <button type="button" className="icon-plain" aria-label="Duplicate pipeline" title="Duplicate pipeline" onClick={() => lib.copyPipeline(p.id)}>
            <Copy size={15} aria-hidden />
          </button>
          <button type="button" className="icon-plain" aria-label="Delete pipeline" title="Delete pipeline" onClick={remove}>
            <Trash2 size={15} aria-hidden />
          </button>
        </span>
      </div>
      <input className="form-input" aria-label="Description" placeholder="Description (optional)" value={p.description} onChange={(e) => lib.updatePipeline(p.id, { description: e.target.value })} />
      <CategoryChips all={lib.tempLibrary.categories} chosen={p.categories ?? []} onToggle={(c) => lib.togglePipelineCategory(p.id, c)} />
      <div className="lb-tab-head">
        <h4 className="settings-heading">Steps ({p.steps.length})</h4>
        <button type="button" className="btn btn-secondary btn-small" onClick={() => lib.addPipelineStep(p.id)}>
          <Plus size={14} aria-hidden /> Add Step
        </button>
      </div>
      <ol className="lb-steps">
        {p.steps.map((s, i) => (
          <StepCard key={s.id} p={p} s={s} index={i} lib={lib} profiles={profiles} />
        ))}
      </ol>
    </div>
  );
}

function StepCard({ p, s, index, lib, profiles }: { p: Pipeline; s: PipelineStep; index: number; lib: LibraryStore; profiles: readonly ModelProfile[] }) {
  const [open, setOpen] = useState(true);
  const update = (c: Partial<PipelineStep>) => lib.updatePipelineStep(p.id, s.id, c);
  const only = p.steps.length <= 1;
  return (
    <li className="lb-item">
      <div className="lb-item-head">
        <button type="button" className="icon-plain" aria-label={`Move up: ${s.name}`} title="Move up" disabled={index === 0} onClick={() => lib.movePipelineStep(p.id, s.id, 'up')}>
          <ArrowUp size={14} aria-hidden />
        </button>
        <button type="button" className="icon-plain" aria-label={`Move down: ${s.name}`} title="Move down" disabled={index === p.steps.length - 1} onClick={() => lib.movePipelineStep(p.id, s.id, 'down')}>
          <ArrowDown size={14} aria-hidden />
        </button>
        <span className="mono">{index + 1}</span>
        <input className="form-input lb-name" aria-label="Step name" placeholder="Step name" value={s.name} onChange={(e) => update({ name: e.target.value })} />
        {s.stopIf && (
          <span className="chip" title={`Short-circuits if output contains: ${s.stopIf}`}>
            stop-if
          </span>
        )}
        <button type="button" className="icon-plain" aria-expanded={open} aria-label={open ? `Collapse ${s.name}` : `Expand ${s.name}`} onClick={() => setOpen(!open)}>
          {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        </button>
        <button type="button" className="icon-plain" aria-label={`Delete step ${s.name}`} title={only ? 'Cannot delete the last step' : 'Delete step'} disabled={only} onClick={() => lib.deletePipelineStep(p.id, s.id)}>
          <Trash2 size={14} aria-hidden />
        </button>
      </div>
      {open && (
        <div className="lb-item-body">
          <label className="field">
            <span className="field-label">Model Profile</span>
            <select className="form-input" value={s.modelProfileId ?? ''} onChange={(e) => update({ modelProfileId: e.target.value })}>
              <option value="">Active Profile (default)</option>
              {profiles.map((pr) => (
                <option key={pr.id} value={pr.id}>
                  {pr.name}
                </option>
              ))}
            </select>
          </label>
          <span className="field-label">{'System Prompt (supports {{snippets}})'}</span>
          <LibraryEditor complete={false} value={s.systemPrompt} onChange={(v) => update({ systemPrompt: v })} ariaLabel={`System prompt of step ${index + 1}`} height="auto" minHeight="120px" />
          <span className="field-label">{'User Prompt Template (supports {{input}} {{original}} {{section:Name}} {{snippets}})'}</span>
          <LibraryEditor complete={false} value={s.userPromptTemplate} onChange={(v) => update({ userPromptTemplate: v })} ariaLabel={`User prompt template of step ${index + 1}`} height="auto" minHeight="120px" />
          <div className="lb-two">
            <label className="field">
              <span className="field-label">Extract Section (optional)</span>
              <input className="form-input" placeholder="e.g. Beleid & Terugkoppeling" value={s.extractSection ?? ''} onChange={(e) => update({ extractSection: e.target.value })} />
            </label>
            <label className="field">
              <span className="field-label">Stop If Contains (optional)</span>
              <input className="form-input" placeholder="e.g. NO_ISSUES_FOUND" value={s.stopIf ?? ''} onChange={(e) => update({ stopIf: e.target.value })} />
            </label>
          </div>
        </div>
      )}
    </li>
  );
}
