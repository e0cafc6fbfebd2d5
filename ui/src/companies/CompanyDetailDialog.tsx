// The dialog that creates or edits one organisation, with its rename flow. Nothing is kept between
// openings: the record is read when the dialog opens and written whole when it saves.
import { useEffect, useInsertionEffect, useRef, useState, type ReactNode } from 'react';
import { ExternalLink, Link2, Loader2, Maximize2, Pencil, Plus, RefreshCw, Trash2 } from 'lucide-react';
import { ProductConfig } from '../defaults/productConfig';
import type { ActiveProfile } from '../shared/modelProfile';
import { Combobox } from '../shared/Combobox';
import { Dialog } from '../shared/Dialog';
import { FullscreenPanel } from '../shared/FullscreenPanel';
import { useLayer } from '../shared/focusTrap';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import type { VaultPath } from '../specialties/api';
import * as api from './api';
import { confirmOrCancel } from './keys';
import { DepartmentTreeEditor } from './DepartmentTreeEditor';
import { WebsiteImportBox } from './WebsiteImportBox';
import {
  careTypeOptions,
  DEFAULT_DEADLINE_HOURS,
  formFromRecord,
  KIND_TEXTS,
  metadataFromForm,
  newForm,
  openableUrl,
  parseDeadline,
  parseWaitTime,
  personChoiceLabel,
  REFERRAL_TYPES,
} from './form';
import { ORGANIZATION_TYPES, type CompanyForm, type CompanyMetadata, type ContactKey, type ProfessionalForm, type ProfessionalSummary } from './types';
import './companies.css';

export interface CompanyDetailDialogProps {
  isOpen: boolean;
  /** The organisation to edit, or the empty text to create one. */
  company: string;
  vaultPath: VaultPath;
  onClose: () => void;
  /** After a successful save or rename. */
  onSave: () => void;
  onRename: (oldName: string, newName: string) => void;
  /** The library's profession types, offered as care types. */
  professionTypes: readonly string[];
  /** The model profile the website import asks. */
  activeProfile: () => ActiveProfile | null;
}

const CONTACT_FIELDS: readonly { key: ContactKey; label: string; placeholder: string; open?: string }[] = [
  { key: 'phone', label: 'Phone', placeholder: '020-1234567' },
  { key: 'email', label: 'Email', placeholder: 'info@praktijk-voorbeeld.nl' },
  { key: 'address', label: 'Address', placeholder: 'Kerkstraat 123' },
  { key: 'postalCode', label: 'Postal Code', placeholder: '1234 AB' },
  { key: 'city', label: 'City', placeholder: 'Amsterdam' },
  { key: 'website', label: 'Website', placeholder: 'https://www.praktijk-voorbeeld.nl', open: 'Open website' },
  { key: 'contactUrl', label: 'Contact Page', placeholder: 'https://www.praktijk-voorbeeld.nl/contact', open: 'Open contact page' },
  { key: 'aanmeldenUrl', label: 'Aanmelden Page', placeholder: 'https://www.praktijk-voorbeeld.nl/aanmelden', open: 'Open aanmelden page' },
];

const quoted = (name: string) => (
  <strong>
    {'\u201c'}
    {name}
    {'\u201d'}
  </strong>
);

function Field({ label, hint, children, id }: { label: string; hint?: ReactNode; children: ReactNode; id?: string }) {
  return (
    <div className="field co-field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      {children}
      {hint && <p className="co-hint">{hint}</p>}
    </div>
  );
}

export function CompanyDetailDialog({
  isOpen,
  company,
  vaultPath,
  onClose,
  onSave,
  onRename,
  professionTypes,
  activeProfile,
}: CompanyDetailDialogProps) {
  const creating = company === '';
  const [form, setForm] = useState<CompanyForm>(() => newForm(company));
  const [loaded, setLoaded] = useState<CompanyMetadata | null>(null);
  const [changed, setChanged] = useState(false);
  const [loading, setLoading] = useState(!creating);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [arbodiensten, setArbodiensten] = useState<string[]>([]);
  const [people, setPeople] = useState<string[]>([]);
  const [persons, setPersons] = useState<ProfessionalSummary[]>([]);
  const [renameMode, setRenameMode] = useState(false);
  const [renameText, setRenameText] = useState(company);
  const [confirmRename, setConfirmRename] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const [waitTimeRefused, setWaitTimeRefused] = useState(false);
  const [notesFullscreen, setNotesFullscreen] = useState(false);
  // The website import merges into the form as it stands when its answer arrives.
  const formNow = useRef(form);
  useInsertionEffect(() => {
    formNow.current = form;
  });

  useEffect(() => {
    if (!isOpen) return;
    let live = true;
    const keep = <T,>(set: (v: T) => void) => (v: T) => live && set(v);
    setPersons([]);
    api.getAllPersonsSummary(vaultPath).then(keep(setPersons), () => keep(setPersons)([]));
    setChanged(false);
    setError(null);
    setRenameMode(false);
    setConfirmRename(false);
    setRenameText(company);
    setWaitTimeRefused(false);
    const arbo = api.getOrganizationsByType('arbodienst', vaultPath).catch((e) => {
      logger.error('Failed to fetch arbodiensten:', e);
      return [] as string[];
    });
    if (company === '') {
      setForm(newForm());
      setLoaded(null);
      setPeople([]);
      setLoading(false);
      void arbo.then(keep(setArbodiensten));
      return () => {
        live = false;
      };
    }
    setLoading(true);
    const record = api.getCompanyMetadata(company, vaultPath);
    const linked = api.getPatientsByCompany(company, vaultPath).catch((e) => {
      logger.error('Failed to fetch linked people:', e);
      return [] as string[];
    });
    void Promise.allSettled([record, arbo, linked]).then(([r, a, p]) => {
      if (!live) return;
      if (r.status === 'fulfilled') {
        setForm(formFromRecord(r.value, company));
        setLoaded(r.value);
      } else {
        logger.error('Failed to fetch company metadata:', r.reason);
        setError(`Failed to load company details: ${errorText(r.reason)}`);
        setForm(newForm(company));
        setLoaded(null);
      }
      setArbodiensten(a.status === 'fulfilled' ? a.value : []);
      setPeople(p.status === 'fulfilled' ? p.value : []);
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [isOpen, company, vaultPath]);

  if (!isOpen) return null;

  const update = (patch: Partial<CompanyForm>) => {
    setForm((f) => ({ ...f, ...patch }));
    setChanged(true);
  };
  const setContact = (key: ContactKey, value: string) => {
    setForm((f) => {
      const contact = { ...f.contact };
      if (value === '') delete contact[key];
      else contact[key] = value;
      return { ...f, contact };
    });
    setChanged(true);
  };
  const setProfessional = (id: string, patch: Partial<ProfessionalForm>) =>
    update({ professionals: form.professionals.map((p) => (p.id === id ? { ...p, ...patch } : p)) });

  const save = async () => {
    if (form.name.trim() === '') {
      setError('Company name is required.');
      return;
    }
    setSaving(true);
    setError(null);
    try {
      // The arbodienst a client points to exists before the client is written.
      if (form.referralAgencyName && form.referralType === 'arbodienst') {
        await api.ensureOrganizationExists(form.referralAgencyName, 'arbodienst', vaultPath);
      }
      await api.saveCompanyMetadata(metadataFromForm(form, loaded), vaultPath);
    } catch (e) {
      logger.error('Failed to save company metadata:', e);
      setError(`Failed to save company details: ${errorText(e)}`);
      setSaving(false);
      return;
    }
    setSaving(false);
    setChanged(false);
    onSave();
    onClose();
  };

  const leaveRename = () => {
    setRenameText(company);
    setRenameMode(false);
    setConfirmRename(false);
  };
  const newName = renameText.trim();
  const renameDiffers = newName !== '' && newName !== company;
  const askRename = () => {
    if (renameDiffers) setConfirmRename(true);
  };
  const rename = async () => {
    if (!renameDiffers) {
      setConfirmRename(false);
      return;
    }
    setRenaming(true);
    try {
      await api.renameCompany(company, newName, vaultPath);
    } catch (e) {
      logger.error('Failed to rename company:', e);
      setError(`Failed to rename company: ${errorText(e)}`);
      setRenaming(false);
      setConfirmRename(false);
      return;
    }
    setRenaming(false);
    setConfirmRename(false);
    onRename(company, newName);
    onSave();
    onClose();
  };

  const kind = form.organizationType;
  const showDeadline = kind !== 'referral' && (ProductConfig.features.sickLeaveTracking || form.deadlineHours !== undefined);
  const linkedIds = new Set(form.professionals.map((p) => p.personId).filter(Boolean));
  const offered = persons.filter((p) => !linkedIds.has(p.person_id));
  const saveDisabled = loading || saving || (creating ? form.name.trim() === '' : !changed);
  const title = creating ? 'New Company' : 'Company Details';
  const agencyLabel = form.referralType === 'arbodienst' ? 'Arbodienst Name' : 'Referral Agency Name';

  const nameSection = creating ? (
    <Field label="Company Name" id="co-name" hint="Enter a name for the new company.">
      <input
        id="co-name"
        className="form-input"
        value={form.name}
        placeholder="Enter company name..."
        autoFocus
        onChange={(e) => update({ name: e.target.value })}
      />
    </Field>
  ) : (
    <Field
      label="Company Name"
      id={renameMode ? 'co-rename' : undefined}
      hint={renameMode ? undefined : changed ? 'Save or cancel your other changes before renaming.' : 'Click the edit button to rename this company.'}
    >
      {renameMode ? (
        <div className="co-row">
          <input
            id="co-rename"
            className="form-input"
            value={renameText}
            autoFocus
            disabled={renaming}
            onChange={(e) => setRenameText(e.target.value)}
            onKeyDown={confirmOrCancel(askRename, leaveRename)}
          />
          {renameDiffers && (
            <button type="button" className="btn btn-primary btn-small" onClick={askRename} disabled={renaming}>
              Apply rename
            </button>
          )}
          <button type="button" className="btn btn-secondary btn-small" onClick={leaveRename} disabled={renaming}>
            Cancel
          </button>
        </div>
      ) : (
        <div className="co-row">
          <span className="co-name">{company}</span>
          {/* A rename writes nothing else, so it waits until the form holds no other change. */}
          <button
            type="button"
            className="icon-plain"
            aria-label="Rename company"
            title="Rename company"
            disabled={changed || loading}
            onClick={() => setRenameMode(true)}
          >
            <Pencil size={15} aria-hidden />
          </button>
        </div>
      )}
    </Field>
  );

  const body = (
    <>
      {nameSection}
      <fieldset className="co-fieldset">
        <legend className="field-label">Organisation Type</legend>
        <div className="co-choices">
          {ORGANIZATION_TYPES.map((t) => (
            <label key={t} className="co-choice">
              <input type="radio" name="co-kind" checked={kind === t} onChange={() => update({ organizationType: t })} />
              {KIND_TEXTS[t].label}
            </label>
          ))}
        </div>
        <ul className="co-explain">
          {ORGANIZATION_TYPES.map((t) => (
            <li key={t}>
              <strong>{KIND_TEXTS[t].label}</strong>
              {KIND_TEXTS[t].explanation}
            </li>
          ))}
        </ul>
      </fieldset>

      {kind === 'client' && (
        <>
          <fieldset className="co-fieldset">
            <legend className="field-label">Referral Type</legend>
            <div className="co-choices">
              {REFERRAL_TYPES.map((r) => (
                <label key={r.value} className="co-choice">
                  <input
                    type="radio"
                    name="co-referral"
                    checked={form.referralType === r.value}
                    onChange={() => update({ referralType: r.value })}
                  />
                  {r.label}
                </label>
              ))}
            </div>
          </fieldset>
          {form.referralType !== 'direct' && (
            <div className="field co-field">
              <span className="field-label">{agencyLabel}</span>
              <div>
                <Combobox
                  name="co-agency"
                  ariaLabel={agencyLabel}
                  value={form.referralAgencyName}
                  options={arbodiensten}
                  onChange={(v) => update({ referralAgencyName: v })}
                  placeholder={form.referralType === 'arbodienst' ? 'e.g., Arboned, 365/Arbo, ArboNed' : 'e.g., Agency name'}
                />
              </div>
              <p className="co-hint">
                {form.referralType === 'arbodienst'
                  ? 'Select an existing Arbodienst or type a new name (will be saved for future use).'
                  : 'Select from existing organizations or type a new name.'}
              </p>
            </div>
          )}
          <div className="field co-field">
            <span className="field-label">Departments</span>
            <DepartmentTreeEditor departments={form.departments} onChange={(departments) => update({ departments })} />
            <p className="co-hint">Drag to reorder or reparent. Double-click a name to rename. Click + to add sub-departments.</p>
          </div>
        </>
      )}

      {showDeadline && (
        <Field
          label={kind === 'arbodienst' ? 'Default Report Deadline (hours)' : 'Report Deadline (hours)'}
          id="co-deadline"
          hint={
            kind === 'arbodienst'
              ? `Hours after the session a report should be finished. Used as the default for every client company referred through this arbodienst — each company can still override it. Leave empty to use the app default of ${DEFAULT_DEADLINE_HOURS}h.`
              : `Hours after the session this company's reports should be finished. Leave empty to inherit from its arbodienst (or the app default of ${DEFAULT_DEADLINE_HOURS}h). Drives the deadline badge and urgency filter in the In-progress list.`
          }
        >
          <input
            id="co-deadline"
            className="form-input co-number"
            type="number"
            min={1}
            step={1}
            placeholder={String(DEFAULT_DEADLINE_HOURS)}
            disabled={!ProductConfig.features.sickLeaveTracking}
            value={form.deadlineHours ?? ''}
            onChange={(e) => update({ deadlineHours: parseDeadline(e.target.value) })}
          />
        </Field>
      )}

      {kind === 'referral' && (
        <section className="co-section" aria-labelledby="co-caregiver">
          <h3 className="co-section-title" id="co-caregiver">
            Caregiver Information
          </h3>
          <WebsiteImportBox
            professionTypes={professionTypes}
            activeProfile={activeProfile}
            website={form.contact.website ?? ''}
            currentForm={() => formNow.current}
            onImported={(imported) => {
              setForm(imported);
              setChanged(true);
            }}
          />
          <fieldset className="co-fieldset">
            <legend className="field-label">Care Types Provided</legend>
            <div className="co-toggles">
              {careTypeOptions(professionTypes, form.careTypes).map((o) => {
                const on = form.careTypes.includes(o.value);
                return (
                  <button
                    key={o.value}
                    type="button"
                    className={`co-toggle${on ? ' is-on' : ''}`}
                    aria-pressed={on}
                    onClick={() =>
                      update({ careTypes: on ? form.careTypes.filter((c) => c !== o.value) : [...form.careTypes, o.value] })
                    }
                  >
                    {o.label}
                  </button>
                );
              })}
            </div>
          </fieldset>
          <fieldset className="co-fieldset">
            <legend className="field-label">Contact Information</legend>
            <div className="co-grid">
              {CONTACT_FIELDS.map((f) => {
                const value = form.contact[f.key] ?? '';
                const url = f.open ? openableUrl(value) : null;
                return (
                  <div key={f.key} className="co-contact">
                    <label className="co-small-label" htmlFor={`co-contact-${f.key}`}>
                      {f.label}
                    </label>
                    <div className="co-row">
                      <input
                        id={`co-contact-${f.key}`}
                        className="form-input"
                        value={value}
                        placeholder={f.placeholder}
                        onChange={(e) => setContact(f.key, e.target.value)}
                      />
                      {f.open && value !== '' && (
                        <button
                          type="button"
                          className="icon-plain"
                          aria-label={f.open}
                          title={url ? f.open : 'Only http and https addresses can be opened'}
                          disabled={!url}
                          onClick={() => url && api.openUrl(url).catch((e) => logger.error('Failed to open url:', e))}
                        >
                          <ExternalLink size={15} aria-hidden />
                        </button>
                      )}
                    </div>
                  </div>
                );
              })}
            </div>
          </fieldset>
          <div className="co-grid">
            <Field
              label="Wait Time (days)"
              id="co-wait"
              hint={waitTimeRefused ? 'The wait time is a whole number of days, 0 or more.' : 'Average wait for new people'}
            >
              <input
                id="co-wait"
                className="form-input co-number"
                type="number"
                min={0}
                step={1}
                placeholder="14"
                aria-invalid={waitTimeRefused || undefined}
                value={form.averageWaitTimeDays ?? ''}
                onChange={(e) => {
                  const r = parseWaitTime(e.target.value);
                  setWaitTimeRefused(!r.ok);
                  if (r.ok) update({ averageWaitTimeDays: r.value });
                }}
              />
            </Field>
            <div className="field co-field">
              <span className="field-label">Accepts Referrals</span>
              <label className="co-choice">
                <input
                  type="checkbox"
                  checked={form.acceptsBedrijfsartsReferral}
                  onChange={(e) => update({ acceptsBedrijfsartsReferral: e.target.checked })}
                />
                From bedrijfsarts
              </label>
              <p className="co-hint">Direct referrals accepted?</p>
            </div>
          </div>
          <Field label="Insurance / Contract Notes" id="co-insurance">
            <input
              id="co-insurance"
              className="form-input"
              value={form.insuranceNotes}
              placeholder="e.g., Gecontracteerd bij CZ en VGZ"
              onChange={(e) => update({ insuranceNotes: e.target.value })}
            />
          </Field>
          <Professionals
            professionals={form.professionals}
            offered={offered}
            persons={persons}
            onChange={(professionals) => update({ professionals })}
            onEdit={setProfessional}
          />
        </section>
      )}

      <div className="field co-field">
        <div className="co-row co-spread">
          <span className="field-label">Notes</span>
          <button type="button" className="btn sv-quiet" title="Expand to fullscreen" onClick={() => setNotesFullscreen(true)}>
            <Maximize2 size={14} aria-hidden /> Expand to fullscreen
          </button>
        </div>
        {!notesFullscreen && (
          <MarkdownEditor
            value={form.notes}
            onChange={(notes) => update({ notes })}
            height="120px"
            ariaLabel="Notes"
            placeholder={
              kind === 'referral'
                ? 'Add notes about this caregiver organisation...'
                : 'Add notes about the company (contact info, contract details, special arrangements...)'
            }
            allowFullscreen={false}
            variant="default"
          />
        )}
        <p className="co-hint">Free-form notes. Supports markdown formatting.</p>
      </div>

      {!creating && people.length > 0 && (
        <section className="co-section" aria-labelledby="co-people">
          <h3 className="co-section-title" id="co-people">
            People ({people.length})
          </h3>
          <ul className="co-people">
            {people.map((p) => (
              <li key={p}>{p}</li>
            ))}
          </ul>
        </section>
      )}
    </>
  );

  return (
    <Dialog title={title} label={title} onClose={onClose} className="co-dialog">
      {error && (
        <p className="sv-error" role="alert">
          {error}
        </p>
      )}
      {confirmRename && (
        <RenameConfirm from={company} to={newName} renaming={renaming} onCancel={leaveRename} onRename={() => void rename()} />
      )}
      <div className="dialog-scroll co-body">
        {loading || saving ? (
          <div className="co-loading" role="status">
            <Loader2 size={18} className="spin" aria-hidden /> {saving ? 'Saving…' : 'Loading…'}
          </div>
        ) : (
          body
        )}
      </div>
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" disabled={saveDisabled} onClick={() => void save()}>
          {creating ? 'Create' : 'Save'}
        </button>
      </div>
      {notesFullscreen && (
        <FullscreenPanel title="Notes (Fullscreen)" label="Notes (Fullscreen)" onClose={() => setNotesFullscreen(false)}>
          <MarkdownEditor
            value={form.notes}
            onChange={(notes) => update({ notes })}
            height="100%"
            ariaLabel="Notes"
            lineNumbers
            foldGutter
            showOutline
            showBackToTop
            allowFullscreen={false}
            autoFocus
            containerClassName="fullscreen-text-editor"
          />
        </FullscreenPanel>
      )}
    </Dialog>
  );
}

interface ProfessionalsProps {
  professionals: ProfessionalForm[];
  offered: ProfessionalSummary[];
  persons: ProfessionalSummary[];
  onChange: (professionals: ProfessionalForm[]) => void;
  onEdit: (id: string, patch: Partial<ProfessionalForm>) => void;
}

const CARD_FIELDS: readonly (readonly ['title' | 'bigRegistration', string, string])[] = [
  ['title', 'Title', 'Title (e.g., GZ-Psycholoog)'],
  ['bigRegistration', 'BIG Registration', 'BIG Registration'],
];

function fromPerson(p: ProfessionalSummary): Pick<ProfessionalForm, 'name' | 'title' | 'bigRegistration'> {
  return { name: p.name, title: p.professional_type ?? undefined, bigRegistration: p.big_registration ?? undefined };
}

function Professionals({ professionals, offered, persons, onChange, onEdit }: ProfessionalsProps) {
  return (
    <section className="co-section" aria-labelledby="co-professionals">
      <div className="co-row co-spread">
        <h3 className="co-section-title" id="co-professionals">
          Professionals ({professionals.length})
        </h3>
        <button
          type="button"
          className="btn btn-secondary btn-small"
          onClick={() => onChange([...professionals, { id: crypto.randomUUID(), name: '', acceptingNewPatients: true }])}
        >
          <Plus size={14} aria-hidden /> Add Professional
        </button>
      </div>
      {offered.length > 0 && (
        <select
          className="form-input"
          aria-label="Link an existing person from the vault…"
          value=""
          onChange={(e) => {
            const p = offered.find((o) => o.person_id === e.target.value);
            if (p) onChange([...professionals, { id: crypto.randomUUID(), personId: p.person_id, ...fromPerson(p), acceptingNewPatients: true }]);
          }}
        >
          <option value="">Link an existing person from the vault…</option>
          {offered.map((p) => (
            <option key={p.person_id} value={p.person_id}>
              {personChoiceLabel(p)}
            </option>
          ))}
        </select>
      )}
      {professionals.length === 0 ? (
        <p className="co-hint">No professionals added yet. Click &quot;Add Professional&quot; to add one.</p>
      ) : (
        <ol className="co-cards">
          {professionals.map((p, i) => {
            const linked = Boolean(p.personId);
            const label = `Professional ${i + 1}`;
            return (
              <li key={p.id} className="co-card" aria-label={label}>
                <div className="co-row co-spread">
                  <span className="co-card-title">
                    {label}
                    {linked && (
                      <span className="co-linked">
                        <Link2 size={12} aria-hidden /> Linked
                      </span>
                    )}
                  </span>
                  <span className="co-row">
                    {linked && (
                      <button
                        type="button"
                        className="icon-plain"
                        aria-label="Refresh name/title/BIG from the linked vault person"
                        title="Refresh name/title/BIG from the linked vault person"
                        onClick={() => {
                          const person = persons.find((s) => s.person_id === p.personId);
                          if (person) onEdit(p.id, fromPerson(person));
                        }}
                      >
                        <RefreshCw size={14} aria-hidden />
                      </button>
                    )}
                    <button
                      type="button"
                      className="icon-plain co-danger"
                      aria-label={`Remove ${label}`}
                      title="Remove"
                      onClick={() => onChange(professionals.filter((x) => x.id !== p.id))}
                    >
                      <Trash2 size={14} aria-hidden />
                    </button>
                  </span>
                </div>
                <div className="co-grid">
                  <input
                    className="form-input"
                    placeholder="Name"
                    aria-label="Name"
                    value={p.name}
                    readOnly={linked}
                    title={linked ? 'Name comes from the linked vault person — edit it on the person record' : undefined}
                    onChange={(e) => onEdit(p.id, { name: e.target.value })}
                  />
                  {CARD_FIELDS.map(([key, label, placeholder]) => (
                    <input
                      key={key}
                      className="form-input"
                      placeholder={placeholder}
                      aria-label={label}
                      value={p[key] ?? ''}
                      onChange={(e) => onEdit(p.id, { [key]: e.target.value })}
                    />
                  ))}
                  <label className="co-choice">
                    <input
                      type="checkbox"
                      checked={p.acceptingNewPatients}
                      onChange={(e) => onEdit(p.id, { acceptingNewPatients: e.target.checked })}
                    />
                    Accepting people
                  </label>
                </div>
              </li>
            );
          })}
        </ol>
      )}
    </section>
  );
}

/** "Rename Company?" inside the dialog: a layer of its own, so Escape is its Cancel and not the dialog's. */
function RenameConfirm({ from, to, renaming, onCancel, onRename }: { from: string; to: string; renaming: boolean; onCancel: () => void; onRename: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const rename = useRef<HTMLButtonElement>(null);
  useLayer(box, true, { onEscape: renaming ? null : onCancel, initialFocus: () => rename.current });
  return (
    <div ref={box} tabIndex={-1} className="co-confirm" role="alertdialog" aria-modal="true" aria-labelledby="co-confirm-title">
      <p className="co-confirm-title" id="co-confirm-title">
        Rename Company?
      </p>
      <p className="co-confirm-text">
        {quoted(from)} → {quoted(to)}
      </p>
      <div className="co-row">
        <button type="button" className="btn btn-secondary btn-small" disabled={renaming} onClick={onCancel}>
          Cancel
        </button>
        <button ref={rename} type="button" className="btn btn-primary btn-small" disabled={renaming} onClick={onRename}>
          {renaming && <Loader2 size={14} className="spin" aria-hidden />} Rename
        </button>
      </div>
    </div>
  );
}
