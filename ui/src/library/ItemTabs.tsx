// The "Snippets" and "Templates" tabs of the library dialog.
import { useState } from 'react';
import { Copy, Maximize2, Pencil, Plus, Star, Trash2, Check } from 'lucide-react';
import { parseLibraryFrontmatter } from '../prompts/frontmatter';
import { findUnrecognisedPlaceholders, KNOWN_PLACEHOLDERS, type Snippet, type Template } from '../prompts/hydrate';
import { LibraryEditor } from './LibraryEditor';
import type { LibraryStore } from './useLibraryStore';

export type Expand = (title: string, value: string, onChange: (v: string) => void) => void;

const byName = <T extends { name: string }>(a: T, b: T) => a.name.localeCompare(b.name);

export function CategoryChips({ all, chosen, onToggle }: { all: readonly string[]; chosen: readonly string[]; onToggle: (c: string) => void }) {
  return (
    <div className="lb-chips" role="group" aria-label="Categories">
      <span className="lb-muted">Categories:</span>
      {all.map((c) => (
        <button key={c} type="button" className={chosen.includes(c) ? 'chip lb-chip is-on' : 'chip lb-chip'} aria-pressed={chosen.includes(c)} onClick={() => onToggle(c)}>
          {c}
        </button>
      ))}
    </div>
  );
}

export function StarButton({ starred, onClick, label }: { starred: boolean; onClick: () => void; label: string }) {
  return (
    <button type="button" className="icon-plain" title={starred ? 'Unstar' : 'Star as favourite'} aria-label={`${starred ? 'Unstar' : 'Star as favourite'}: ${label}`} aria-pressed={starred} onClick={onClick}>
      <Star size={15} className={starred ? 'star is-starred' : 'star'} fill={starred ? 'currentColor' : 'none'} aria-hidden />
    </button>
  );
}

export function EmptyList({ search, kind, add }: { search: string; kind: string; add: string }) {
  return <p className="lb-empty">{search ? `No ${kind} matching "${search}".` : `No ${kind} yet. Click "${add}" to create one.`}</p>;
}

/** A tab's heading, its add button, its search field and the empty text of its list. */
function ListHead(props: { title: string; text: string; add: string; onAdd: () => void; kind: string; search: string; setSearch: (s: string) => void; empty: boolean }) {
  return (
    <>
      <div className="lb-tab-head">
        <div>
          <h3 className="settings-heading">{props.title}</h3>
          <p className="lb-muted">{props.text}</p>
        </div>
        <button type="button" className="btn btn-primary btn-small" onClick={props.onAdd}>
          <Plus size={14} aria-hidden /> {props.add}
        </button>
      </div>
      <input className="form-input" type="search" aria-label={`Search ${props.kind}`} placeholder={`Search ${props.kind}...`} value={props.search} onChange={(e) => props.setSearch(e.target.value)} />
      {props.empty && <EmptyList search={props.search} kind={props.kind} add={props.add} />}
    </>
  );
}

interface ItemActionsProps {
  kind: 'snippet' | 'template';
  name: string;
  starred: boolean;
  editing: boolean;
  onStar: () => void;
  onEdit: () => void;
  onCopy: () => void;
  onExpand: () => void;
  onDelete: () => void;
}

function ItemActions({ kind, name, starred, editing, onStar, onEdit, onCopy, onExpand, onDelete }: ItemActionsProps) {
  return (
    <span className="lb-item-actions">
      <StarButton starred={starred} label={name} onClick={onStar} />
      <button type="button" className="icon-plain" aria-label={editing ? `Done editing ${name}` : `Edit ${kind} ${name}`} title={editing ? 'Done editing' : `Edit ${kind}`} onClick={onEdit}>
        {editing ? <Check size={15} aria-hidden /> : <Pencil size={15} aria-hidden />}
      </button>
      <button type="button" className="icon-plain" aria-label={`Duplicate ${kind} ${name}`} title={`Duplicate ${kind}`} onClick={onCopy}>
        <Copy size={15} aria-hidden />
      </button>
      {editing && (
        <button type="button" className="icon-plain" aria-label={`Expand editor for ${name}`} title="Expand editor" onClick={onExpand}>
          <Maximize2 size={15} aria-hidden />
        </button>
      )}
      <button type="button" className="icon-plain" aria-label={`Delete ${kind} ${name}`} title={`Delete ${kind}`} onClick={onDelete}>
        <Trash2 size={15} aria-hidden />
      </button>
    </span>
  );
}

export function SnippetsTab({ lib, expand }: { lib: LibraryStore; expand: Expand }) {
  const w = lib.tempLibrary;
  const [search, setSearch] = useState('');
  const q = search.toLowerCase();
  const shown = w.snippets.filter((s) => s.name.toLowerCase().includes(q) || (s.content ?? '').toLowerCase().includes(q)).sort(byName);
  return (
    <div className="lb-tab">
      <ListHead title="System Snippets" text={'Reusable text blocks for templates. Use {{snippet_name}} in templates.'} add="Add Snippet" onAdd={lib.addSnippet} kind="snippets" search={search} setSearch={setSearch} empty={shown.length === 0} />
      <ul className="lb-items">
        {shown.map((s) => (
          <SnippetRow key={s.id} s={s} lib={lib} expand={expand} editing={w.editingSnippetId === s.id} />
        ))}
      </ul>
    </div>
  );
}

function SnippetRow({ s, lib, expand, editing }: { s: Snippet; lib: LibraryStore; expand: Expand; editing: boolean }) {
  const update = (c: Partial<Snippet>) => lib.updateSnippet(s.id, c);
  return (
    <li className="lb-item">
      <div className="lb-item-head">
        {editing ? (
          <input className="form-input lb-name" aria-label="Snippet name" placeholder="snippet-name" value={s.name} onChange={(e) => update({ name: e.target.value })} />
        ) : (
          <span className="lb-name-text">{s.name}</span>
        )}
        <code className="lb-code">{`{{${s.name}}}`}</code>
        {(s.categories ?? []).map((c) => (
          <span key={c} className="chip">{c}</span>
        ))}
        <ItemActions
          kind="snippet"
          name={s.name}
          starred={Boolean(s.starred)}
          editing={editing}
          onStar={() => lib.toggleSnippetStarred(s.id)}
          onEdit={() => lib.setEditingSnippetId(editing ? null : s.id)}
          onCopy={() => lib.copySnippet(s.id)}
          onExpand={() => expand(`Editing Snippet: ${s.name}`, s.content ?? '', (v) => update({ content: v }))}
          onDelete={() => lib.deleteSnippet(s.id)}
        />
      </div>
      {editing && (
        <div className="lb-item-body">
          <CategoryChips all={lib.tempLibrary.categories} chosen={s.categories ?? []} onToggle={(c) => lib.toggleSnippetCategory(s.id, c)} />
          <label className="st-switch">
            <input type="checkbox" checked={Boolean(s.sessionDocument)} onChange={(e) => update({ sessionDocument: e.target.checked })} />
            <span>Generate as its own session document</span>
          </label>
          {s.sessionDocument && (
            <div className="lb-two">
              <label className="field">
                <span className="field-label">Document type</span>
                <input className="form-input" value={s.sessionDocumentType ?? ''} placeholder={s.name || 'e.g. fml'} onChange={(e) => update({ sessionDocumentType: e.target.value })} />
              </label>
              <label className="field">
                <span className="field-label">Display name</span>
                <input className="form-input" value={s.sessionDocumentLabel ?? ''} placeholder={s.name || 'e.g. FML'} onChange={(e) => update({ sessionDocumentLabel: e.target.value })} />
              </label>
            </div>
          )}
          <LibraryEditor value={s.content ?? ''} onChange={(v) => update({ content: v })} ariaLabel={`Content of snippet ${s.name}`} height="auto" minHeight="160px" />
        </div>
      )}
    </li>
  );
}

const TEMPLATE_CHIPS = [
  'person_name', 'date_of_birth', 'company_name', 'first_sick_day_date', 'person_details', 'professional_input',
  'transcription', 'Language', 'date', 'professional_name', 'supervisor',
];

export function CopyChips({ names }: { names: readonly string[] }) {
  return (
    <div className="lb-chips">
      {names.map((n) => (
        <button key={n} type="button" className="chip lb-chip" title="Click to copy" onClick={() => void navigator.clipboard?.writeText(`{{${n}}}`).catch(() => {})}>
          {`{{${n}}}`}
        </button>
      ))}
    </div>
  );
}

export function TemplatesTab({ lib, expand }: { lib: LibraryStore; expand: Expand }) {
  const w = lib.tempLibrary;
  const [search, setSearch] = useState('');
  const q = search.toLowerCase();
  const description = (t: Template) => {
    const d = parseLibraryFrontmatter(t.content).frontmatter?.description;
    return typeof d === 'string' ? d : '';
  };
  const shown = w.templates
    .filter((t) => t.name.toLowerCase().includes(q) || t.content.toLowerCase().includes(q) || description(t).toLowerCase().includes(q))
    .sort(byName);
  return (
    <div className="lb-tab">
      <ListHead title="Report Templates" text={'Define report structures with {{placeholders}} for person data.'} add="Add Template" onAdd={lib.addTemplate} kind="templates" search={search} setSearch={setSearch} empty={shown.length === 0} />
      <ul className="lb-items">
        {shown.map((t) => (
          <TemplateRow key={t.id} t={t} lib={lib} expand={expand} editing={w.editingTemplateId === t.id} />
        ))}
      </ul>
      <section className="settings-section">
        <h4 className="settings-heading">Available Placeholders</h4>
        <p className="lb-muted">
          {'Click to copy, then paste into your template editor. Legacy names ({{patient_name}}, {{patient_details}}, {{doctor_input}}, {{opmerking}}, {{opmerking_arts}}, {{nameCompanyDoctor}}) keep working as permanent aliases.'}
        </p>
        <CopyChips names={TEMPLATE_CHIPS} />
        <h4 className="settings-heading">Custom Snippets</h4>
        <CopyChips names={w.snippets.map((s) => s.name)} />
        <h4 className="settings-heading">Templates</h4>
        <CopyChips names={w.templates.map((t) => t.name)} />
      </section>
    </div>
  );
}

function TemplateRow({ t, lib, expand, editing }: { t: Template; lib: LibraryStore; expand: Expand; editing: boolean }) {
  const w = lib.tempLibrary;
  const update = (c: Partial<Template>) => lib.updateTemplate(t.id, c);
  const fm = parseLibraryFrontmatter(t.content).frontmatter ?? {};
  const facts = [
    typeof fm.description === 'string' ? fm.description : '',
    typeof fm.optimised_for === 'string' ? `Optimised for: ${fm.optimised_for}` : '',
    typeof fm.author === 'string' ? `Author: ${fm.author}` : '',
  ].filter(Boolean);
  const unknown = editing
    ? findUnrecognisedPlaceholders(t.content, KNOWN_PLACEHOLDERS, w.snippets.map((s) => s.name), w.templates.map((x) => x.name))
    : [];
  return (
    <li className="lb-item">
      <div className="lb-item-head">
        {editing ? (
          <input className="form-input lb-name" aria-label="Template name" value={t.name} onChange={(e) => update({ name: e.target.value })} />
        ) : (
          <span className="lb-name-text">{t.name}</span>
        )}
        {(t.categories ?? []).map((c) => (
          <span key={c} className="chip">{c}</span>
        ))}
        <ItemActions
          kind="template"
          name={t.name}
          starred={Boolean(t.starred)}
          editing={editing}
          onStar={() => lib.toggleTemplateStarred(t.id)}
          onEdit={() => lib.setEditingTemplateId(editing ? null : t.id)}
          onCopy={() => lib.copyTemplate(t.id)}
          onExpand={() => expand(`Editing Template: ${t.name}`, t.content, (v) => update({ content: v }))}
          onDelete={() => lib.deleteTemplate(t.id)}
        />
      </div>
      {editing && (
        <div className="lb-item-body">
          <CategoryChips all={w.categories} chosen={t.categories ?? []} onToggle={(c) => lib.toggleTemplateCategory(t.id, c)} />
          {facts.length > 0 && <p className="lb-muted">{facts.join(' · ')}</p>}
          <LibraryEditor value={t.content} onChange={(v) => update({ content: v })} ariaLabel={`Content of template ${t.name}`} height="auto" minHeight="220px" />
          {unknown.length > 0 && (
            <p className="lb-warning" role="status">
              {`Unknown placeholder${unknown.length > 1 ? 's' : ''} ${unknown.map((n) => `{{${n}}}`).join(', ')}`}
            </p>
          )}
        </div>
      )}
    </li>
  );
}
