// What the prompt source section shows: the hosted prompt's warnings, the
// picker's groups, the composer's block names and the domain's category.
import type { Pipeline } from '../pipelines/steps';
import type { ComposerBlock } from '../prompts/build';
import type { FormData } from '../prompts/formData';
import type { Snippet, Template } from '../prompts/hydrate';
import { isAllowedServerPromptModel, mapServerPromptVariables, ALLOWED_SERVER_PROMPT_MODELS, type ServerPromptSelection } from '../prompts/serverPrompt';

export function serverPromptWarnings(selection: ServerPromptSelection, provider: string, form: FormData): string[] {
  const out: string[] = [];
  if (provider.toLowerCase() !== 'orvane-cloud')
    out.push(
      `Server prompts run via a Orvane Cloud profile — the active profile uses "${provider}", so Generate will use the local template instead. Switch profiles to use this prompt.`,
    );
  if (!isAllowedServerPromptModel(selection.model))
    out.push(
      selection.model
        ? `Model "${selection.model}" is not enabled on user keys (allowed: ${ALLOWED_SERVER_PROMPT_MODELS.join(', ')}) — the server may reject the call.`
        : 'This prompt declares no model in its frontmatter — the server may reject the call.',
    );
  const { unmapped } = mapServerPromptVariables(selection, form);
  if (unmapped.length > 0) out.push(`Variables the form can't supply (sent empty): ${unmapped.join(', ')}.`);
  if (selection.bodyOnlyVariables.length > 0)
    out.push(`Prompt body uses variables missing from its declared schema: ${selection.bodyOnlyVariables.join(', ')} (they are still sent).`);
  return out;
}

const inCategory = (item: { categories?: string[] }, category: string | null) => category === null || (item.categories ?? []).includes(category);

export interface PickerGroup {
  label: 'Favourites' | 'Templates' | 'Pipelines' | 'Snippets';
  options: { value: string; label: string; starred: boolean }[];
}

export const templateValue = (id: string) => `t:${id}`;
export const pipelineValue = (id: string) => `p:${id}`;
export const snippetValue = (id: string) => `s:${id}`;

export const stepsLabel = (p: Pipeline) => `${p.name} (${p.steps.length} steps)`;

/** Starred items first under "Favourites", then the rest by kind; only those of the category. */
export function pickerGroups(
  category: string | null,
  templates: readonly Template[],
  pipelines: readonly Pipeline[],
  snippets: readonly Snippet[] | null = null,
): PickerGroup[] {
  const t = templates.filter((x) => inCategory(x, category)).map((x) => ({ value: templateValue(x.id), label: x.name, starred: x.starred === true }));
  const p = pipelines.filter((x) => inCategory(x, category)).map((x) => ({ value: pipelineValue(x.id), label: stepsLabel(x), starred: x.starred === true }));
  const s = (snippets ?? []).filter((x) => inCategory(x, category)).map((x) => ({ value: snippetValue(x.id), label: x.name, starred: x.starred === true }));
  const rest = snippets === null ? [{ label: 'Templates' as const, items: t }, { label: 'Pipelines' as const, items: p }] : [{ label: 'Templates' as const, items: t }, { label: 'Snippets' as const, items: s }];
  const favourites = rest.flatMap((g) => g.items.filter((o) => o.starred));
  return [
    { label: 'Favourites' as const, options: favourites },
    ...rest.map((g) => ({ label: g.label, options: g.items.filter((o) => !o.starred) })),
  ].filter((g) => g.options.length > 0);
}

/** A block's name, or "(deleted template)" / "(deleted snippet)" when its source is gone. */
export function blockName(block: ComposerBlock, templates: readonly Template[], snippets: readonly Snippet[]): string {
  if (block.sourceType === 'template') return templates.find((t) => t.id === block.sourceId)?.name ?? '(deleted template)';
  return snippets.find((s) => s.id === block.sourceId)?.name ?? '(deleted snippet)';
}

/** The library category named like the domain (any case); none for the primary domain. */
export function categoryForDomain(domain: string, primary: string, categories: readonly string[]): string | null {
  if (domain === primary) return null;
  return categories.find((c) => c.toLowerCase() === domain.toLowerCase()) ?? null;
}

/** "+2 session documents: A, B" for the documents the template reaches. */
export function sessionDocumentLine(labels: readonly string[]): string | null {
  if (labels.length === 0) return null;
  return `+${labels.length} session ${labels.length === 1 ? 'document' : 'documents'}: ${labels.join(', ')}`;
}
