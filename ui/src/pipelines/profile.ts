// A model profile joined with its provider's credential: what one model call needs.
import type { LlmSettings, ModelProfile } from '../defaults/productConfig';
import type { ActiveProfile } from '../shared/modelProfile';
import { activeProfile } from '../settings/settingsState';

export { modelArgs } from '../shared/modelProfile';

export type GenerationProfile = ActiveProfile;

export function profileWithCredential(llm: LlmSettings, profile: ModelProfile): GenerationProfile {
  const credential = llm.credentials[profile.provider];
  return {
    name: profile.name ?? '',
    provider: profile.provider,
    model: profile.model,
    maxTokens: profile.maxTokens,
    temperature: profile.temperature,
    apiKey: credential?.apiKey ?? '',
    endpoint: credential?.endpoint ?? '',
    thinking: profile.thinking ?? null,
    effort: profile.effort ?? null,
    extendedContext: profile.extendedContext ?? null,
    promptId: profile.promptId ?? null,
  };
}

export const activeGenerationProfile = (llm: LlmSettings) => profileWithCredential(llm, activeProfile(llm));
