import { RefreshCw } from 'lucide-react';
import type { AppUpdate } from './useAppUpdate';

/** The "Updates" section of the settings dialog. */
export function UpdatesSection({ appVersion, update }: { appVersion: string | null; update: AppUpdate }) {
  const checking = update.checkStatus === 'checking';
  return (
    <section className="settings-section">
      <h3 className="settings-heading">
        <RefreshCw size={16} aria-hidden /> Updates
      </h3>
      <p>
        Current version: <span className="mono">{appVersion ?? 'unknown'}</span>
      </p>
      {checking && <p className="update-status">Checking for updates…</p>}
      {update.checkStatus === 'up-to-date' && <p className="update-status text-green">You're on the latest version.</p>}
      {update.checkStatus === 'available' && (
        <p className="update-status text-blue">v{update.updateVersion} is available.</p>
      )}
      {update.checkStatus === 'error' && update.checkError && (
        <p className="update-status text-amber break-anywhere">
          {update.offline ? (
            'No connection — could not check for updates.'
          ) : (
            <>
              Check failed: <span className="mono">{update.checkError}</span>
            </>
          )}
        </p>
      )}
      {update.lastCheckedAt && (
        <p className="update-last-checked">Last checked: {new Date(update.lastCheckedAt).toLocaleString()}</p>
      )}
      <div className="settings-actions">
        <button
          type="button"
          className="btn btn-secondary"
          disabled={checking || update.updating}
          onClick={update.checkForUpdate}
        >
          <RefreshCw size={14} aria-hidden className={checking ? 'spin' : undefined} />
          {checking ? 'Checking…' : 'Check now'}
        </button>
        {update.updateAvailable && (
          <button type="button" className="btn btn-primary" disabled={update.updating} onClick={update.installUpdate}>
            {update.updating ? 'Installing…' : 'Install & Restart'}
          </button>
        )}
      </div>
    </section>
  );
}
