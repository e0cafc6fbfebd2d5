// Which way a generation goes (hosted prompt, pipeline or one local call) and
// the template and system prompt it starts from.
import type { Pipeline } from '../pipelines/steps';
import { isCloudProvider } from '../privacy/guard';
import { composePrompt, composeSessionDocumentText, mergeSystemPrompts, type ComposerBlock } from '../prompts/build';
import type { FormData } from '../prompts/formData';
import { libraryBody } from '../prompts/frontmatter';
import type { Snippet, Template } from '../prompts/hydrate';
import type { ServerPromptSelection } from '../prompts/serverPrompt';
import type { SpecialtyDefinition } from '../specialties/specialtyList';
import type { GenerationProfile } from '../pipelines/profile';

export type PromptMode = 'template' | 'composer';

/** What the workspace's buttons hand to the root's generation actions. */
export interface GenerationInput {
  formData: FormData;
  specialty: string;
  promptMode: PromptMode;
  composerBlocks: readonly ComposerBlock[];
  selectedTemplateId: string | null;
  selectedPipelineId: string | null;
  serverPromptSelection: ServerPromptSelection | null;
  vaultPath: string | null;
}

/** The parts of the library a generation reads. */
export interface GenerationLibrary {
  templates: readonly Template[];
  snippets: readonly Snippet[];
  pipelines: readonly Pipeline[];
  /** The master system prompt. */
  systemPrompt: string;
  specialties: readonly SpecialtyDefinition[];
}

export type GenerationRoute = 'hosted' | 'pipeline' | 'local';
export type PreviewRoute = 'server-recipe' | 'pipeline' | 'local';

export const SERVER_PROMPT_TEMPLATE: Template = { id: '__server_prompt__', name: '__server_prompt__', content: '' };

export const NO_BLOCKS = 'No blocks added. Add at least one block to compose your prompt.';
export const NO_TEMPLATE = 'No template found. Please create a template in the Library.';

/** The pipeline Generate runs: only in template mode, only one the library still holds. */
export function selectedPipeline(input: GenerationInput, library: GenerationLibrary): Pipeline | null {
  if (input.promptMode !== 'template' || !input.selectedPipelineId) return null;
  return library.pipelines.find((p) => p.id === input.selectedPipelineId) ?? null;
}

export function chooseRoute(input: GenerationInput, library: GenerationLibrary, profile: GenerationProfile): GenerationRoute {
  if (input.serverPromptSelection && isCloudProvider(profile.provider)) return 'hosted';
  return selectedPipeline(input, library) ? 'pipeline' : 'local';
}

export function previewRouteOf(input: GenerationInput, library: GenerationLibrary, profile: GenerationProfile): PreviewRoute {
  if (isCloudProvider(profile.provider) && (input.serverPromptSelection || profile.promptId?.trim())) return 'server-recipe';
  return selectedPipeline(input, library) ? 'pipeline' : 'local';
}

export interface PromptSource {
  systemPrompt: string;
  template: Template;
  /** The text whose placeholders lead to the session documents. */
  sessionDocumentText: string;
}

/** The system prompt and the template of a generation, or the error that stops it. */
export function promptSource(input: GenerationInput, library: GenerationLibrary): PromptSource | { error: string } {
  const systemPrompt = mergeSystemPrompts(library.systemPrompt, library.specialties, input.specialty);
  if (input.promptMode === 'composer') {
    if (input.composerBlocks.length === 0) return { error: NO_BLOCKS };
    return {
      systemPrompt,
      template: composePrompt(input.composerBlocks, library.templates, library.snippets),
      sessionDocumentText: composeSessionDocumentText(input.composerBlocks, library.templates, library.snippets),
    };
  }
  const chosen = library.templates.find((t) => t.id === input.selectedTemplateId) ?? library.templates[0];
  if (!chosen) return { error: NO_TEMPLATE };
  const body = libraryBody(chosen.content ?? '');
  return { systemPrompt, template: { ...chosen, content: body }, sessionDocumentText: body };
}
