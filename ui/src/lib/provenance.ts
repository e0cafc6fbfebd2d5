// Provenance of text the interface has a model generate: the prompt hash and
// the model-profile stamp, computed exactly as the back end computes them.

// Unicode White_Space, the set the back end splits on.
const WHITE_SPACE = /[\t\n\v\f\r \u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]+/u;

export interface ProvenanceStamp {
  module: string;
  promptHash: string | null;
  modelProfile: string;
}

export function singleLine(text: string): string {
  return text.split(WHITE_SPACE).filter((w) => w.length > 0).join(' ');
}

export function modelProfileStamp(name: string | null | undefined, provider: string, model: string): string {
  const cleanName = name == null ? '' : singleLine(name);
  const route = `${provider}/${model}`;
  return singleLine(cleanName ? `${cleanName} (${route})` : route);
}

export function routesToServerPrompt(
  provider: string,
  promptId: string | null | undefined,
  serverPrompt: boolean,
): boolean {
  return provider.toLowerCase() === 'orvane-cloud' && serverPrompt && promptId != null && promptId.trim() !== '';
}

// "sha256:<hex>" of system prompt, NUL, user prompt; null without a digest facility.
export async function hashPrompts(systemPrompt: string, userPrompt: string): Promise<string | null> {
  try {
    const subtle = globalThis.crypto?.subtle;
    if (!subtle) return null;
    const bytes = new TextEncoder().encode(`${systemPrompt}\u0000${userPrompt}`);
    const digest = new Uint8Array(await subtle.digest('SHA-256', bytes));
    return `sha256:${Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('')}`;
  } catch {
    return null;
  }
}

export async function promptHashFor(
  provider: string,
  promptId: string | null | undefined,
  serverPrompt: boolean,
  systemPrompt: string,
  userPrompt: string,
): Promise<string | null> {
  if (routesToServerPrompt(provider, promptId, serverPrompt)) return `server:${singleLine(promptId as string)}`;
  return hashPrompts(systemPrompt, userPrompt);
}
