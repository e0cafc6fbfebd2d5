// The library's values: what a start reads from web storage and the vault,
// what a save writes, and the library document of the vault and of export files.
import { defaultLibrary, genericDefaults, type InputTemplate } from './defaultLibrary';
import type { Pipeline } from '../pipelines/steps';
import { applyFrontmatterCategories } from '../prompts/frontmatter';
import type { Snippet, Template } from '../prompts/hydrate';
import { logger } from '../shared/logger';
import { Keys, nowStamp, readJson, readText, writeJson, writeText, type KeyStore } from '../settings/storage';
import { normalizeForSave, normalizeLoaded, type SpecialtyDefinition } from '../specialties/specialtyList';

export interface LibraryValues {
  snippets: Snippet[];
  templates: Template[];
  categories: string[];
  categoryDescriptions: Record<string, string>;
  professionTypes: string[];
  specialties: SpecialtyDefinition[];
  inputTemplates: InputTemplate[];
  pipelines: Pipeline[];
  selectedTemplateId: string;
  systemPrompt: string;
  dossierQaPrompt: string;
  summarySystemPrompt: string;
  summaryUserPrompt: string;
}

export type PromptKey = 'systemPrompt' | 'dossierQaPrompt' | 'summarySystemPrompt' | 'summaryUserPrompt';
export const PROMPT_KEYS: readonly PromptKey[] = ['systemPrompt', 'dossierQaPrompt', 'summarySystemPrompt', 'summaryUserPrompt'];

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const textOf = (v: unknown) => (typeof v === 'string' ? v : '');
const isDomain = (v: unknown): v is SpecialtyDefinition => isRecord(v) && typeof v.name === 'string';
const orDefault = <T>(stored: T[], builtIn: T[]): T[] => (stored.length > 0 ? stored : builtIn);

export const withCategories = <T extends { categories?: string[] }>(item: T): T & { categories: string[] } => ({
  ...item,
  categories: Array.isArray(item.categories) ? item.categories : [],
});
export const prepareTemplate = (t: Template): Template => applyFrontmatterCategories(withCategories(t));

/** The list followed by the entries of the other list it lacks. */
export const followedBy = (first: readonly string[], rest: readonly string[]): string[] => [
  ...first,
  ...rest.filter((r) => !first.includes(r)),
];

const pipelinesWithBuiltIns = (stored: readonly Pipeline[], builtIn: readonly Pipeline[]) => [
  ...stored,
  ...builtIn.filter((b) => !stored.some((p) => p.id === b.id)),
];

export function initialLibrary(store: KeyStore | null): LibraryValues {
  const d = defaultLibrary();
  const storedSnippets = list<Snippet>(readJson(store, Keys.SNIPPETS, [])).map(withCategories);
  const snippets = [
    ...storedSnippets,
    ...d.snippets.filter((b) => !storedSnippets.some((s) => (b.id !== undefined && s.id === b.id) || s.name === b.name)),
  ];
  const storedTemplates = list<Template>(readJson(store, Keys.TEMPLATES, []));
  const storedPipelines = list<Pipeline>(readJson(store, Keys.PIPELINES, []));
  const inputTemplates = list<InputTemplate>(readJson(store, Keys.INPUT_TEMPLATES, []));
  const descriptions = readJson<unknown>(store, Keys.CATEGORY_DESCRIPTIONS, null);
  const prompt = (key: string, builtIn: string) => readText(store, key) || builtIn;
  return {
    snippets,
    templates: (storedTemplates.length > 0 ? storedTemplates : d.templates).map(prepareTemplate),
    categories: followedBy(list<string>(readJson(store, Keys.CATEGORIES, d.categories)), d.categories),
    professionTypes: followedBy(list<string>(readJson(store, Keys.PROFESSION_TYPES, d.professionTypes)), d.professionTypes),
    categoryDescriptions: isRecord(descriptions) ? (descriptions as Record<string, string>) : {},
    // The vault needs a domain: a copy with none the library can use starts from the built-in list.
    specialties: normalizeLoaded(orDefault(list<SpecialtyDefinition>(readJson(store, Keys.SPECIALTIES, null)).filter(isDomain), d.specialties)),
    inputTemplates: inputTemplates.length > 0 ? inputTemplates : d.inputTemplates,
    pipelines: storedPipelines.length > 0 ? pipelinesWithBuiltIns(storedPipelines, d.pipelines) : d.pipelines,
    selectedTemplateId: readText(store, Keys.SELECTED_TEMPLATE) || d.templates[0]?.id || 'default',
    systemPrompt: prompt(Keys.SYSTEM_PROMPT, d.systemPrompt),
    dossierQaPrompt: prompt(Keys.DOSSIER_QA_PROMPT, d.dossierQaPrompt),
    summarySystemPrompt: prompt(Keys.SUMMARY_SYSTEM_PROMPT, d.summarySystemPrompt),
    summaryUserPrompt: prompt(Keys.SUMMARY_USER_PROMPT, d.summaryUserPrompt),
  };
}

/** A vault's library document applied over the saved values; null when it does not parse. */
export function applyVaultLibrary(text: string, saved: LibraryValues, selectionStored: boolean): LibraryValues | null {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch (e) {
    logger.error('[Library] Failed to parse vault library file:', e);
    return null;
  }
  if (!isRecord(doc)) return saved;
  const d = defaultLibrary();
  const next = { ...saved };
  if ('snippets' in doc) next.snippets = list<Snippet>(doc.snippets).map(withCategories);
  if (Array.isArray(doc.templates) && doc.templates.length > 0) next.templates = list<Template>(doc.templates).map(prepareTemplate);
  if (Array.isArray(doc.categories)) next.categories = followedBy(doc.categories as string[], d.categories);
  if (Array.isArray(doc.professionTypes)) next.professionTypes = followedBy(doc.professionTypes as string[], d.professionTypes);
  if (isRecord(doc.categoryDescriptions)) next.categoryDescriptions = doc.categoryDescriptions as Record<string, string>;
  if (Array.isArray(doc.specialties)) next.specialties = normalizeLoaded(doc.specialties as SpecialtyDefinition[]);
  if (Array.isArray(doc.inputTemplates) && doc.inputTemplates.length > 0) next.inputTemplates = doc.inputTemplates as InputTemplate[];
  if (Array.isArray(doc.pipelines)) next.pipelines = pipelinesWithBuiltIns(doc.pipelines as Pipeline[], d.pipelines);
  if (typeof doc.selectedTemplateId === 'string' && doc.selectedTemplateId && !selectionStored) next.selectedTemplateId = doc.selectedTemplateId;
  for (const k of PROMPT_KEYS) if (textOf(doc[k])) next[k] = textOf(doc[k]);
  logger.info('[Library] Loaded from vault file (_meta/library.json)');
  return next;
}

/** The library document, keys in the order of the vault's and the export file's. */
export function libraryDocument(v: LibraryValues) {
  return {
    version: '3.0',
    exportDate: nowStamp(),
    snippets: v.snippets,
    templates: v.templates,
    categories: v.categories,
    categoryDescriptions: v.categoryDescriptions,
    professionTypes: v.professionTypes,
    specialties: v.specialties,
    inputTemplates: v.inputTemplates,
    pipelines: v.pipelines,
    systemPrompt: v.systemPrompt,
    selectedTemplateId: v.selectedTemplateId,
    dossierQaPrompt: v.dossierQaPrompt,
    summarySystemPrompt: v.summarySystemPrompt,
    summaryUserPrompt: v.summaryUserPrompt,
  };
}

/** The working copy as a save stores it: template categories from their front matter, one primary domain. */
export function processedForSave(v: LibraryValues): LibraryValues {
  return { ...v, templates: v.templates.map((t) => applyFrontmatterCategories(t)), specialties: normalizeForSave(v.specialties) };
}

export function storeLibrary(store: KeyStore | null, v: LibraryValues): void {
  writeJson(store, Keys.SNIPPETS, v.snippets);
  writeJson(store, Keys.TEMPLATES, v.templates);
  writeJson(store, Keys.CATEGORIES, v.categories);
  writeJson(store, Keys.CATEGORY_DESCRIPTIONS, v.categoryDescriptions);
  writeJson(store, Keys.PROFESSION_TYPES, v.professionTypes);
  writeJson(store, Keys.SPECIALTIES, v.specialties);
  writeJson(store, Keys.INPUT_TEMPLATES, v.inputTemplates);
  writeJson(store, Keys.PIPELINES, v.pipelines);
  writeText(store, Keys.SELECTED_TEMPLATE, v.selectedTemplateId);
  writeText(store, Keys.SYSTEM_PROMPT, v.systemPrompt);
  writeText(store, Keys.DOSSIER_QA_PROMPT, v.dossierQaPrompt);
  writeText(store, Keys.SUMMARY_SYSTEM_PROMPT, v.summarySystemPrompt);
  writeText(store, Keys.SUMMARY_USER_PROMPT, v.summaryUserPrompt);
}

/** The generic default text of a prompt, which "Reset to Default" restores. */
export const genericPrompt = (key: PromptKey): string => genericDefaults()[key];

/** The template the workspace starts from: the selected one, else the first. */
export const selectedTemplate = (v: LibraryValues): Template | undefined =>
  v.templates.find((t) => t.id === v.selectedTemplateId) ?? v.templates[0];
