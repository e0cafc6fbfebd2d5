// Operations on the library dialog's working copy. Each gives a new copy and
// leaves the one it was given alone; new items get version-4 UUIDs.
import type { InputTemplate } from './defaultLibrary';
import type { Pipeline, PipelineStep } from '../pipelines/steps';
import { setFrontmatterCategories } from '../prompts/frontmatter';
import { KNOWN_PLACEHOLDERS, type Snippet, type Template } from '../prompts/hydrate';
import { newId } from '../shared/ids';
import { logger } from '../shared/logger';
import { domainNameError } from '../specialties/domainName';
import { defaultSpecialties } from '../specialties/librarySpecialties';
import * as domains from '../specialties/specialtyList';
import { followedBy, genericPrompt, prepareTemplate, withCategories, type LibraryValues, type PromptKey } from './libraryState';

export interface Working extends LibraryValues {
  editingSnippetId: string | null;
  editingTemplateId: string | null;
  editingPipelineId: string | null;
}

const isReserved = (name: unknown) => typeof name === 'string' && (KNOWN_PLACEHOLDERS as readonly string[]).includes(name);
const toggled = (list: readonly string[], item: string) => (list.includes(item) ? list.filter((c) => c !== item) : [...list, item]);
const lowerIn = (list: readonly string[], name: string) => list.some((x) => x.toLowerCase() === name.toLowerCase());

// Snippets

export function addSnippet(w: Working): Working {
  const s: Snippet = { id: newId(), name: 'new-snippet', content: '', categories: [] };
  return { ...w, snippets: [...w.snippets, s], editingSnippetId: s.id };
}
export function deleteSnippet(w: Working, id: string): Working {
  return { ...w, snippets: w.snippets.filter((s) => s.id !== id), editingSnippetId: w.editingSnippetId === id ? null : w.editingSnippetId };
}
export function updateSnippet(w: Working, id: string, changes: Partial<Snippet>): Working {
  if (isReserved(changes.name)) {
    logger.warn(`[Library] Snippet name "${changes.name}" is a reserved placeholder — update rejected.`);
    return w;
  }
  return { ...w, snippets: w.snippets.map((s) => (s.id === id ? { ...s, ...changes } : s)) };
}
export function copySnippet(w: Working, id: string): Working {
  const src = w.snippets.find((s) => s.id === id);
  if (!src) return w;
  const s: Snippet = { id: newId(), name: `${src.name}-copy`, content: src.content ?? '', categories: [...(src.categories ?? [])] };
  return { ...w, snippets: [...w.snippets, s], editingSnippetId: s.id };
}
export function toggleSnippetCategory(w: Working, id: string, category: string): Working {
  return { ...w, snippets: w.snippets.map((s) => (s.id === id ? { ...s, categories: toggled(s.categories ?? [], category) } : s)) };
}

// Templates

export function addTemplate(w: Working): Working {
  const t: Template = { id: newId(), name: 'New Template', content: '', categories: [] };
  return { ...w, templates: [...w.templates, t], editingTemplateId: t.id };
}
export function deleteTemplate(w: Working, id: string): Working {
  if (w.templates.length <= 1) {
    logger.warn('[Library] Cannot delete the last template.');
    return w;
  }
  return { ...w, templates: w.templates.filter((t) => t.id !== id), editingTemplateId: w.editingTemplateId === id ? null : w.editingTemplateId };
}
export function updateTemplate(w: Working, id: string, changes: Partial<Template>): Working {
  if (isReserved(changes.name)) {
    logger.warn(`[Library] Template name "${changes.name}" is a reserved placeholder — update rejected.`);
    return w;
  }
  return { ...w, templates: w.templates.map((t) => (t.id === id ? { ...t, ...changes } : t)) };
}
export function copyTemplate(w: Working, id: string): Working {
  const src = w.templates.find((t) => t.id === id);
  if (!src) return w;
  const t: Template = { id: newId(), name: `${src.name} (Copy)`, content: src.content, categories: [...(src.categories ?? [])] };
  return { ...w, templates: [...w.templates, t], editingTemplateId: t.id };
}
const withTemplateCategories = (t: Template, categories: string[]): Template => ({
  ...t,
  categories,
  content: setFrontmatterCategories(t.content, categories),
});
export function toggleTemplateCategory(w: Working, id: string, category: string): Working {
  return {
    ...w,
    templates: w.templates.map((t) => (t.id === id ? withTemplateCategories(t, toggled(t.categories ?? [], category)) : t)),
  };
}

// Categories

export function addCategory(w: Working, name: string): Working {
  const c = name.trim().toLowerCase();
  if (!c || lowerIn(w.categories, c)) return w;
  return { ...w, categories: [...w.categories, c] };
}
function mapCategory(w: Working, from: string, to: string | null): Working {
  const swap = (cats: readonly string[]) =>
    cats.includes(from) ? (to === null ? cats.filter((c) => c !== from) : cats.map((c) => (c === from ? to : c))) : [...cats];
  const descriptions = { ...w.categoryDescriptions };
  const description = descriptions[from];
  delete descriptions[from];
  if (to !== null && description !== undefined) descriptions[to] = description;
  return {
    ...w,
    categories: to === null ? w.categories.filter((c) => c !== from) : w.categories.map((c) => (c === from ? to : c)),
    categoryDescriptions: descriptions,
    templates: w.templates.map((t) => ((t.categories ?? []).includes(from) ? withTemplateCategories(t, swap(t.categories ?? [])) : t)),
    snippets: w.snippets.map((s) => ((s.categories ?? []).includes(from) ? { ...s, categories: swap(s.categories ?? []) } : s)),
  };
}
export function renameCategory(w: Working, from: string, to: string): Working {
  const c = to.trim().toLowerCase();
  if (!c || c === from) return w;
  return mapCategory(w, from, c);
}
export const deleteCategory = (w: Working, name: string): Working => mapCategory(w, name, null);
export function updateCategoryDescription(w: Working, name: string, text: string): Working {
  const descriptions = { ...w.categoryDescriptions };
  const t = text.trim();
  if (t) descriptions[name] = t;
  else delete descriptions[name];
  return { ...w, categoryDescriptions: descriptions };
}

// Profession types

export function addProfessionType(w: Working, name: string): Working {
  const t = name.trim();
  if (!t || lowerIn(w.professionTypes, t)) return w;
  return { ...w, professionTypes: [...w.professionTypes, t] };
}
export function renameProfessionType(w: Working, from: string, to: string): Working {
  const t = to.trim();
  if (!t || t === from) return w;
  return { ...w, professionTypes: w.professionTypes.map((p) => (p === from ? t : p)) };
}
export const deleteProfessionType = (w: Working, name: string): Working => ({
  ...w,
  professionTypes: w.professionTypes.filter((p) => p !== name),
});

// Input templates

const INPUT_KINDS = {
  patient_details: { kind: 'Details', content: '## Demographics\n\n## Work\n\n## Medical History\n' },
  doctor_input: { kind: 'Doctor Input', content: "## General Observations\n\n## Doctor's Opinion\n" },
} as const;
export const inputKind = (field: InputTemplate['field']) => INPUT_KINDS[field].kind;

export function addInputTemplate(w: Working, field: InputTemplate['field']): Working {
  const t: InputTemplate = { id: newId(), name: `New ${INPUT_KINDS[field].kind} Template`, content: INPUT_KINDS[field].content, field, isDefault: false };
  return { ...w, inputTemplates: [...w.inputTemplates, t] };
}
export function deleteInputTemplate(w: Working, id: string): Working {
  const gone = w.inputTemplates.find((t) => t.id === id);
  if (!gone) return w;
  if (w.inputTemplates.filter((t) => t.field === gone.field).length <= 1) {
    logger.warn('[Library] Cannot delete the last template for field type:', gone.field);
    return w;
  }
  let rest = w.inputTemplates.filter((t) => t.id !== id);
  if (gone.isDefault) {
    const heir = rest.find((t) => t.field === gone.field)!;
    rest = rest.map((t) => (t === heir ? { ...t, isDefault: true } : t));
  }
  return { ...w, inputTemplates: rest };
}
export const updateInputTemplate = (w: Working, id: string, changes: Partial<InputTemplate>): Working => ({
  ...w,
  inputTemplates: w.inputTemplates.map((t) => (t.id === id ? { ...t, ...changes } : t)),
});
export function setDefaultInputTemplate(w: Working, id: string): Working {
  const chosen = w.inputTemplates.find((t) => t.id === id);
  if (!chosen) return w;
  return {
    ...w,
    inputTemplates: w.inputTemplates.map((t) => (t.field === chosen.field ? { ...t, isDefault: t.id === id } : t)),
  };
}

// Pipelines

const mapPipeline = (w: Working, id: string, f: (p: Pipeline) => Pipeline): Working => ({
  ...w,
  pipelines: w.pipelines.map((p) => (p.id === id ? f(p) : p)),
});

export function addPipeline(w: Working): Working {
  const p: Pipeline = {
    id: newId(),
    name: 'New Pipeline',
    description: '',
    categories: [],
    steps: [{ id: newId(), name: 'Generate Report', type: 'llm', systemPrompt: '{{systemPrompt}}', userPromptTemplate: '{{userPrompt}}' }],
  };
  return { ...w, pipelines: [...w.pipelines, p], editingPipelineId: p.id };
}
export function deletePipeline(w: Working, id: string): Working {
  return { ...w, pipelines: w.pipelines.filter((p) => p.id !== id), editingPipelineId: w.editingPipelineId === id ? null : w.editingPipelineId };
}
export const updatePipeline = (w: Working, id: string, changes: Partial<Pipeline>): Working => mapPipeline(w, id, (p) => ({ ...p, ...changes }));
export function copyPipeline(w: Working, id: string): Working {
  const src = w.pipelines.find((p) => p.id === id);
  if (!src) return w;
  const copy = structuredClone(src);
  const p: Pipeline = { ...copy, id: newId(), name: `${src.name} (Copy)`, steps: copy.steps.map((s) => ({ ...s, id: newId() })) };
  return { ...w, pipelines: [...w.pipelines, p], editingPipelineId: p.id };
}
export const addPipelineStep = (w: Working, id: string): Working =>
  mapPipeline(w, id, (p) => ({
    ...p,
    steps: [...p.steps, { id: newId(), name: 'New Step', type: 'llm', systemPrompt: '', userPromptTemplate: '{{input}}' }],
  }));
export const deletePipelineStep = (w: Working, id: string, stepId: string): Working =>
  mapPipeline(w, id, (p) => (p.steps.length <= 1 ? p : { ...p, steps: p.steps.filter((s) => s.id !== stepId) }));
export const updatePipelineStep = (w: Working, id: string, stepId: string, changes: Partial<PipelineStep>): Working =>
  mapPipeline(w, id, (p) => ({ ...p, steps: p.steps.map((s) => (s.id === stepId ? dropEmptyOptional({ ...s, ...changes }) : s)) }));
function dropEmptyOptional(s: PipelineStep): PipelineStep {
  const out = { ...s };
  for (const k of ['extractSection', 'stopIf', 'modelProfileId'] as const) if (out[k] === '' || out[k] === undefined) delete out[k];
  return out;
}
export const movePipelineStep = (w: Working, id: string, stepId: string, dir: 'up' | 'down'): Working =>
  mapPipeline(w, id, (p) => {
    const i = p.steps.findIndex((s) => s.id === stepId);
    const j = dir === 'up' ? i - 1 : i + 1;
    if (i < 0 || j < 0 || j >= p.steps.length) return p;
    const steps = [...p.steps];
    [steps[i], steps[j]] = [steps[j], steps[i]];
    return { ...p, steps };
  });
export const togglePipelineCategory = (w: Working, id: string, category: string): Working =>
  mapPipeline(w, id, (p) => ({ ...p, categories: toggled(p.categories ?? [], category) }));

// Domains

export function addSpecialty(w: Working, name: string, icon?: string): Working {
  const n = name.trim();
  if (!n || domainNameError(n)) return w;
  const lower = n.toLowerCase();
  const specialties = lowerIn(w.specialties.map((d) => d.name), n)
    ? w.specialties
    : [...w.specialties, { name: n, icon: icon || domains.DEFAULT_ICON, hasEpisodes: true, alwaysCreate: false }];
  const categories = lowerIn(w.categories, lower) ? w.categories : [...w.categories, lower];
  const key = categories.find((c) => c.toLowerCase() === lower)!;
  return { ...w, specialties, categories, categoryDescriptions: { ...w.categoryDescriptions, [key]: `Templates and snippets for ${n}` } };
}
export const updateSpecialty = (w: Working, index: number, changes: Partial<domains.SpecialtyDefinition>): Working => ({
  ...w,
  specialties: domains.updateSpecialty(w.specialties, index, changes),
});
export const toggleSpecialtyStar = (w: Working, index: number): Working => ({ ...w, specialties: domains.toggleSpecialtyStar(w.specialties, index) });
export const setPrimarySpecialty = (w: Working, index: number): Working => ({ ...w, specialties: domains.setPrimarySpecialty(w.specialties, index) });
export const deleteSpecialty = (w: Working, index: number): Working => ({ ...w, specialties: domains.deleteSpecialty(w.specialties, index) });
// The list a new vault starts with: a reset that dropped the built-in domains
// would take them out of every domain choice at the next Save.
export const resetSpecialties = (w: Working): Working => ({ ...w, specialties: defaultSpecialties() });

// Prompts

export const updatePrompt = (w: Working, key: PromptKey, text: string): Working => ({ ...w, [key]: text });
export const resetPrompt = (w: Working, key: PromptKey): Working => ({ ...w, [key]: genericPrompt(key) });

// Library import

const present = (v: unknown) => v !== undefined && v !== null && v !== false && v !== 0 && v !== '';

/** Why a file is not a library, or null when it is one. */
export function libraryImportProblem(doc: unknown): string | null {
  if (typeof doc !== 'object' || doc === null || Array.isArray(doc)) return 'Invalid file: expected a JSON object';
  const d = doc as Record<string, unknown>;
  if (!['templates', 'snippets', 'systemPrompt', 'pipelines'].some((k) => present(d[k])))
    return 'Invalid library file: missing expected fields (templates, snippets, systemPrompt, or pipelines)';
  if (!present(d.templates) || !present(d.snippets)) return 'Invalid library file. Must contain templates and snippets.';
  // The items must be lists of records, or the dialog would be handed what it cannot draw.
  if (!itemList(d.templates) || !itemList(d.snippets)) return 'Invalid library file. Must contain templates and snippets.';
  return null;
}
const itemList = (v: unknown) =>
  Array.isArray(v) && v.every((i) => typeof i === 'object' && i !== null && typeof (i as { id?: unknown }).id === 'string');

export function applyLibraryImport(w: Working, doc: Record<string, unknown>): Working {
  const next: Working = { ...w };
  next.snippets = (doc.snippets as Snippet[]).map(withCategories);
  next.templates = (doc.templates as Template[]).map(prepareTemplate);
  if (Array.isArray(doc.categories)) next.categories = followedBy(w.categories, doc.categories as string[]);
  if (Array.isArray(doc.professionTypes)) next.professionTypes = followedBy(w.professionTypes, doc.professionTypes as string[]);
  if (typeof doc.categoryDescriptions === 'object' && doc.categoryDescriptions !== null && !Array.isArray(doc.categoryDescriptions))
    next.categoryDescriptions = { ...w.categoryDescriptions, ...(doc.categoryDescriptions as Record<string, string>) };
  for (const k of ['systemPrompt', 'dossierQaPrompt', 'summarySystemPrompt', 'summaryUserPrompt'] as const)
    if (typeof doc[k] === 'string' && doc[k]) next[k] = doc[k] as string;
  if (Array.isArray(doc.inputTemplates) && doc.inputTemplates.length > 0) next.inputTemplates = doc.inputTemplates as InputTemplate[];
  if (Array.isArray(doc.pipelines)) next.pipelines = doc.pipelines as Pipeline[];
  if (Array.isArray(doc.specialties)) next.specialties = domains.normalizeLoaded(doc.specialties as domains.SpecialtyDefinition[]);
  const sel = doc.selectedTemplateId;
  if (typeof sel === 'string' && next.templates.some((t) => t.id === sel)) next.selectedTemplateId = sel;
  return next;
}

