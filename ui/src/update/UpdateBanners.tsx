import { useEffect, useState } from 'react';
import type { AppUpdate } from './useAppUpdate';

/**
 * Whether the user hid the check-failure banner; every new failure shows it
 * again, also one with the text of the last.
 */
export function useCheckErrorDismissal(update: Pick<AppUpdate, 'checkStatus' | 'lastCheckedAt'>) {
  const [dismissed, setDismissed] = useState(false);
  const failedAt = update.checkStatus === 'error' ? update.lastCheckedAt : null;
  useEffect(() => {
    if (failedAt) setDismissed(false);
  }, [failedAt]);
  return { dismissed, dismiss: () => setDismissed(true) };
}

export interface UpdateBannersProps {
  update: AppUpdate;
  errorDismissed: boolean;
  onDismissError: () => void;
}

export function UpdateBanners({ update, errorDismissed, onDismissError }: UpdateBannersProps) {
  if (update.updateAvailable) {
    return (
      <div className="banner banner-update" role="status">
        <div className="banner-inner">
          <span>
            Orvane Vault v{update.updateVersion} is available.
          </span>
          <button type="button" className="btn btn-primary btn-small" disabled={update.updating} onClick={update.installUpdate}>
            {update.updating ? 'Updating...' : 'Install & Restart'}
          </button>
        </div>
      </div>
    );
  }
  // Being offline is normal here: at start-up it is only logged.
  if (update.checkError && !errorDismissed && (!update.offline || update.askedByUser)) {
    const checking = update.checkStatus === 'checking';
    return (
      <div className="banner banner-check-error" role="status">
        <div className="banner-inner">
          {update.offline ? (
            <span>No connection — could not check for updates.</span>
          ) : (
            <span>
              Could not check for updates: <code className="mono">{update.checkError}</code>
            </span>
          )}
          <span className="banner-actions">
            <button type="button" className="btn btn-amber btn-small" disabled={checking} onClick={update.checkForUpdate}>
              {checking ? 'Retrying…' : 'Retry'}
            </button>
            <button type="button" className="btn-plain" title="Dismiss" aria-label="Dismiss" onClick={onDismissError}>
              ✕
            </button>
          </span>
        </div>
      </div>
    );
  }
  return null;
}
