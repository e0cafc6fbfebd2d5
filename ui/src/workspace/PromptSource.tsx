// Where the report's prompt comes from: a hosted prompt, a template or
// pipeline of the library, or blocks composed here.
import { ArrowDown, ArrowUp, Star, X } from 'lucide-react';
import type { Pipeline } from '../pipelines/steps';
import type { ComposerBlock } from '../prompts/build';
import type { FormData } from '../prompts/formData';
import type { Snippet, Template } from '../prompts/hydrate';
import type { ServerPromptSelection } from '../prompts/serverPrompt';
import type { PromptMode } from './formState';
import { blockName, pickerGroups, type PickerGroup, pipelineValue, serverPromptWarnings, templateValue } from './promptSource';

export interface PromptSourceProps {
  templates: Template[];
  snippets: Snippet[];
  pipelines: Pipeline[];
  categories: string[];
  selectedTemplateId: string;
  setSelectedTemplateId: (id: string) => void;
  selectedPipelineId: string | null;
  setSelectedPipelineId: (id: string | null) => void;
  categoryFilter: string | null;
  setCategoryFilter: (c: string | null) => void;
  onToggleTemplateStar: (id: string) => void;
  onToggleSnippetStar: (id: string) => void;
  onTogglePipelineStar: (id: string) => void;
  promptMode: PromptMode;
  setPromptMode: (m: PromptMode) => void;
  composerBlocks: ComposerBlock[];
  setComposerBlocks: (b: ComposerBlock[]) => void;
  serverPrompt: ServerPromptSelection | null;
  onClearServerPrompt: () => void;
  activeProvider: string;
  formData: FormData;
}

const newId = () => (typeof crypto !== 'undefined' && crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`);

function Chips({ categories, value, onChange }: { categories: string[]; value: string | null; onChange: (c: string | null) => void }) {
  return (
    <div className="cw-chips" role="group" aria-label="Category">
      {[null, ...categories].map((c) => (
        <button key={c ?? ''} type="button" className={`cw-chip${value === c ? ' is-active' : ''}`} aria-pressed={value === c} onClick={() => onChange(c)}>
          {c ?? 'All'}
        </button>
      ))}
    </div>
  );
}

function GroupOptions({ groups }: { groups: PickerGroup[] }) {
  return groups.map((g) => (
    <optgroup key={g.label} label={g.label}>
      {g.options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </optgroup>
  ));
}

export function PromptSource(p: PromptSourceProps) {
  const moveBlock = (i: number, d: -1 | 1) => {
    const next = [...p.composerBlocks];
    [next[i], next[i + d]] = [next[i + d], next[i]];
    p.setComposerBlocks(next);
  };
  const chosen = p.selectedPipelineId ? pipelineValue(p.selectedPipelineId) : p.selectedTemplateId ? templateValue(p.selectedTemplateId) : '';
  const choose = (value: string) => {
    const id = value.slice(2);
    if (value.startsWith('t:')) {
      p.setSelectedPipelineId(null);
      p.setSelectedTemplateId(id);
    } else if (value.startsWith('p:')) p.setSelectedPipelineId(id);
  };
  const toggleChosenStar = () => {
    if (p.selectedPipelineId) p.onTogglePipelineStar(p.selectedPipelineId);
    else if (p.selectedTemplateId) p.onToggleTemplateStar(p.selectedTemplateId);
  };
  const chosenStarred = p.selectedPipelineId
    ? p.pipelines.find((x) => x.id === p.selectedPipelineId)?.starred === true
    : p.templates.find((x) => x.id === p.selectedTemplateId)?.starred === true;
  const addBlock = (value: string) => {
    if (!value) return;
    const sourceType = value.startsWith('t:') ? 'template' : 'snippet';
    p.setComposerBlocks([...p.composerBlocks, { id: newId(), sourceType, sourceId: value.slice(2) }]);
  };

  return (
    <section className="cw-section" aria-label="Prompt source">
      {p.serverPrompt && (
        <div className="cw-hosted">
          <p>
            <strong>{p.serverPrompt.promptId}</strong>
          </p>
          <p>{`Server Prompt active${p.serverPrompt.model ? ` (${p.serverPrompt.model})` : ''} — overrides the template selection below for Generate.`}</p>
          {serverPromptWarnings(p.serverPrompt, p.activeProvider, p.formData).map((w) => (
            <p key={w} className="cw-warning">
              {w}
            </p>
          ))}
          <button type="button" className="btn btn-secondary btn-small" onClick={p.onClearServerPrompt}>
            Use local templates
          </button>
        </div>
      )}
      <div className="cw-row" role="group" aria-label="Prompt mode">
        <button type="button" className={`btn btn-small ${p.promptMode === 'template' ? 'btn-primary' : 'btn-secondary'}`} aria-pressed={p.promptMode === 'template'} onClick={() => p.setPromptMode('template')}>
          Templates
        </button>
        <button type="button" className={`btn btn-small ${p.promptMode === 'composer' ? 'btn-primary' : 'btn-secondary'}`} aria-pressed={p.promptMode === 'composer'} onClick={() => p.setPromptMode('composer')}>
          Compose
        </button>
      </div>
      <Chips categories={p.categories} value={p.categoryFilter} onChange={p.setCategoryFilter} />
      {p.promptMode === 'template' ? (
        <div className="cw-row">
          <select className="form-input cw-grow" aria-label="Template or pipeline" value={chosen} onChange={(e) => choose(e.target.value)}>
            <option value="" disabled>
              Select template or pipeline...
            </option>
            <GroupOptions groups={pickerGroups(p.categoryFilter, p.templates, p.pipelines)} />
          </select>
          <button
            type="button"
            className={`icon-plain star${chosenStarred ? ' is-starred' : ''}`}
            disabled={chosen === ''}
            aria-label={chosenStarred ? 'Unstar' : 'Star as favourite'}
            aria-pressed={chosenStarred}
            onClick={toggleChosenStar}
          >
            <Star size={16} aria-hidden fill={chosenStarred ? 'currentColor' : 'none'} />
          </button>
        </div>
      ) : (
        <div className="cw-composer">
          {p.composerBlocks.length === 0 ? (
            <p className="cw-muted">Add blocks to compose your prompt</p>
          ) : (
            <ol className="cw-blocks">
              {p.composerBlocks.map((b, i) => (
                <li key={b.id ?? `${b.sourceType}:${b.sourceId}:${i}`} className="cw-block">
                  <span className="cw-block-n">{i + 1}</span>
                  <span className="chip">{b.sourceType === 'template' ? 'Template' : 'Snippet'}</span>
                  <span className="cw-grow">{blockName(b, p.templates, p.snippets)}</span>
                  <button type="button" className="icon-plain" aria-label="Move up" title="Move up" disabled={i === 0} onClick={() => moveBlock(i, -1)}>
                    <ArrowUp size={14} aria-hidden />
                  </button>
                  <button type="button" className="icon-plain" aria-label="Move down" title="Move down" disabled={i === p.composerBlocks.length - 1} onClick={() => moveBlock(i, 1)}>
                    <ArrowDown size={14} aria-hidden />
                  </button>
                  <button type="button" className="icon-plain" aria-label="Remove" title="Remove" onClick={() => p.setComposerBlocks(p.composerBlocks.filter((_, j) => j !== i))}>
                    <X size={14} aria-hidden />
                  </button>
                </li>
              ))}
            </ol>
          )}
          <select className="form-input" aria-label="Add a block" value="" onChange={(e) => addBlock(e.target.value)}>
            <option value="">Add a block...</option>
            <GroupOptions groups={pickerGroups(p.categoryFilter, p.templates, [], p.snippets)} />
          </select>
        </div>
      )}
    </section>
  );
}
