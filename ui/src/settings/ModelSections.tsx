// "API Keys & Connections" and "Model Profiles": they edit the settings
// dialog's working copy of the model settings.
import { BrainCircuit, ChevronUp, CircleAlert, CircleCheck, Pencil, Shield, Star, Trash2 } from 'lucide-react';
import { DEFAULT_OLLAMA_ADDRESS, ProductConfig, type LlmSettings, type ModelProfile } from '../defaults/productConfig';
import { EffortLevels, modelOptions, providerLabel, tokenRange, type ModelOption } from './catalogue';
import { credentialOf } from './settingsState';
import type { WorkingOps } from './workingCopy';

/** The providers with a key block: the offered ones, then those kept profiles still use. */
export function keyProviders(llm: LlmSettings): string[] {
  const visible = [...ProductConfig.llm.visibleProviders];
  const kept = llm.profiles.map((p) => p.provider).filter((p, i, all) => !visible.includes(p) && all.indexOf(p) === i);
  return [...visible, ...kept];
}

function Filled({ value }: { value: string }) {
  return value ? (
    <CircleCheck size={16} className="text-green" aria-label="Set" />
  ) : (
    <CircleAlert size={16} className="st-unset" aria-label="Not set" />
  );
}

export function ApiKeysSection({ llm, ops, cloudKnown = false }: { llm: LlmSettings; ops: WorkingOps; cloudKnown?: boolean }) {
  return (
    <section className="settings-section" aria-labelledby="st-keys">
      <h3 className="settings-heading" id="st-keys">
        <Shield size={16} aria-hidden /> API Keys &amp; Connections
      </h3>
      <p className="st-note">Enter your API keys once per provider. All model profiles on the same provider share the same key.</p>
      {keyProviders(llm).map((provider) => {
        const cred = credentialOf(llm, provider);
        const label = providerLabel(provider);
        const plain = provider === 'ollama';
        const fixed = cloudKnown && provider === 'orvane-cloud';
        return (
          <div key={provider} className="st-key-block">
            {provider === 'orvane-cloud' && (
              <label className="st-row">
                <span className="st-row-label">Endpoint</span>
                <input
                  className="form-input"
                  value={cred.endpoint ?? ''}
                  readOnly={fixed}
                  placeholder="https://proxy.example.com/v1"
                  onChange={(e) => ops.setEndpoint(provider, e.target.value)}
                />
                <Filled value={cred.endpoint ?? ''} />
              </label>
            )}
            <label className="st-row">
              <span className="st-row-label">{label}</span>
              <input
                className="form-input"
                type={plain ? 'text' : 'password'}
                autoComplete="off"
                value={cred.apiKey}
                readOnly={fixed}
                placeholder={plain ? DEFAULT_OLLAMA_ADDRESS : `Enter ${label} API key...`}
                onChange={(e) => ops.setApiKey(provider, e.target.value)}
              />
              <Filled value={cred.apiKey} />
            </label>
          </div>
        );
      })}
    </section>
  );
}

const thousands = (n: number) => `${Math.round(n / 1000)}K`;

export function profileSummary(p: ModelProfile): string {
  let s = `${providerLabel(p.provider)} · ${p.model} · ${Math.round(p.maxTokens / 1000)}K tokens · temp ${p.temperature.toFixed(2)}`;
  if (p.thinking === 'adaptive') s += ` · thinking ${p.effort ?? 'high'}`;
  if (p.extendedContext) s += ' · 1M ctx';
  return s;
}

/** Grouped options first, groups by name, options by label within each. */
function grouped(options: readonly ModelOption[]) {
  const label = (o: ModelOption) => `${o.name} (${thousands(o.maxTokens)})`;
  const byLabel = (a: ModelOption, b: ModelOption) => label(a).localeCompare(label(b));
  const groups = [...new Set(options.filter((o) => o.group).map((o) => o.group!))].sort();
  return {
    label,
    groups: groups.map((g) => ({ name: g, options: options.filter((o) => o.group === g).sort(byLabel) })),
    loose: options.filter((o) => !o.group).sort(byLabel),
  };
}

interface ProfilesProps {
  llm: LlmSettings;
  ops: WorkingOps;
  expanded: string | null;
  setExpanded: (id: string | null) => void;
  live: ModelOption[] | null;
}

export function ProfilesSection({ llm, ops, expanded, setExpanded, live }: ProfilesProps) {
  return (
    <section className="settings-section" aria-labelledby="st-profiles">
      <div className="st-head-row">
        <h3 className="settings-heading" id="st-profiles">
          <BrainCircuit size={16} aria-hidden /> Model Profiles
        </h3>
        <button type="button" className="btn btn-secondary btn-small" onClick={() => setExpanded(ops.addProfile())}>
          Add Profile
        </button>
      </div>
      <p className="st-note">
        Each profile is a configured model with its own settings. The active profile (★) is used for report generation. You can use
        different profiles for different tasks.
      </p>
      <ul className="st-profiles">
        {llm.profiles.map((p) => {
          const active = p.id === llm.activeProfileId;
          const open = expanded === p.id;
          return (
            <li key={p.id} className={active ? 'st-profile is-active' : 'st-profile'}>
              <div className="st-profile-row">
                <button
                  type="button"
                  className="icon-plain"
                  title={active ? 'Active profile' : 'Set as active'}
                  aria-label={active ? `${p.name}: active profile` : `Set ${p.name} as active`}
                  aria-pressed={active}
                  onClick={() => ops.setActiveProfile(p.id)}
                >
                  <Star size={16} className={active ? 'star is-starred' : 'star'} fill={active ? 'currentColor' : 'none'} aria-hidden />
                </button>
                <div className="st-profile-text">
                  <span className="st-profile-name">
                    {p.name} {active && <span className="chip">Active</span>}
                  </span>
                  <span className="st-note">{profileSummary(p)}</span>
                </div>
                <button
                  type="button"
                  className="icon-plain"
                  title={open ? 'Collapse' : 'Edit'}
                  aria-label={open ? `Collapse ${p.name}` : `Edit ${p.name}`}
                  aria-expanded={open}
                  onClick={() => setExpanded(open ? null : p.id)}
                >
                  {open ? <ChevronUp size={16} aria-hidden /> : <Pencil size={16} aria-hidden />}
                </button>
                {!active && llm.profiles.length > 1 && (
                  <button
                    type="button"
                    className="icon-plain"
                    title="Delete profile"
                    aria-label={`Delete profile ${p.name}`}
                    onClick={() => {
                      ops.deleteProfile(p.id);
                      if (open) setExpanded(null);
                    }}
                  >
                    <Trash2 size={16} aria-hidden />
                  </button>
                )}
              </div>
              {open && <ProfileEditor profile={p} ops={ops} live={live} />}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function ProfileEditor({ profile: p, ops, live }: { profile: ModelProfile; ops: WorkingOps; live: ModelOption[] | null }) {
  const providers = [...ProductConfig.llm.visibleProviders];
  if (!providers.includes(p.provider)) providers.push(p.provider);
  const options = modelOptions(p.provider, live);
  const { label, groups, loose } = grouped(options);
  const range = tokenRange(p.provider);
  const thinking = p.thinking === 'adaptive';
  const claude = p.provider === 'anthropic' || p.provider === 'orvane-cloud';
  const id = (s: string) => `st-${p.id}-${s}`;
  return (
    <div className="st-editor">
      <label className="field">
        <span className="field-label">Profile Name</span>
        <input
          className="form-input"
          value={p.name}
          placeholder="e.g., Claude Opus (Final Reports)"
          onChange={(e) => ops.updateProfile(p.id, { name: e.target.value })}
        />
      </label>
      <label className="field">
        <span className="field-label">Provider</span>
        <select className="form-input" value={p.provider} onChange={(e) => ops.changeProvider(p.id, e.target.value)}>
          {providers.map((v) => (
            <option key={v} value={v}>
              {providerLabel(v)}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span className="field-label">
          Model {p.provider === 'anthropic' && <span className="chip">{live ? 'Live' : 'Static'}</span>}
        </span>
        <select className="form-input" value={p.model} onChange={(e) => ops.updateProfile(p.id, { model: e.target.value })}>
          {!options.some((o) => o.id === p.model) && <option value={p.model}>{p.model || '—'}</option>}
          {groups.map((g) => (
            <optgroup key={g.name} label={g.name}>
              {g.options.map((o) => (
                <option key={o.id} value={o.id}>
                  {label(o)}
                </option>
              ))}
            </optgroup>
          ))}
          {loose.map((o) => (
            <option key={o.id} value={o.id}>
              {label(o)}
            </option>
          ))}
        </select>
      </label>
      <div className="field">
        <label className="field-label" htmlFor={id('tokens')}>
          Max Output Tokens <span className="mono">{p.maxTokens.toLocaleString('en-US')}</span>
        </label>
        <input
          id={id('tokens')}
          type="range"
          min={range.min}
          max={range.max}
          step={range.step}
          value={p.maxTokens}
          onChange={(e) => ops.updateProfile(p.id, { maxTokens: Number(e.target.value) })}
        />
        <span className="st-range-ends">
          <span>{thousands(range.min)}</span>
          <span>{thousands(range.max)}</span>
        </span>
      </div>
      <div className="field">
        <label className="field-label" htmlFor={id('temp')}>
          Temperature <span className="mono">{thinking ? '1.00 (fixed)' : p.temperature.toFixed(2)}</span>
        </label>
        <input
          id={id('temp')}
          type="range"
          min={0}
          max={1}
          step={0.01}
          disabled={thinking}
          value={p.temperature}
          onChange={(e) => ops.updateProfile(p.id, { temperature: Number(e.target.value) })}
        />
        <span className="st-range-ends">
          <span>0.0 (Precise)</span>
          <span>1.0 (Creative)</span>
        </span>
        {thinking && <span className="st-note">Temperature is automatically set to 1.0 when thinking is enabled.</span>}
      </div>
      {claude && (
        <>
          <label className="st-switch">
            <input
              type="checkbox"
              role="switch"
              checked={thinking}
              onChange={() => ops.updateProfile(p.id, { thinking: thinking ? 'off' : 'adaptive' })}
            />
            <span>
              Adaptive Thinking <span className="st-note">Claude reasons step-by-step before responding</span>
            </span>
          </label>
          {thinking && (
            <label className="field">
              <span className="field-label">Thinking Effort</span>
              <select
                className="form-input"
                value={p.effort ?? 'high'}
                onChange={(e) => ops.updateProfile(p.id, { effort: e.target.value as ModelProfile['effort'] })}
              >
                {EffortLevels.map((l) => (
                  <option key={l} value={l}>
                    {l.charAt(0).toUpperCase() + l.slice(1)}
                    {l === 'max' ? ' (Opus 4.6 only)' : ''}
                  </option>
                ))}
              </select>
            </label>
          )}
          {p.provider === 'orvane-cloud' ? (
            <div className="st-switch">
              <span>
                1M Context Window <span className="st-note">Included as standard — no setup needed</span>
              </span>
              <span className="chip">On</span>
            </div>
          ) : (
            <label className="st-switch">
              <input
                type="checkbox"
                role="switch"
                checked={Boolean(p.extendedContext)}
                onChange={(e) => ops.updateProfile(p.id, { extendedContext: e.target.checked })}
              />
              <span>
                1M Context Window{' '}
                <span className="st-note">Opt-in — sends the Anthropic 1M beta header (Opus/Sonnet 4.6+; needs an eligible account)</span>
              </span>
            </label>
          )}
        </>
      )}
      {p.provider === 'orvane-cloud' && (
        <label className="field">
          <span className="field-label">Server Prompt ID</span>
          <input
            className="form-input"
            value={p.promptId ?? ''}
            placeholder="e.g. consultation_report"
            onChange={(e) => ops.updateProfile(p.id, { promptId: e.target.value })}
          />
          <span className="st-note">When set, the system prompt comes from the LiteLLM server instead of your Library.</span>
        </label>
      )}
    </div>
  );
}
