import { FileText, ShieldCheck, ShieldOff } from 'lucide-react';
import { vaultLabel } from './names';

export interface HeaderProps {
  appVersion: string | null;
  vaultPath?: string;
  privacyMode?: string;
}

export function Header({ appVersion, vaultPath, privacyMode }: HeaderProps) {
  const open = privacyMode === 'open';
  return (
    <header className="app-header">
      <div className="app-header-inner">
        <div className="app-brand">
          <span className="app-logo" aria-hidden>
            <FileText size={20} />
          </span>
          <div>
            <h1 className="app-title">Orvane Vault</h1>
            {appVersion && (
              <span className="app-version mono" data-testid="app-version">
                v{appVersion}
              </span>
            )}
            <span className="app-tagline">Secure report workspace</span>
          </div>
        </div>
        <div className="app-header-controls">
          <span
            className={open ? 'chip chip-amber' : 'chip'}
            data-testid="vault-label"
            title={
              open
                ? 'This vault sends text to the AI as-is — names are not protected. Change under Settings → Privacy.'
                : 'This vault protects names before text is sent to the AI.'
            }
          >
            {open ? <ShieldOff size={14} aria-hidden /> : <ShieldCheck size={14} aria-hidden />} {vaultLabel(vaultPath)}
          </span>
        </div>
      </div>
    </header>
  );
}
