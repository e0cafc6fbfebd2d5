// "Importeer van website": the caregiver's page read by the model into the form's empty fields.
import { useEffect, useState } from 'react';
import { Globe, Loader2 } from 'lucide-react';
import { invoke } from '../bridge';
import { askModel } from '../privacy/guard';
import { generateReportArgs, NO_PROFILE_TEXT, type ActiveProfile } from '../shared/modelProfile';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import type { CompanyForm } from './types';
import { importInfoLine, importSystemPrompt, mergeImport, NO_ADDRESS, parseImportAnswer } from './websiteImport';

export interface WebsiteImportBoxProps {
  professionTypes: readonly string[];
  activeProfile: () => ActiveProfile | null;
  /** The form's website: the address starts from it while the address is empty. */
  website: string;
  /** The form as it stands when the answer arrives. */
  currentForm: () => CompanyForm;
  onImported: (form: CompanyForm) => void;
}

export function WebsiteImportBox({ professionTypes, activeProfile, website, currentForm, onImported }: WebsiteImportBoxProps) {
  const [address, setAddress] = useState(website);
  // A website loaded or typed later fills an address the user has left empty.
  useEffect(() => {
    if (website !== '') setAddress((a) => (a.trim() === '' ? website : a));
  }, [website]);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);

  const run = async () => {
    const url = address.trim();
    if (url === '') {
      setError(NO_ADDRESS);
      return;
    }
    setRunning(true);
    setError(null);
    setInfo(null);
    try {
      const page = await invoke<string>('fetch_url_text', { url });
      const profile = activeProfile();
      if (!profile) throw new Error(NO_PROFILE_TEXT);
      const answer = await askModel({ publicText: 'a public web page' }, generateReportArgs(profile, importSystemPrompt(professionTypes), page));
      const { form, labels } = mergeImport(currentForm(), parseImportAnswer(String(answer ?? '')));
      onImported(form);
      setInfo(importInfoLine(labels));
    } catch (e) {
      logger.error('Website import failed', e);
      setError(errorText(e));
    } finally {
      setRunning(false);
    }
  };

  return (
    <section className="co-section co-import" aria-labelledby="co-import-title">
      <h3 className="co-section-title" id="co-import-title">
        <Globe size={15} aria-hidden /> Importeer van website
      </h3>
      <div className="co-row">
        <input
          className="form-input"
          aria-label="Website-URL"
          placeholder="https://www.praktijk-voorbeeld.nl"
          value={address}
          disabled={running}
          onChange={(e) => setAddress(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !running && address.trim() !== '') {
              e.preventDefault();
              void run();
            }
          }}
        />
        <button type="button" className="btn btn-primary btn-small" disabled={running || address.trim() === ''} onClick={() => void run()}>
          {running ? (
            <>
              <Loader2 size={14} className="spin" aria-hidden /> Bezig…
            </>
          ) : (
            'Importeer gegevens'
          )}
        </button>
      </div>
      {error && (
        <p className="sv-error" role="alert">
          {error}
        </p>
      )}
      {info && (
        <p className="co-hint" role="status">
          {info}
        </p>
      )}
      <p className="co-hint">
        Alleen deze pagina wordt opgehaald — onderliggende pagina&apos;s worden niet doorzocht. Vult alleen lege velden in en voegt een
        samenvatting toe aan Notes.
      </p>
    </section>
  );
}
