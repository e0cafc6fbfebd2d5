// The "Domains" section of the library dialog: the specialty list. It edits the
// dialog's working copy only; the library's Save applies it.
import { useState } from 'react';
import { MessageSquareText, Plus, RotateCcw, Star, Trash2 } from 'lucide-react';
import type { ConfirmRequest } from '../shared/confirm';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import { defaultSpecialties } from './librarySpecialties';
import { IconPicker } from './IconPicker';
import {
  addSpecialty,
  DEFAULT_ICON,
  deleteSpecialty,
  ICON_CHOICES,
  toggleSpecialtyStar,
  updateSpecialty,
  type Category,
  type SpecialtyDefinition,
} from './specialtyList';
import './specialties.css';

export interface SpecialtySectionProps {
  specialties: SpecialtyDefinition[];
  onChange: (specialties: SpecialtyDefinition[]) => void;
  categories: Category[];
  onCategoriesChange: (categories: Category[]) => void;
  confirm: (req: ConfirmRequest) => Promise<boolean>;
  /** The vault whose default list "Reset to Defaults" restores. */
}

export function SpecialtySection({ specialties, onChange, categories, onCategoriesChange, confirm }: SpecialtySectionProps) {
  const [newName, setNewName] = useState('');
  const [newIcon, setNewIcon] = useState<string>(DEFAULT_ICON);
  const [promptOpen, setPromptOpen] = useState<number | null>(null);

  const add = () => {
    if (newName.trim() === '') return;
    const next = addSpecialty(specialties, categories, newName.trim(), newIcon);
    onChange(next.list);
    onCategoriesChange(next.categories);
    setNewName('');
    setNewIcon(DEFAULT_ICON);
  };

  const reset = async () => {
    const ok = await confirm({
      title: 'Reset Domains',
      message: 'Reset domains to defaults? This will replace your current list.',
      variant: 'danger',
    });
    if (!ok) return;
    onChange(defaultSpecialties());
  };

  const deleteTitle = (d: SpecialtyDefinition) =>
    specialties.length <= 1
      ? 'The vault needs at least one domain'
      : d.isPrimary
        ? 'Delete domain — another will take over as the fallback for saves that name no domain'
        : 'Delete domain';

  return (
    <section className="sv-specialties" aria-label="Domains">
      <h3 className="sv-section-title">Domains</h3>
      <p className="sv-muted">
        Manage the list of domain folders available in person dossiers. Each domain can hold episodes with specialist
        correspondence, lab results, and medical imaging. All domains use episode-based organisation. <b>Star</b> the
        ones you use most and they rise to the top of every domain dropdown — star as many as you like. Renaming does
        not touch existing vault folders.
      </p>
      <ul className="sv-specialty-rows">
        {specialties.map((d, i) => (
          <li key={i} className={`sv-specialty-row${d.starred ? ' is-starred' : ''}`}>
            <div className="sv-specialty-line">
              <button
                type="button"
                className="icon-plain"
                aria-pressed={Boolean(d.starred)}
                title={
                  d.starred
                    ? 'Starred — shows at the top of domain dropdowns. Click to unstar.'
                    : 'Star this domain so it shows at the top of domain dropdowns'
                }
                onClick={() => onChange(toggleSpecialtyStar(specialties, i))}
              >
                <Star size={15} aria-hidden fill={d.starred ? 'currentColor' : 'none'} />
              </button>
              <IconPicker
                choices={ICON_CHOICES}
                label={`Icon of ${d.name}`}
                value={d.icon || DEFAULT_ICON}
                onChange={(icon) => onChange(updateSpecialty(specialties, i, { icon }))}
              />
              <input
                className="form-input"
                aria-label="Domain name"
                value={d.name}
                onChange={(e) => onChange(updateSpecialty(specialties, i, { name: e.target.value }))}
              />
              <label className="sv-check">
                <input
                  type="checkbox"
                  checked={Boolean(d.alwaysCreate)}
                  disabled={Boolean(d.isPrimary)}
                  onChange={(e) => onChange(updateSpecialty(specialties, i, { alwaysCreate: e.target.checked }))}
                />
                Auto-create
              </label>
              <button
                type="button"
                className="btn sv-quiet"
                title="Edit this domain's own system prompt"
                onClick={() => setPromptOpen(promptOpen === i ? null : i)}
              >
                <MessageSquareText size={14} aria-hidden /> Prompt
                {d.systemPrompt && d.systemPrompt.trim() !== '' && <span className="sv-dot" title="Prompt set" />}
              </button>
              <button
                type="button"
                className="icon-plain"
                title={deleteTitle(d)}
                aria-label={deleteTitle(d)}
                disabled={specialties.length <= 1}
                onClick={() => {
                  if (promptOpen !== null) setPromptOpen(null);
                  onChange(deleteSpecialty(specialties, i));
                }}
              >
                <Trash2 size={15} aria-hidden />
              </button>
            </div>
            {promptOpen === i && (
              <div className="sv-specialty-prompt">
                <p className="sv-muted">
                  Optional system prompt for {d.name}. It is combined with the master System Prompt at generation time.
                  Leave empty to use the master prompt alone.
                </p>
                <MarkdownEditor
                  value={d.systemPrompt ?? ''}
                  onChange={(systemPrompt) => onChange(updateSpecialty(specialties, i, { systemPrompt }))}
                  height="150px"
                  variant="default"
                />
              </div>
            )}
          </li>
        ))}
      </ul>
      <form
        className="sv-specialty-add"
        onSubmit={(e) => {
          e.preventDefault();
          add();
        }}
      >
        <input
          className="form-input"
          placeholder="New domain name..."
          aria-label="New domain name"
          value={newName}
          onChange={(e) => setNewName(e.target.value)}
        />
        <IconPicker choices={ICON_CHOICES} label="Icon of the new domain" value={newIcon} onChange={setNewIcon} />
        <button type="submit" className="btn btn-primary">
          <Plus size={15} aria-hidden /> Add
        </button>
      </form>
      <button type="button" className="btn btn-secondary" onClick={reset}>
        <RotateCcw size={15} aria-hidden /> Reset to Defaults
      </button>
    </section>
  );
}
