import { describe, expect, it } from 'vitest';
import { getContextCharBudget, getContextWindow, getModelCapabilities, liveAnthropicOptions } from '../../src/settings/catalogue';
import { addProfile, changeProvider, updateProfile } from '../../src/settings/workingCopy';
import { freshLlmSettings } from '../../src/defaults/productConfig';

describe('model catalogue', () => {
  it.each([
    [200000, 128000, 280000],
    [8192, 4096, 50000],
    [1000000, 8192, 3200000],
  ])('a %i-token window with %i output tokens gives %i characters', (window, out, chars) => {
    expect(getContextCharBudget(window, out)).toBe(chars);
  });

  it.each([
    ['anthropic', 'claude-unknown', false, 50000],
    ['anthropic', 'claude-unknown', true, 1000000],
    ['anthropic', 'claude-opus-4-7', false, 200000],
    ['ollama', 'phi3', false, 4096],
    ['elsewhere', 'x', false, 50000],
  ])('%s %s (extended %s) has a %i-token window', (provider, model, extended, window) => {
    expect(getContextWindow(provider, model, extended)).toBe(window);
  });

  it('offers the account\u2019s models first, then the catalogue models it lacks', () => {
    const options = liveAnthropicOptions([
      { id: 'claude-opus-5', display_name: 'Claude Opus 5', created_at: '' },
      { id: 'claude-next', display_name: 'Claude Next', created_at: '' },
    ]);
    expect(options[0]).toMatchObject({ id: 'claude-opus-5', group: 'Supported Models', maxTokens: 128000 });
    expect(options[1]).toMatchObject({ id: 'claude-next', group: 'Other Models', ...getModelCapabilities('claude-next') });
    expect(options.slice(2).every((o) => o.group === 'Local catalogue (not yet on your account)')).toBe(true);
    expect(options.slice(2).some((o) => o.id === 'claude-opus-5')).toBe(false);
  });
});

describe('profile editing', () => {
  it('adds a cloud profile on the first cloud model', () => {
    const { llm, id } = addProfile(freshLlmSettings());
    expect(llm.profiles.find((p) => p.id === id)).toMatchObject({ name: 'New Profile', provider: 'orvane-cloud', model: 'claude-opus-5', maxTokens: 128000, temperature: 0.5 });
  });

  it.each([
    ['orvane-cloud', 'claude-opus-5', 128000],
    ['groq', 'llama-3.3-70b-versatile', 8192],
    ['nowhere', '', 4096],
  ])('a change to %s takes model %s and %i tokens', (provider, model, tokens) => {
    const llm = changeProvider(freshLlmSettings(), 'default-ollama', provider, null);
    expect(llm.profiles[0]).toMatchObject({ provider, model, maxTokens: tokens });
  });

  it('removes an emptied hosted prompt id', () => {
    const set = updateProfile(freshLlmSettings(), 'default-orvane-cloud', { promptId: 'x' });
    expect('promptId' in updateProfile(set, 'default-orvane-cloud', { promptId: '' }).profiles[1]).toBe(false);
  });
});
