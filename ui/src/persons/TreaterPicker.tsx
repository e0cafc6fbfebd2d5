import { useCallback, useEffect, useMemo, useState } from 'react';
import { Plus, X } from 'lucide-react';
import { Combobox } from '../shared/Combobox';
import { logger } from '../shared/logger';
import type { VaultPath } from '../specialties/api';
import {
  ensureOrganizationExists,
  getAllCompanies,
  getCompanyMetadata,
  saveCompanyMetadata,
  type Organisation,
  type Professional,
  type Treater,
} from './api';

export interface TreaterPickerProps {
  treaters: Treater[];
  onChange: (treaters: Treater[]) => void;
  vaultPath: VaultPath;
}

/** Referral organisations first, then by name. */
export function sortForTreaters(list: readonly Organisation[]): Organisation[] {
  return [...list].sort((a, b) => {
    const ra = a.organization_type === 'referral' ? 0 : 1;
    const rb = b.organization_type === 'referral' ? 0 : 1;
    return ra - rb || a.name.localeCompare(b.name);
  });
}

export function treaterLabel(t: Treater): string {
  if (!t.professional_name) return t.organization;
  return `${t.professional_name}${t.care_type ? ` · ${t.care_type}` : ''} @ ${t.organization}`;
}

export function TreaterPicker({ treaters, onChange, vaultPath }: TreaterPickerProps) {
  const [orgs, setOrgs] = useState<Organisation[]>([]);
  const [orgText, setOrgText] = useState('');
  const [proText, setProText] = useState('');
  const [professionals, setProfessionals] = useState<Professional[]>([]);
  const [adding, setAdding] = useState(false);

  const loadOrgs = useCallback(
    () => getAllCompanies(vaultPath).then((l) => setOrgs(sortForTreaters(l ?? [])), () => setOrgs([])),
    [vaultPath],
  );
  useEffect(() => void loadOrgs(), [loadOrgs]);

  const names = useMemo(() => orgs.map((o) => o.name), [orgs]);
  const exact = names.includes(orgText);
  const isNew = orgText.trim() !== '' && !names.includes(orgText.trim());

  useEffect(() => {
    if (!exact) {
      setProfessionals([]);
      return;
    }
    let live = true;
    getCompanyMetadata(orgText, vaultPath).then(
      (o) => live && setProfessionals(o?.professionals ?? []),
      () => live && setProfessionals([]),
    );
    return () => {
      live = false;
    };
  }, [exact, orgText, vaultPath]);

  const add = async () => {
    const organization = orgText.trim();
    const name = proText.trim();
    setAdding(true);
    try {
      if (isNew) await ensureOrganizationExists(organization, 'referral', vaultPath);
      let professional_id: string | undefined;
      let care_type: string | undefined;
      if (name !== '') {
        const found = professionals.find((p) => p.name.toLowerCase() === name.toLowerCase());
        if (found) {
          professional_id = found.id;
          care_type = found.title || undefined;
        } else {
          const org = await getCompanyMetadata(organization, vaultPath);
          if (!org) throw new Error(`Organisation ${organization} not found`);
          professional_id = crypto.randomUUID();
          await saveCompanyMetadata(
            { ...org, professionals: [...(org.professionals ?? []), { id: professional_id, name, accepting_new_patients: true }] },
            vaultPath,
          );
        }
      }
      const t: Treater = { organization, professional_id };
      if (name !== '') t.professional_name = name;
      if (care_type) t.care_type = care_type;
      if (!professional_id) delete t.professional_id;
      onChange([...treaters, t]);
      setOrgText('');
      setProText('');
      void loadOrgs();
    } catch (e) {
      logger.error('Failed to add treater:', e);
    } finally {
      setAdding(false);
    }
  };

  return (
    <div className="pd-treaters">
      {treaters.length > 0 && (
        <ul className="pd-list">
          {treaters.map((t, i) => (
            <li key={i} className="pd-list-row">
              <span>{treaterLabel(t)}</span>
              <button
                type="button"
                className="icon-plain"
                title="Remove linked professional"
                aria-label="Remove linked professional"
                onClick={() => onChange(treaters.filter((_, j) => j !== i))}
              >
                <X size={14} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="pd-grid">
        <label className="field">
          <span className="field-label">Caregiver organisation</span>
          <Combobox name="treater-organisation" value={orgText} options={names} onChange={setOrgText} placeholder="Caregiver organisation" />
          {isNew && <span className="pd-hint">New caregiver organisation — will be created.</span>}
        </label>
        <label className="field">
          <span className="field-label">Professional (optional)</span>
          <Combobox
            name="treater-professional"
            value={proText}
            options={professionals.map((p) => p.name)}
            onChange={setProText}
            placeholder="Professional (optional)"
          />
        </label>
      </div>
      <button type="button" className="btn btn-secondary btn-small" disabled={orgText.trim() === '' || adding} onClick={() => void add()}>
        <Plus size={14} aria-hidden /> Add linked professional
      </button>
    </div>
  );
}
