// The cloud account in the Settings dialog: credit, payments and the support id.
import { useState } from 'react';
import { Check, Cloud, Copy } from 'lucide-react';
import { errorText } from '../shared/errorText';
import { useCopied } from '../shared/useCopied';
import { COPIED_MS, formatCredit, portalFailureText } from './credit';
import type { CloudCredit } from './useCloudCredit';
import './credit.css';

export function CloudAccountSection({ cloud }: { cloud: Pick<CloudCredit, 'me' | 'installId' | 'openTopUp' | 'openPortal'> }) {
  const [message, setMessage] = useState<string | null>(null);
  const [opening, setOpening] = useState(false);
  const { copied, copy } = useCopied(COPIED_MS);

  const openPortal = async () => {
    setMessage(null);
    setOpening(true);
    try {
      await cloud.openPortal();
    } catch (e) {
      setMessage(portalFailureText(errorText(e)));
    } finally {
      setOpening(false);
    }
  };
  const me = cloud.me;
  return (
    <section className="settings-section" aria-labelledby="st-cloud">
      <h3 className="settings-heading" id="st-cloud">
        <Cloud size={16} aria-hidden /> Orvane Vault Cloud
      </h3>
      <p className="cc-row">
        <span>Credit</span> <strong data-testid="cloud-credit-balance">{me ? formatCredit(me.balance_display_eur, me.currency) : '—'}</strong>
      </p>
      <div className="settings-actions">
        <button type="button" className="btn btn-secondary" onClick={cloud.openTopUp}>
          Buy credit
        </button>
        <button type="button" className="btn btn-secondary" disabled={opening} onClick={() => void openPortal()}>
          {opening ? 'Opening…' : 'Manage payments'}
        </button>
      </div>
      {message && (
        <p className="cc-faint" role="status">
          {message}
        </p>
      )}
      <div className="cc-row">
        <span>Support-ID</span>
        <button type="button" className="btn btn-secondary btn-small" disabled={cloud.installId === null} onClick={() => cloud.installId && void copy(cloud.installId)}>
          {copied ? (
            <>
              <Check size={14} aria-hidden /> Copied
            </>
          ) : (
            <>
              <Copy size={14} aria-hidden /> Copy support ID
            </>
          )}
        </button>
      </div>
      <p className="mono break-anywhere cc-faint">{cloud.installId ?? 'Not registered yet'}</p>
    </section>
  );
}
