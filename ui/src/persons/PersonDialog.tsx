import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Building2, Loader2, Maximize2, X } from 'lucide-react';
import { Dialog } from '../shared/Dialog';
import { ProductConfig } from '../defaults/productConfig';
import { Combobox } from '../shared/Combobox';
import { ConfirmDialog, useConfirm } from '../shared/confirm';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import { FullscreenPanel } from '../shared/FullscreenPanel';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import { getSpecialtiesList, type VaultPath } from '../specialties/api';
import {
  checkDuplicatePerson,
  createPatient,
  getAllCompanies,
  getPatientMetadata,
  renamePatient,
  savePatientMetadata,
  type CompanyLink,
  type Organisation,
  type PersonRecord,
} from './api';
import {
  addLink,
  checkForSave,
  departmentOptions,
  duplicateMessage,
  folderDateFor,
  isClient,
  isProfessional,
  mergeCreated,
  newPersonRecord,
  offerableOrganisations,
  openingDateOfBirth,
  setField,
  toggleRole,
  withDefaults,
} from './personForm';
import { TreaterPicker } from './TreaterPicker';
import './persons.css';

export interface PersonDialogProps {
  isOpen: boolean;
  patient?: string;
  vaultPath: VaultPath;
  onClose: () => void;
  onSave: () => void;
  professionTypes: readonly string[];
  /** Opens the organisation dialog for a new organisation; called back when it saved. */
  onAddOrganisation: (onSaved: () => void) => void;
  /** Asks before what was typed is dropped. */
  confirmDiscard: () => Promise<boolean>;
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

export function PersonDialog({ isOpen, patient, vaultPath, onClose, onSave, professionTypes, onAddOrganisation, confirmDiscard }: PersonDialogProps) {
  const [folder, setFolder] = useState(patient ?? '');
  const [form, setForm] = useState<PersonRecord>(newPersonRecord);
  const [dob, setDob] = useState('');
  const [dirty, setDirty] = useState(false);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [orgs, setOrgs] = useState<Organisation[]>([]);
  const [domains, setDomains] = useState<string[]>([]);
  const [notesFullscreen, setNotesFullscreen] = useState(false);
  const { confirm, dialogProps } = useConfirm();
  const createMode = folder === '';
  const first = useRef<HTMLInputElement>(null);

  const loadOrgs = useCallback(() => getAllCompanies(vaultPath).then((l) => setOrgs(l ?? []), () => setOrgs([])), [vaultPath]);

  useEffect(() => {
    if (!isOpen) return;
    const target = patient ?? '';
    setFolder(target);
    setError('');
    setDirty(false);
    let live = true;
    if (target !== '') {
      setBusy(true);
      getPatientMetadata(target, vaultPath)
        .then((r) => {
          if (!live) return;
          const rec = withDefaults(r ?? {});
          setForm(rec);
          setDob(openingDateOfBirth(target, rec));
        })
        .catch((e) => {
          logger.error('Failed to fetch person metadata:', e);
          if (live) setError(`Failed to load person details: ${errorText(e)}`);
        })
        .finally(() => live && setBusy(false));
    } else {
      setForm(newPersonRecord());
      setDob('');
    }
    void loadOrgs();
    getSpecialtiesList(vaultPath).then(
      (l) => live && setDomains((l ?? []).map((s) => s.name)),
      () => live && setDomains([]),
    );
    return () => {
      live = false;
    };
  }, [isOpen, patient, vaultPath, loadOrgs]);

  useEffect(() => {
    if (isOpen && !busy) first.current?.focus();
  }, [isOpen, busy]);

  // Cancel, the close button and Escape alike: what was typed is dropped only when the user says so.
  const requestClose = async () => {
    if (dirty && !busy && !(await confirmDiscard())) return;
    onClose();
  };

  if (!isOpen) return null;

  const update = (next: PersonRecord) => {
    setForm(next);
    setDirty(true);
  };
  const field = (key: string, value: unknown) => update(setField(form, key, value));
  const roles = form.person_roles ?? ['client'];
  const setRole = (role: 'client' | 'professional', on: boolean) => {
    const next = toggleRole(roles, role, on);
    if (next.join() !== roles.join()) update({ ...form, person_roles: next });
  };
  const links = form.companies ?? [];
  const setLinks = (next: CompanyLink[]) => update({ ...form, companies: next });

  const save = async () => {
    const check = checkForSave(form, dob);
    if (!check.ok) return setError(check.error);
    setError('');
    if (check.lastName !== '' && check.dateOfBirth !== '') {
      try {
        const dupes = await checkDuplicatePerson(check.lastName, check.dateOfBirth, createMode ? null : folder, vaultPath);
        if (dupes && dupes.length > 0) {
          const go = await confirm({ title: 'Possible Duplicate', message: duplicateMessage(dupes), confirmLabel: 'Continue' });
          if (!go) return;
        }
      } catch (e) {
        logger.warn('Duplicate check failed, proceeding with save:', e);
      }
    }
    const date = folderDateFor(check.dateOfBirth, folder, new Date());
    setBusy(true);
    if (createMode) {
      try {
        const created = await createPatient(check.name, date, roles, str(form.big_registration) || null, vaultPath);
        const record = withDefaults(await getPatientMetadata(created, vaultPath));
        const merged = mergeCreated(record, form, check.dateOfBirth);
        await savePatientMetadata(created, merged, vaultPath);
        setFolder(created);
        setForm(merged);
        setDirty(false);
        onSave();
      } catch (e) {
        logger.error('Failed to create person:', e);
        setError(`Failed to create person: ${errorText(e)}`);
      } finally {
        setBusy(false);
      }
      return;
    }
    let current = folder;
    try {
      const target = `${check.name} (${date})`;
      if (target !== current) {
        await renamePatient(current, target, vaultPath);
        current = target;
        setFolder(target);
      }
      const stored = { ...form, name: check.name, date_of_birth: check.dateOfBirth };
      await savePatientMetadata(current, stored, vaultPath);
      setForm(stored);
      setDirty(false);
      onSave();
      onClose();
    } catch (e) {
      logger.error('Failed to save person metadata:', e);
      setError(`Failed to save person details: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };

  const text = (label: string, key: string, opts: { placeholder?: string; type?: string; required?: boolean; inputRef?: typeof first } = {}) => (
    <label className="field">
      <span className="field-label">
        {label}
        {opts.required && <Req />}
      </span>
      <input
        ref={opts.inputRef}
        className="form-input"
        type={opts.type ?? 'text'}
        aria-required={opts.required || undefined}
        value={str(form[key])}
        placeholder={opts.placeholder}
        onChange={(e) => field(key, e.target.value)}
      />
    </label>
  );
  const select = (label: string, key: string, options: [string, string][]) => (
    <label className="field">
      <span className="field-label">{label}</span>
      <select className="form-input" value={str(form[key])} onChange={(e) => field(key, e.target.value)}>
        <option value="">— Select —</option>
        {options.map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
    </label>
  );
  const showBig = ProductConfig.features.professionalRegistration || str(form.big_registration) !== '';
  const qualified = Array.isArray(form.qualified_specialties) ? (form.qualified_specialties as string[]) : [];
  const offer = offerableOrganisations(orgs, links);
  const heading = createMode ? 'Add Person' : 'Person Details';

  return (
    <>
      <Dialog title={heading} label={heading} onClose={() => void requestClose()} className="pd-panel">
        {error && (
          <div className="pd-error" role="alert">
            {error}
          </div>
        )}
        {busy ? (
          <div className="pd-busy" aria-busy="true">
            <Loader2 size={20} className="spin" aria-hidden /> <span>Loading…</span>
          </div>
        ) : (
          <form
            className="dialog-scroll pd-form"
            onSubmit={(e) => {
              e.preventDefault();
              void save();
            }}
          >
            <Section title="Identity">
              {!createMode && str(form.person_id) !== '' && <ReadOnly label="Person ID" value={str(form.person_id)} />}
              {!createMode && <ReadOnly label="Current Folder Name" value={folder} />}
              <div className="pd-grid">
                {text('First Name', 'first_name', { required: true, inputRef: first })}
                {text('Prefix', 'prefix')}
                {text('Last Name', 'last_name', { required: true })}
                <label className="field">
                  <span className="field-label">
                    Date of Birth {isClient(roles) && <Req />}
                  </span>
                  <input
                    className="form-input"
                    type="date"
                    aria-required={isClient(roles) || undefined}
                    value={dob}
                    onChange={(e) => {
                      setDob(e.target.value);
                      setDirty(true);
                    }}
                  />
                  {!createMode && <span className="pd-hint">Changing the date of birth will rename the person folder.</span>}
                </label>
              </div>
              <fieldset className="pd-roles">
                <legend className="field-label">Roles</legend>
                <label>
                  <input type="checkbox" checked={isClient(roles)} onChange={(e) => setRole('client', e.target.checked)} />{' '}
                  Client
                </label>
                <label>
                  <input
                    type="checkbox"
                    checked={isProfessional(roles)}
                    onChange={(e) => setRole('professional', e.target.checked)}
                  />{' '}
                  Professional
                </label>
                <span className="pd-hint">Tick "Professional" to mark this person as someone you can refer people to or consult with.</span>
              </fieldset>
              <div className="pd-grid">
                {text('BSN', 'bsn')}
                {text('Initials', 'initials')}
                {text('Birth Name', 'birth_name', { placeholder: 'Maiden name' })}
                {text('Partner Name', 'partner_name', { placeholder: "Partner's name" })}
                {select('Gender', 'gender', [
                  ['Male', 'Male'],
                  ['Female', 'Female'],
                  ['Other', 'Other'],
                ])}
              </div>
            </Section>
            <Section title="Work">
              <div className="pd-grid">
                {text('Job Title / Function', 'job_title', { placeholder: 'e.g. Logistics Manager' })}
                {select('Work Schedule', 'work_schedule', [
                  ['full-time', 'Full-time'],
                  ['part-time', 'Part-time'],
                  ['flexible', 'Flexible'],
                  ['other', 'Other'],
                ])}
                <label className="field">
                  <span className="field-label">Hours / Week</span>
                  <input
                    className="form-input"
                    type="number"
                    min={0}
                    max={168}
                    step={0.5}
                    placeholder="e.g. 36"
                    value={typeof form.work_hours_per_week === 'number' ? form.work_hours_per_week : ''}
                    onChange={(e) => field('work_hours_per_week', e.target.value === '' ? '' : Number(e.target.value))}
                  />
                </label>
                {text('Start Date', 'work_start_date', { type: 'date' })}
              </div>
              <div className="field">
                <span className="field-label">Work Tasks &amp; Responsibilities</span>
                <MarkdownEditor
                  value={str(form.work_tasks)}
                  onChange={(v) => field('work_tasks', v)}
                  placeholder="Describe the person's main work tasks and responsibilities..."
                  ariaLabel="Work Tasks & Responsibilities"
                  height="120px"
                />
              </div>
              <div className="pd-grid">
                {text('Physical Demands', 'physical_demands', { placeholder: 'e.g. Heavy lifting, standing 8h/day' })}
                {text('Mental Demands', 'mental_demands', { placeholder: 'e.g. High concentration, deadline pressure' })}
                {showBig && (
                  <label className="field">
                    <span className="field-label">BIG Registration</span>
                    <input
                      className="form-input"
                      value={str(form.big_registration)}
                      placeholder="e.g. 12345678901"
                      disabled={!ProductConfig.features.professionalRegistration}
                      onChange={(e) => field('big_registration', e.target.value)}
                    />
                  </label>
                )}
              </div>
            </Section>
            {isProfessional(roles) && (
              <Section title="Professional Details">
                <label className="field">
                  <span className="field-label">Professional Type</span>
                  <Combobox
                    name="professional-type"
                    value={str(form.professional_type)}
                    options={[...professionTypes]}
                    onChange={(v) => field('professional_type', v)}
                    placeholder="e.g. Bedrijfsarts, ANIOS, Psycholoog"
                  />
                </label>
                <fieldset className="pd-roles">
                  <legend className="field-label">Qualified Domains</legend>
                  {domains.length === 0 && <span className="pd-hint">No domains defined yet. Add them in Library.</span>}
                  {domains.map((d) => (
                    <label key={d}>
                      <input
                        type="checkbox"
                        checked={qualified.includes(d)}
                        onChange={(e) =>
                          update({ ...form, qualified_specialties: e.target.checked ? [...qualified, d] : qualified.filter((q) => q !== d) })
                        }
                      />{' '}
                      {d}
                    </label>
                  ))}
                </fieldset>
                <label className="pd-check">
                  <input type="checkbox" checked={form.can_supervise === true} onChange={(e) => field('can_supervise', e.target.checked)} /> Can
                  supervise trainees
                </label>
              </Section>
            )}
            <Section title="Contact">
              <div className="pd-grid">
                {text('Mobile', 'mobile')}
                {text('Home Phone', 'phone')}
                {text('Business Phone', 'business_phone')}
                {text('Business Email', 'business_email', { type: 'email' })}
                {text('Personal Email', 'personal_email', { type: 'email' })}
              </div>
            </Section>
            <Section title="Address">
              <div className="pd-grid">
                {text('Street Address', 'address')}
                {text('Postal Code', 'postal_code')}
                {text('City', 'city')}
                {text('Country', 'country')}
              </div>
            </Section>
            <Section title="Administrative">
              {text('Invoice Reference', 'invoice_reference', { placeholder: 'INV-2024-001' })}
              <div className="field">
                <div className="pd-notes-head">
                  <span className="field-label">Notes</span>
                  <button type="button" className="btn btn-secondary btn-small" title="Expand to fullscreen" onClick={() => setNotesFullscreen(true)}>
                    <Maximize2 size={14} aria-hidden /> Expand to fullscreen
                  </button>
                </div>
                {!notesFullscreen && (
                  <MarkdownEditor
                    value={str(form.notes)}
                    onChange={(v) => field('notes', v)}
                    placeholder="Add notes about this person..."
                    ariaLabel="Notes"
                    height="140px"
                    allowFullscreen={false}
                  />
                )}
                <span className="pd-hint">Free-form notes. Supports markdown formatting.</span>
              </div>
            </Section>
            <Section title="Organisations">
              <p className="pd-hint">
                Organisations this person is linked to. Each link is either "Employed" (works here) or "Professional" (healthcare contact for
                referrals/consultations).
              </p>
              {links.map((l, i) => (
                <LinkRow
                  key={`${l.name}-${i}`}
                  link={l}
                  org={orgs.find((o) => o.name === l.name)}
                  onChange={(next) => setLinks(links.map((x, j) => (j === i ? next : x)))}
                  onRemove={() => setLinks(links.filter((x) => x.name !== l.name))}
                />
              ))}
              <div className="pd-row">
                {offer.length > 0 && (
                  <select
                    className="form-input"
                    aria-label="Add organisation"
                    value=""
                    onChange={(e) => e.target.value && setLinks(addLink(links, e.target.value))}
                  >
                    <option value="">— Add organisation —</option>
                    {offer.map((o) => (
                      <option key={o.name} value={o.name}>
                        {o.name} ({o.organization_type ?? 'client'})
                      </option>
                    ))}
                  </select>
                )}
                <button type="button" className="btn btn-secondary btn-small" onClick={() => onAddOrganisation(() => void loadOrgs())}>
                  <Building2 size={14} aria-hidden /> New organisation
                </button>
              </div>
            </Section>
            <Section title="Linked professionals">
              <p className="pd-hint">
                Professionals who work with this person (huisarts, psychologist, physiotherapist…). Each links to a caregiver in the vault; type a new
                name to create one.
              </p>
              <TreaterPicker treaters={form.treaters ?? []} onChange={(t) => update({ ...form, treaters: t })} vaultPath={vaultPath} />
            </Section>
            <button type="submit" hidden aria-hidden tabIndex={-1} />
          </form>
        )}
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" onClick={() => void requestClose()}>
            {createMode ? 'Cancel' : 'Close'}
          </button>
          <button type="button" className="btn btn-primary" disabled={busy || (!createMode && !dirty)} onClick={() => void save()}>
            {createMode ? 'Create' : 'Save'}
          </button>
        </div>
        {notesFullscreen && (
          <FullscreenPanel title="Notes (Fullscreen)" label="Notes (Fullscreen)" onClose={() => setNotesFullscreen(false)}>
            <MarkdownEditor
              value={str(form.notes)}
              onChange={(v) => field('notes', v)}
              placeholder="Add notes about this person..."
              ariaLabel="Notes"
              height="100%"
              lineNumbers
              foldGutter
              showOutline
              allowFullscreen={false}
              autoFocus
              containerClassName="fullscreen-text-editor"
            />
          </FullscreenPanel>
        )}
      </Dialog>
      <ConfirmDialog {...dialogProps} />
    </>
  );
}

function Req() {
  return (
    <span className="pd-req" aria-hidden>
      {' '}
      *
    </span>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="pd-section" aria-label={title}>
      <h3 className="pd-section-title">{title}</h3>
      {children}
    </section>
  );
}

function ReadOnly({ label, value }: { label: string; value: string }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <input className="form-input mono" value={value} readOnly />
    </label>
  );
}

function LinkRow({ link, org, onChange, onRemove }: { link: CompanyLink; org?: Organisation; onChange: (l: CompanyLink) => void; onRemove: () => void }) {
  const options = departmentOptions(org?.departments);
  const dept = link.department ?? '';
  const [freeText, setFreeText] = useState(options.length === 0 || (dept !== '' && !options.some((o) => o.value === dept)));
  const professional = link.relationship === 'professional';
  const active = link.active !== false;
  const setDept = (value: string) => {
    const next = { ...link };
    if (value === '') delete next.department;
    else next.department = value;
    onChange(next);
  };
  const free = freeText || options.length === 0;
  return (
    <div className="pd-link" role="group" aria-label={link.name}>
      <span className="pd-link-name">{link.name}</span>
      <button type="button" className="btn btn-secondary btn-small" onClick={() => onChange({ ...link, relationship: professional ? 'employed' : 'professional' })}>
        {professional ? 'Professional' : 'Employed'}
      </button>
      <button type="button" className={`btn btn-small ${active ? 'btn-green' : 'btn-secondary'}`} onClick={() => onChange({ ...link, active: !active })}>
        {active ? 'Active' : 'Inactive'}
      </button>
      {free ? (
        <>
          <input
            className="form-input pd-dept"
            aria-label={`Department at ${link.name}`}
            placeholder="Type department name..."
            value={dept}
            onChange={(e) => setDept(e.target.value)}
          />
          {options.length > 0 && (
            <button
              type="button"
              className="btn btn-plain btn-small"
              onClick={() => {
                setDept('');
                setFreeText(false);
              }}
            >
              Use list
            </button>
          )}
        </>
      ) : (
        <select
          className="form-input pd-dept"
          aria-label={`Department at ${link.name}`}
          value={dept}
          onChange={(e) => {
            if (e.target.value === '__other') {
              setDept('');
              setFreeText(true);
            } else setDept(e.target.value);
          }}
        >
          <option value="">No department</option>
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
          <option value="__other">Other...</option>
        </select>
      )}
      <button type="button" className="icon-plain" title={`Remove ${link.name}`} aria-label={`Remove ${link.name}`} onClick={onRemove}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}

