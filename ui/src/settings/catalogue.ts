// What the interface knows of language models: the models offered per
// provider, their output limits and context windows, and the budgets derived
// from them.

export interface ModelOption {
  id: string;
  name: string;
  maxTokens: number;
  contextWindow: number;
  group?: string;
}

export const ProviderLabels: Readonly<Record<string, string>> = {
  anthropic: 'Anthropic',
  groq: 'Groq',
  ollama: 'Ollama (Local)',
  'orvane-cloud': 'Orvane Cloud',
};

export const providerLabel = (provider: string): string => ProviderLabels[provider] ?? provider;

const m = (id: string, name: string, maxTokens: number, contextWindow: number): ModelOption => ({ id, name, maxTokens, contextWindow });

export const ModelCatalogue: Readonly<Record<string, readonly ModelOption[]>> = {
  anthropic: [
    m('claude-fable-5', 'Claude Fable 5', 128000, 1000000),
    m('claude-opus-5', 'Claude Opus 5', 128000, 1000000),
    m('claude-opus-4-8', 'Claude Opus 4.8', 128000, 200000),
    m('claude-opus-4-7', 'Claude Opus 4.7', 128000, 200000),
    m('claude-opus-4-6', 'Claude Opus 4.6', 128000, 200000),
    m('claude-sonnet-4-6', 'Claude Sonnet 4.6', 128000, 200000),
    m('claude-opus-4-5-20251101', 'Claude Opus 4.5', 64000, 200000),
    m('claude-sonnet-4-5-20250929', 'Claude Sonnet 4.5', 64000, 200000),
    m('claude-haiku-4-5-20251001', 'Claude Haiku 4.5', 64000, 200000),
  ],
  groq: [
    m('llama-3.3-70b-versatile', 'Llama 3.3 70B', 8192, 128000),
    m('qwen/qwen3-32b', 'Qwen 3 32B', 8192, 128000),
    m('meta-llama/llama-4-scout-17b-16e-instruct', 'Llama 4 Scout 17B', 8192, 131072),
    m('meta-llama/llama-4-maverick-17b-128e-instruct', 'Llama 4 Maverick 17B', 8192, 131072),
    m('moonshotai/kimi-k2-instruct', 'Kimi K2', 16384, 200000),
    m('deepseek-r1-distill-llama-70b', 'DeepSeek R1 Distill 70B', 8192, 131072),
  ],
  ollama: [
    m('llama3', 'Llama 3', 32000, 8192),
    m('llama3:8b', 'Llama 3 8B', 32000, 8192),
    m('llama3.1', 'Llama 3.1', 32000, 128000),
    m('llama3.2', 'Llama 3.2', 32000, 128000),
    m('deepseek-r1:8b', 'DeepSeek R1 8B', 16000, 128000),
    m('mistral', 'Mistral', 32000, 32000),
    m('qwen2', 'Qwen 2', 32000, 128000),
    m('qwen2.5', 'Qwen 2.5', 32000, 128000),
    m('gemma2', 'Gemma 2', 8192, 8192),
    m('phi3', 'Phi 3', 4096, 4096),
    m('codellama', 'Code Llama', 16000, 16000),
  ],
  'orvane-cloud': [
    m('claude-opus-5', 'Claude Opus 5', 128000, 1000000),
    m('claude-opus-4-8', 'Claude Opus 4.8', 128000, 1000000),
    m('claude-opus-4-7', 'Claude Opus 4.7', 128000, 1000000),
    m('claude-opus-4-6', 'Claude Opus 4.6', 128000, 1000000),
    m('claude-sonnet-4-6', 'Claude Sonnet 4.6', 128000, 1000000),
    m('claude-haiku-4-5-20251001', 'Claude Haiku 4.5', 8192, 200000),
  ],
};

const FALLBACK_CAPABILITIES = { maxTokens: 8192, contextWindow: 200000 };

/** The hosted messages API's limits of a model; the fallback for ids the table lacks. */
export function getModelCapabilities(model: string): { maxTokens: number; contextWindow: number } {
  const known = ModelCatalogue.anthropic.find((e) => e.id === model);
  return known ? { maxTokens: known.maxTokens, contextWindow: known.contextWindow } : { ...FALLBACK_CAPABILITIES };
}

const hasCapabilities = (model: string) => ModelCatalogue.anthropic.some((e) => e.id === model);

export function getContextWindow(provider: string, model: string, extendedContext?: boolean): number {
  if (provider === 'anthropic' && extendedContext) return 1000000;
  if (provider === 'anthropic' && hasCapabilities(model)) return getModelCapabilities(model).contextWindow;
  const entry = ModelCatalogue[provider]?.find((e) => e.id === model);
  return entry ? entry.contextWindow : 50000;
}

/** Characters of context that fit beside the output and the prompt's frame. */
export function getContextCharBudget(contextWindow: number, maxOutputTokens: number): number {
  const chars = (contextWindow - maxOutputTokens - 2000) * 4;
  return Math.min(3200000, Math.max(50000, chars));
}

export const EffortLevels = ['low', 'medium', 'high', 'max'] as const;

export interface TokenRange {
  min: number;
  max: number;
  step: number;
}
export const TokenSliderRanges: Readonly<Record<string, TokenRange>> = {
  anthropic: { min: 1000, max: 128000, step: 1000 },
  groq: { min: 1000, max: 8192, step: 256 },
  ollama: { min: 1000, max: 32000, step: 500 },
  'orvane-cloud': { min: 1000, max: 128000, step: 1000 },
};
export const tokenRange = (provider: string): TokenRange => TokenSliderRanges[provider] ?? { min: 1000, max: 32000, step: 500 };

export interface AnthropicModelInfo {
  id: string;
  display_name: string;
  created_at: string;
}

/** The account's models first, then the catalogue's models the account lacks. */
export function liveAnthropicOptions(answer: readonly AnthropicModelInfo[]): ModelOption[] {
  const live = answer.map((a) => ({
    id: a.id,
    name: a.display_name,
    ...getModelCapabilities(a.id),
    group: hasCapabilities(a.id) ? 'Supported Models' : 'Other Models',
  }));
  const missing = ModelCatalogue.anthropic
    .filter((e) => !answer.some((a) => a.id === e.id))
    .map((e) => ({ ...e, group: 'Local catalogue (not yet on your account)' }));
  return [...live, ...missing];
}

/** The options of a provider's model select: the live list for anthropic once loaded. */
export function modelOptions(provider: string, live: readonly ModelOption[] | null): readonly ModelOption[] {
  if (provider === 'anthropic' && live) return live;
  return ModelCatalogue[provider] ?? [];
}
