// "Add referral note": a referral for the person's todo.md and the report on screen.
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { LoaderCircle } from 'lucide-react';
import { getAllCompanies, getCompanyMetadata, ensureOrganizationExists } from '../companies/api';
import type { CompanyMetadata } from '../companies/types';
import { Dialog, DialogActions } from '../shared/Dialog';
import { failureText } from '../shared/errorText';
import type { VaultPath } from '../specialties/api';
import { appendReferralToTodo } from './api';
import { orderOrganisations, referralBullet } from './rules';
import './todos.css';

export interface ReferralDialogProps {
  isOpen: boolean;
  vaultPath: VaultPath;
  /** The person whose todo.md takes the referral; without one only the report gets it. */
  patientFolderName: string | null;
  source: string | null;
  onClose: () => void;
  /** The finished bullet line, and whether todo.md took it. */
  onConfirm: (bullet: string, written: boolean) => void;
  /** A referral that todo.md refused; it still goes into the report. */
  onWarning: (message: string) => void;
}

export function ReferralDialog(p: ReferralDialogProps) {
  if (!p.isOpen) return null;
  return <ReferralPanel {...p} />;
}

interface ProfessionalOption {
  name: string;
  label: string;
}

function useOrganisations(vaultPath: VaultPath) {
  const [list, setList] = useState<CompanyMetadata[] | null>(null);
  useEffect(() => {
    let live = true;
    getAllCompanies(vaultPath || null).then(
      (all) => live && setList(orderOrganisations(Array.isArray(all) ? all : [])),
      () => live && setList([]),
    );
    return () => {
      live = false;
    };
  }, [vaultPath]);
  return list;
}

function useProfessionals(organisation: string | null, vaultPath: VaultPath) {
  const [state, setState] = useState<{ for: string; options: ProfessionalOption[] } | null>(null);
  useEffect(() => {
    if (!organisation) return;
    let live = true;
    getCompanyMetadata(organisation, vaultPath || null).then(
      (org) => {
        const options = (org?.professionals ?? []).map((p) => ({
          name: p.name,
          label: `${p.name}${p.title ? ` (${p.title})` : ''}${p.person_id ? ' — from vault' : ''}`,
        }));
        if (live) setState({ for: organisation, options });
      },
      () => live && setState({ for: organisation, options: [] }),
    );
    return () => {
      live = false;
    };
  }, [organisation, vaultPath]);
  if (!organisation) return { loading: false, options: [] };
  return state?.for === organisation ? { loading: false, options: state.options } : { loading: true, options: [] };
}

function ReferralPanel({ vaultPath, patientFolderName, source, onClose, onConfirm, onWarning }: ReferralDialogProps) {
  const [reason, setReason] = useState('');
  const [organisation, setOrganisation] = useState('');
  const [professional, setProfessional] = useState('');
  const [saving, setSaving] = useState(false);
  const reasonField = useRef<HTMLInputElement>(null);
  useEffect(() => reasonField.current?.focus(), []);
  const ids = useId();
  const organisations = useOrganisations(vaultPath);
  const org = organisation.trim();
  const known = organisations?.find((o) => o.name === organisation) ?? null;
  const { loading: loadingPros, options: pros } = useProfessionals(known ? known.name : null, vaultPath);
  const matches = useMemo(
    () => (organisations ?? []).filter((o) => o.name.toLowerCase().includes(org.toLowerCase())),
    [organisations, org],
  );
  const isNew = org !== '' && !(organisations ?? []).some((o) => o.name === org);

  const add = async () => {
    if (reason.trim() === '' || saving) return;
    setSaving(true);
    if (isNew) {
      try {
        await ensureOrganizationExists(org, 'referral', vaultPath || null);
      } catch {
        /* the referral names it all the same */
      }
    }
    const bullet = referralBullet(reason, org, professional);
    let written = false;
    if (patientFolderName) {
      try {
        await appendReferralToTodo(patientFolderName, bullet.slice('- [ ] '.length), source || null, vaultPath);
        written = true;
      } catch (e) {
        console.error('Failed to append referral to todo.md:', e);
        onWarning(`${failureText('write the referral to todo.md', e)}. It was added to the report only.`);
      }
    }
    onConfirm(bullet, written);
    onClose();
  };

  return (
    <Dialog title="Add referral note" label="Add referral note" onClose={onClose}>
      <div className="dialog-scroll">
        <label className="td-field" htmlFor={`${ids}-reason`}>
          <span>
            Reason / note <span className="td-required">*</span>
          </span>
          <input
            ref={reasonField}
            id={`${ids}-reason`}
            className="form-input"
            required
            placeholder="e.g. Burnout, work-related; second opinion on lower back"
            value={reason}
            onChange={(e) => setReason(e.target.value)}
          />
        </label>
        <label className="td-field" htmlFor={`${ids}-org`}>
          <span>Refer to (organisation) — optional</span>
          <input
            id={`${ids}-org`}
            className="form-input"
            list={`${ids}-orgs`}
            placeholder={organisations === null ? 'Loading organisations…' : 'Pick a caregiver or type a new name'}
            value={organisation}
            onChange={(e) => {
              setOrganisation(e.target.value);
              setProfessional('');
            }}
          />
          <datalist id={`${ids}-orgs`}>
            {(organisations ?? []).map((o) => (
              <option key={o.name} value={o.name} />
            ))}
          </datalist>
        </label>
        {org !== '' && organisations !== null && matches.length === 0 && (
          <p className="td-hint">No match — press Enter to add as a new caregiver.</p>
        )}
        {isNew && organisations !== null && <p className="td-hint">Will be added to the vault as a new Healthcare organisation.</p>}
        {known && loadingPros && <p className="td-hint"> Loading professionals…</p>}
        {known && pros.length > 0 && (
          <label className="td-field" htmlFor={`${ids}-pro`}>
            <span>Specific professional — optional</span>
            <select id={`${ids}-pro`} className="form-input" value={professional} onChange={(e) => setProfessional(e.target.value)}>
              <option value="">— none —</option>
              {pros.map((p) => (
                <option key={p.label} value={p.name}>
                  {p.label}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      <DialogActions
        onCancel={onClose}
        confirm={
          <button type="button" className="btn btn-primary" disabled={reason.trim() === '' || saving} onClick={() => void add()}>
            {saving && <LoaderCircle size={14} className="spin" aria-hidden />} Add to session
          </button>
        }
      />
    </Dialog>
  );
}
