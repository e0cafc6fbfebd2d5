import { BookOpen, CalendarDays, Clock, Database, FileText, HeartPulse, Settings, ShieldCheck, ShieldOff, VenetianMask } from 'lucide-react';
import { CloudCreditPill, type CloudCreditPillProps } from '../credit/CloudCreditPill';
import type { LlmSettings } from '../defaults/productConfig';
import { activeGenerationProfile } from '../pipelines/profile';
import { holdsSecret } from '../settings/settingsState';
import { useAppVersion } from '../shared/appVersion';
import { IconButton } from '../shared/IconButton';
import { vaultLabel } from '../shared/names';

/** A model profile as the selector lists it. */
export interface HeaderProfile {
  id: string;
  name: string;
  /** False only for a profile whose provider needs a key and has none; a local model needs none. */
  hasKey: boolean;
}

/** The header's controls: every one is shown, so every one has its handler. */
export interface HeaderControls {
  profiles: readonly HeaderProfile[];
  activeProfileId: string;
  /** Whether the active profile's provider has an API key. */
  activeHasKey: boolean;
  onSwitchProfile: (id: string) => void;
  privateMode: boolean;
  onTogglePrivateMode: () => void;
  showVault: boolean;
  onToggleVault: () => void;
  onOpenCalendar: () => void;
  onOpenTimeTracking: () => void;
  onOpenHealthTracking: () => void;
  onOpenLibrary: () => void;
  onOpenSettings: () => void;
  credit: CloudCreditPillProps;
}

export interface HeaderProps {
  /** The version, shown once it has answered. */
  versionRequest: Promise<string>;
  /** The open vault; null for the application's own, undefined while that is not known yet. */
  vaultPath?: string | null;
  privacyMode?: string;
  /** Null while the page draws its first frame, before the app has its state. */
  controls: HeaderControls | null;
}

export const PROFILE_SELECTOR = 'Switch active model profile';

/** The selector's label of a profile, marked when its own provider lacks the key it needs. */
export function profileOptionLabel(profile: HeaderProfile): string {
  return profile.hasKey ? profile.name : `${profile.name} (no key)`;
}

/** The selector's entries, each with its own provider's key, and whether the active profile has its key. */
export function profileChoice(llm: LlmSettings): Pick<HeaderControls, 'profiles' | 'activeProfileId' | 'activeHasKey'> {
  const active = activeGenerationProfile(llm);
  const keyOf = (provider: string) => (llm.credentials[provider]?.apiKey ?? '').trim();
  return {
    profiles: llm.profiles.map((p) => ({ id: p.id, name: p.name, hasKey: !holdsSecret(p.provider) || keyOf(p.provider) !== '' })),
    activeProfileId: llm.profiles.some((p) => p.id === llm.activeProfileId) ? llm.activeProfileId : (llm.profiles[0]?.id ?? ''),
    activeHasKey: active.apiKey.trim() !== '',
  };
}

export function Header({ versionRequest, vaultPath, privacyMode, controls }: HeaderProps) {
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
          {controls && <HeaderButtons c={controls} />}
        </div>
      </div>
    </header>
  );
}

function HeaderButtons({ c }: { c: HeaderControls }) {
  return (
    <>
      <CloudCreditPill {...c.credit} />
      <span className="profile-selector" title={PROFILE_SELECTOR}>
        <span className={c.activeHasKey ? 'profile-dot has-key' : 'profile-dot'} aria-hidden />
        <select
          className="profile-select"
          aria-label={PROFILE_SELECTOR}
          value={c.activeProfileId}
          onChange={(e) => c.onSwitchProfile(e.target.value)}
        >
          {c.profiles.map((p) => (
            <option key={p.id} value={p.id}>
              {profileOptionLabel(p)}
            </option>
          ))}
        </select>
      </span>
      <IconButton
        title={c.privateMode ? 'Private mode ON — click to turn off' : 'Private mode (anonymous session)'}
        isActive={c.privateMode}
        className={c.privateMode ? 'is-private' : ''}
        onClick={c.onTogglePrivateMode}
      >
        <VenetianMask size={18} aria-hidden />
      </IconButton>
      <IconButton title="Toggle vault index" isActive={c.showVault} onClick={c.onToggleVault}>
        <Database size={18} aria-hidden />
      </IconButton>
      <IconButton title="Calendar — all appointments" onClick={c.onOpenCalendar}>
        <CalendarDays size={18} aria-hidden />
      </IconButton>
      <IconButton title="Time tracking" onClick={c.onOpenTimeTracking}>
        <Clock size={18} aria-hidden />
      </IconButton>
      <IconButton title="Health tracking — timeline and questions" onClick={c.onOpenHealthTracking}>
        <HeartPulse size={18} aria-hidden />
      </IconButton>
      <IconButton title="Library — templates, snippets, prompts" onClick={c.onOpenLibrary}>
        <BookOpen size={18} aria-hidden />
      </IconButton>
      <IconButton title="Settings" onClick={c.onOpenSettings}>
        <Settings size={18} aria-hidden />
      </IconButton>
    </>
  );
}

/** The violet banner under the header while the consultation is a private one. */
export function PrivateModeBanner() {
  return (
    <div className="banner banner-private" role="status">
      <div className="banner-inner">
        <span>Private mode — this consultation is anonymous (no name or date of birth stored).</span>
      </div>
    </div>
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
