import { BookOpen, CalendarDays, Clock, Database, FileText, HeartPulse, Settings, ShieldCheck, ShieldOff } from 'lucide-react';
import { CloudCreditPill, type CloudCreditPillProps } from '../credit/CloudCreditPill';
import { IconButton } from '../shared/IconButton';
import { useAppVersion } from '../shared/appVersion';
import { vaultLabel } from '../shared/names';

export interface HeaderProps {
  /** The version, shown once it has answered. */
  versionRequest: Promise<string>;
  /** The open vault; null for the application's own, undefined while that is not known yet. */
  vaultPath?: string | null;
  privacyMode?: string;
  /** The sidebar switch; absent, no switch is shown. */
  showVault?: boolean;
  onToggleVault?: () => void;
  onOpenHealthTracking?: () => void;
  onOpenTimeTracking?: () => void;
  onOpenLibrary?: () => void;
  onOpenSettings?: () => void;
  onOpenCalendar?: () => void;
  /** The cloud credit pill; absent, none is shown. */
  credit?: CloudCreditPillProps;
}

export function Header({ versionRequest, vaultPath, privacyMode, showVault = false, onToggleVault, onOpenHealthTracking, onOpenTimeTracking, onOpenLibrary, onOpenSettings, onOpenCalendar, credit }: HeaderProps) {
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
            <AppVersion request={versionRequest} />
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
            {open ? <ShieldOff size={14} aria-hidden /> : <ShieldCheck size={14} aria-hidden />}
            {vaultPath !== undefined && ` ${vaultLabel(vaultPath)}`}
          </span>
          {/* Cloud credit. */}
          {credit && <CloudCreditPill {...credit} />}
          {/* The profile selector and private mode go before the switch when they land. */}
          {onToggleVault && (
            <IconButton title="Toggle vault index" isActive={showVault} onClick={onToggleVault}>
              <Database size={18} aria-hidden />
            </IconButton>
          )}
          {onOpenTimeTracking && (
            <IconButton title="Time tracking" onClick={onOpenTimeTracking}>
              <Clock size={18} aria-hidden />
            </IconButton>
          )}
          {onOpenHealthTracking && (
            <IconButton title="Health tracking — timeline and questions" onClick={onOpenHealthTracking}>
              <HeartPulse size={18} aria-hidden />
            </IconButton>
          )}
          {onOpenCalendar && (
            <IconButton title="Calendar — all appointments" onClick={onOpenCalendar}>
              <CalendarDays size={18} aria-hidden />
            </IconButton>
          )}
          {onOpenLibrary && (
            <IconButton title="Library — templates, snippets, prompts" onClick={onOpenLibrary}>
              <BookOpen size={18} aria-hidden />
            </IconButton>
          )}
          {onOpenSettings && (
            <IconButton title="Settings" onClick={onOpenSettings}>
              <Settings size={18} aria-hidden />
            </IconButton>
          )}
        </div>
      </div>
    </header>
  );
}

function AppVersion({ request }: { request: Promise<string> }) {
  const version = useAppVersion(request);
  return version ? (
    <span className="app-version mono" data-testid="app-version">
      v{version}
    </span>
  ) : null;
}
