// The "Input Templates", "Categories", "Profession types" and "Domains" tabs.
import { useState, type KeyboardEvent } from 'react';
import { Plus, RotateCcw, Star, Trash2 } from 'lucide-react';
import type { InputTemplate } from './defaultLibrary';
import type { ConfirmRequest } from '../shared/confirm';
import { IconPicker } from '../specialties/IconPicker';
import { domainListErrors, domainListNameError, domainNameTaken } from '../specialties/domainName';
import { ICON_CHOICES } from '../specialties/specialtyList';
import { inputKind } from './libraryOps';
import { LibraryEditor } from './LibraryEditor';
import type { LibraryStore } from './useLibraryStore';

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function InputTemplatesTab({ lib }: { lib: LibraryStore }) {
  const fields: InputTemplate['field'][] = ['patient_details', 'doctor_input'];
  return (
    <div className="lb-tab">
      <p className="lb-muted">
        Input templates define the heading structure for form fields. The default template (starred) is used when starting a new session.
      </p>
      {fields.map((field) => {
        const list = lib.tempLibrary.inputTemplates.filter((t) => t.field === field);
        return (
          <section key={field} className="settings-section">
            <div className="lb-tab-head">
              <h3 className="settings-heading">{inputKind(field)}</h3>
              <button type="button" className="btn btn-secondary btn-small" aria-label={`Add ${inputKind(field)} template`} onClick={() => lib.addInputTemplate(field)}>
                <Plus size={14} aria-hidden /> Add
              </button>
            </div>
            {list.length === 0 && <p className="lb-empty">No templates yet. Click "Add" to create one.</p>}
            <ul className="lb-items">
              {list.map((t) => (
                <li key={t.id} className="lb-item">
                  <div className="lb-item-head">
                    <button type="button" className="icon-plain" title={t.isDefault ? 'Default template' : 'Set as default'} aria-label={t.isDefault ? `${t.name}: default template` : `Set ${t.name} as default`} aria-pressed={t.isDefault} onClick={() => lib.setDefaultInputTemplate(t.id)}>
                      <Star size={15} className={t.isDefault ? 'star is-starred' : 'star'} fill={t.isDefault ? 'currentColor' : 'none'} aria-hidden />
                    </button>
                    <input className="form-input lb-name" aria-label="Template name" placeholder="Template name" value={t.name} onChange={(e) => lib.updateInputTemplate(t.id, { name: e.target.value })} />
                    <button type="button" className="icon-plain" title="Delete template" aria-label={`Delete template ${t.name}`} onClick={() => lib.deleteInputTemplate(t.id)}>
                      <Trash2 size={15} aria-hidden />
                    </button>
                  </div>
                  <LibraryEditor complete={false} value={t.content} onChange={(v) => lib.updateInputTemplate(t.id, { content: v })} ariaLabel={`Content of ${t.name}`} height="auto" minHeight="120px" />
                </li>
              ))}
            </ul>
          </section>
        );
      })}
    </div>
  );
}

/** A name (and for categories a description) edited in place; Enter saves, Escape cancels. */
function InlineEdit({ name, description, onSave, onCancel }: { name: string; description?: string; onSave: (name: string, description?: string) => void; onCancel: () => void }) {
  const [n, setN] = useState(name);
  const [d, setD] = useState(description ?? '');
  const keys = (e: KeyboardEvent) => {
    if (e.key === 'Enter') onSave(n, description === undefined ? undefined : d);
    if (e.key === 'Escape') {
      e.stopPropagation();
      onCancel();
    }
  };
  return (
    <span className="lb-inline-edit" role="presentation" onKeyDown={keys}>
      <input className="form-input" aria-label="Name" value={n} autoFocus onChange={(e) => setN(e.target.value)} />
      {description !== undefined && (
        <input className="form-input" aria-label="Description" placeholder="What is this category for?" value={d} onChange={(e) => setD(e.target.value)} />
      )}
      <button type="button" className="btn btn-primary btn-small" onClick={() => onSave(n, description === undefined ? undefined : d)}>
        Save
      </button>
    </span>
  );
}

function AddRow({ placeholder, onAdd }: { placeholder: string; onAdd: (text: string) => void }) {
  const [text, setText] = useState('');
  const add = () => {
    onAdd(text);
    setText('');
  };
  return (
    <div className="lb-add-row">
      <input className="form-input" aria-label={placeholder} placeholder={placeholder} value={text} onChange={(e) => setText(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && add()} />
      <button type="button" className="btn btn-secondary" onClick={add}>
        Add
      </button>
    </div>
  );
}

export function CategoriesTab({ lib }: { lib: LibraryStore }) {
  const w = lib.tempLibrary;
  const [editing, setEditing] = useState<string | null>(null);
  const usage = (c: string) => {
    const t = w.templates.filter((x) => (x.categories ?? []).includes(c)).length;
    const s = w.snippets.filter((x) => (x.categories ?? []).includes(c)).length;
    return t + s === 0 ? 'Not used' : `${count(t, 'template', 'templates')}, ${count(s, 'snippet', 'snippets')}`;
  };
  return (
    <div className="lb-tab">
      <h3 className="settings-heading">Category Manager</h3>
      <p className="lb-muted">Manage category labels used to organise templates and snippets. Click a category chip on a template or snippet to assign it.</p>
      <AddRow placeholder="New category name..." onAdd={lib.addCategory} />
      <ul className="lb-items">
        {w.categories.map((c) => (
          <li key={c} className="lb-item">
            {editing === c ? (
              <InlineEdit
                name={c}
                description={w.categoryDescriptions[c] ?? ''}
                onCancel={() => setEditing(null)}
                onSave={(name, description) => {
                  lib.updateCategoryDescription(c, description ?? '');
                  lib.renameCategory(c, name);
                  setEditing(null);
                }}
              />
            ) : (
              <div className="lb-item-head">
                <span className="chip">{c}</span>
                <span className="lb-muted">{usage(c)}</span>
                <span className="lb-item-actions">
                  <button type="button" className="btn btn-plain btn-small" aria-label={`Edit category ${c}`} onClick={() => setEditing(c)}>
                    Edit
                  </button>
                  <button type="button" className="icon-plain" title="Delete category" aria-label={`Delete category ${c}`} onClick={() => lib.deleteCategory(c)}>
                    <Trash2 size={15} aria-hidden />
                  </button>
                </span>
                {w.categoryDescriptions[c] && <p className="lb-muted lb-full">{w.categoryDescriptions[c]}</p>}
              </div>
            )}
          </li>
        ))}
      </ul>
      <HowList
        title="How Categories Work"
        items={[
          'Categories are tags you can assign to templates and snippets',
          'Use them to filter the template dropdown in the main form',
          'Templates can also define categories in YAML frontmatter',
          'Deleting a category removes it from all templates and snippets',
          'Renaming a category updates it everywhere automatically',
        ]}
      />
    </div>
  );
}

function HowList({ title, items }: { title: string; items: string[] }) {
  return (
    <section className="lb-how">
      <h4 className="settings-heading">{title}</h4>
      <ul>
        {items.map((i) => (
          <li key={i}>{i}</li>
        ))}
      </ul>
    </section>
  );
}

export function ProfessionTypesTab({ lib }: { lib: LibraryStore }) {
  const [editing, setEditing] = useState<string | null>(null);
  return (
    <div className="lb-tab">
      <h3 className="settings-heading">Profession Types</h3>
      <p className="lb-muted">Used as suggestions for a person's professional type and for the care types offered by referral organisations.</p>
      <AddRow placeholder="New profession type..." onAdd={lib.addProfessionType} />
      <ul className="lb-items">
        {lib.tempLibrary.professionTypes.map((t) => (
          <li key={t} className="lb-item">
            {editing === t ? (
              <InlineEdit
                name={t}
                onCancel={() => setEditing(null)}
                onSave={(name) => {
                  lib.renameProfessionType(t, name);
                  setEditing(null);
                }}
              />
            ) : (
              <div className="lb-item-head">
                <span className="lb-name-text">{t}</span>
                <span className="lb-item-actions">
                  <button type="button" className="btn btn-plain btn-small" aria-label={`Edit profession type ${t}`} onClick={() => setEditing(t)}>
                    Edit
                  </button>
                  <button type="button" className="icon-plain" title="Delete profession type" aria-label={`Delete profession type ${t}`} onClick={() => lib.deleteProfessionType(t)}>
                    <Trash2 size={15} aria-hidden />
                  </button>
                </span>
              </div>
            )}
          </li>
        ))}
      </ul>
      <HowList
        title="How Profession Types Work"
        items={[
          "They appear as suggestions in the Person modal's Professional Type field",
          "They are the checkbox options for a referral organisation's care types",
          'Free text is still allowed everywhere — this list is just the suggestions',
          'Renaming or deleting a type does not change values already stored on people or organisations',
        ]}
      />
    </div>
  );
}

export function DomainsTab({ lib, confirm }: { lib: LibraryStore; confirm: (r: ConfirmRequest) => Promise<boolean> }) {
  const list = lib.tempLibrary.specialties;
  const [name, setName] = useState('');
  const [icon, setIcon] = useState('FileText');
  const [refusal, setRefusal] = useState<string | null>(null);
  const [promptOf, setPromptOf] = useState<number | null>(null);
  const reset = async () => {
    if (await confirm({ title: 'Reset Domains', message: 'Reset domains to defaults? This will replace your current list.', confirmLabel: 'Reset', variant: 'danger' }))
      lib.resetSpecialties();
  };
  const names = list.map((d) => d.name);
  const errors = domainListErrors(names);
  const add = () => {
    const trimmed = name.trim();
    const refused = domainListNameError(trimmed, names);
    setRefusal(refused);
    const taken = domainNameTaken(trimmed, names) !== undefined;
    if (refused && !taken) return;
    // A name the list has already adds no domain, but still gives its category.
    lib.addSpecialty(trimmed, icon);
    if (refused) return;
    setName('');
    setIcon('FileText');
  };
  return (
    <div className="lb-tab">
      <div className="lb-tab-head">
        <h3 className="settings-heading">Domains</h3>
        <button type="button" className="btn btn-secondary btn-small" onClick={reset}>
          <RotateCcw size={14} aria-hidden /> Reset to Defaults
        </button>
      </div>
      <p className="lb-muted">
        Domains are the folders of a person's dossier. Starred domains rise to the top of every domain choice. Renaming does not touch existing vault folders.
      </p>
      <ul className="lb-items">
        {list.map((d, i) => (
          // Keyed by place: a key of the name would remount the row, and lose the focus, at each letter typed.
          <li key={i} className={`lb-item${d.starred ? ' is-starred' : ''}`}>
            <div className="lb-item-head">
              <button
                type="button"
                className="icon-plain"
                title={d.starred ? 'Starred — shows at the top of domain dropdowns. Click to unstar.' : 'Star this domain so it shows at the top of domain dropdowns'}
                aria-label={d.starred ? `Unstar ${d.name}` : `Star ${d.name}`}
                aria-pressed={Boolean(d.starred)}
                onClick={() => lib.toggleSpecialtyStar(i)}
              >
                <Star size={15} className={d.starred ? 'star is-starred' : 'star'} fill={d.starred ? 'currentColor' : 'none'} aria-hidden />
              </button>
              <IconPicker value={d.icon ?? 'FileText'} choices={ICON_CHOICES} label={`Icon of ${d.name}`} onChange={(v) => lib.updateSpecialty(i, { icon: v })} />
              <input
                className="form-input lb-name lb-domain-name"
                aria-label={`Name of domain ${i + 1}`}
                value={d.name}
                aria-invalid={errors[i] !== null}
                aria-describedby={errors[i] ? `lb-domain-error-${i}` : undefined}
                onChange={(e) => lib.updateSpecialty(i, { name: e.target.value })}
              />
              <label className="st-switch">
                <input type="checkbox" checked={Boolean(d.alwaysCreate)} disabled={Boolean(d.isPrimary)} onChange={(e) => lib.updateSpecialty(i, { alwaysCreate: e.target.checked })} />
                <span>Auto-create</span>
              </label>
              <button
                type="button"
                className="btn btn-plain btn-small"
                title="Edit this domain's own system prompt"
                aria-expanded={promptOf === i}
                aria-label={`Prompt of ${d.name}`}
                onClick={() => setPromptOf(promptOf === i ? null : i)}
              >
                Prompt
                {d.systemPrompt?.trim() && <span className="lb-dot" title="Prompt set" aria-label="Prompt set" />}
              </button>
              <button
                type="button"
                className="icon-plain"
                disabled={list.length <= 1}
                title={list.length <= 1 ? 'The vault needs at least one domain' : d.isPrimary ? 'Delete domain — another will take over as the fallback for saves that name no domain' : 'Delete domain'}
                aria-label={`Delete domain ${d.name}`}
                onClick={() => lib.deleteSpecialty(i)}
              >
                <Trash2 size={15} aria-hidden />
              </button>
            </div>
            {errors[i] && (
              <p className="lb-warning" id={`lb-domain-error-${i}`} role="alert">
                {errors[i]}
              </p>
            )}
            {promptOf === i && (
              <div className="lb-item-body">
                <p className="lb-muted">{`Optional system prompt for ${d.name}. It is combined with the master System Prompt at generation time. Leave empty to use the master prompt alone.`}</p>
                <LibraryEditor value={d.systemPrompt ?? ''} onChange={(v) => lib.updateSpecialty(i, { systemPrompt: v })} ariaLabel={`System prompt of ${d.name}`} height="auto" minHeight="120px" />
              </div>
            )}
          </li>
        ))}
      </ul>
      <form
        className="lb-add-row"
        onSubmit={(e) => {
          e.preventDefault();
          add();
        }}
      >
        <IconPicker value={icon} choices={ICON_CHOICES} label="Icon of the new domain" onChange={setIcon} />
        <input
          className="form-input"
          aria-label="New domain name..."
          placeholder="New domain name..."
          value={name}
          aria-invalid={refusal !== null}
          aria-describedby={refusal ? 'lb-domain-refusal' : undefined}
          onChange={(e) => {
            setName(e.target.value);
            setRefusal(null);
          }}
        />
        <button type="submit" className="btn btn-secondary">
          Add
        </button>
      </form>
      {refusal && (
        <p className="lb-warning" id="lb-domain-refusal" role="alert">
          {refusal}
        </p>
      )}
    </div>
  );
}
