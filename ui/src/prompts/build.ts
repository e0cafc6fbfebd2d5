// The two texts one generation sends: the system prompt (background notes in
// front) and the user prompt from the template.
import { valueText, type FormData } from './formData';
import { libraryBody } from './frontmatter';
import { hydratePrompt, type Snippet, type Template } from './hydrate';

export function buildPrompts(
  systemPrompt: string,
  template: Pick<Template, 'name' | 'content'>,
  snippets: readonly Snippet[],
  data: FormData,
  templates: readonly Template[] = [],
): { systemPrompt: string; userPrompt: string } {
  const userPrompt = hydratePrompt(template.content, snippets, data, templates, template.name);
  const hydrated = hydratePrompt(systemPrompt, snippets, data, templates);
  const notes = buildBackgroundNotes(data);
  return { systemPrompt: notes === '' ? hydrated : `${notes}\n\n${hydrated}`, userPrompt };
}

const SUPERVISOR_INSTRUCTION = [
  'De supervisor heeft hieronder aandachtspunten meegegeven. Schrijf het verslag eerst zoals normaal, en voeg daarna aan het EINDE van het verslag een aparte sectie toe met de exacte kop:',
  '',
  '### Wat de supervisor waarschijnlijk wil zien',
  '',
  'Adresseer in die sectie elk punt uit deze supervisor-notes, gericht op het huidige consult. Houd het bondig en concreet. Verwijs niet naar deze instructie zelf.',
  '',
].join('\n');

export function buildBackgroundNotes(data: FormData): string {
  const text = (key: string) => valueText(data[key]);
  const company = text('company_name');
  const parts: [string, string][] = [
    ['patient_memory', '## Patient memory (AI-maintained case summary)'],
    ['company_notes', `## Company notes${company !== '' ? ` (${company})` : ''}`],
    ['person_notes', '## Person notes'],
    ['arbodienst_notes', '## Arbodienst notes'],
    ['doctor_notes', '## Doctor notes'],
    ['supervisor_notes', `## Supervisor notes — INSTRUCTIE\n${SUPERVISOR_INSTRUCTION}\nSupervisor-notes:`],
  ];
  const sections = parts.filter(([key]) => text(key) !== '').map(([key, heading]) => `${heading}\n${text(key)}`);
  if (sections.length === 0) return '';
  return `=== BACKGROUND NOTES ===\n${sections.join('\n\n')}\n=== END OF BACKGROUND NOTES ===`;
}

export function mergeSystemPrompts(
  master: string | null | undefined,
  domains: readonly { name: string; systemPrompt?: string | null }[],
  domainName: string | null | undefined,
): string {
  const base = (master ?? '').trim();
  const own = (domains.find((d) => d.name === domainName)?.systemPrompt ?? '').trim();
  if (base !== '' && own !== '') return `${base}\n\n${own}`;
  return base || own;
}

export interface ComposerBlock {
  id?: string;
  sourceType: 'template' | 'snippet';
  sourceId: string;
}

function composed(
  blocks: readonly ComposerBlock[],
  templates: readonly Template[],
  snippets: readonly Snippet[],
  snippetText: (s: Snippet) => string,
): string {
  const texts: string[] = [];
  for (const block of blocks) {
    let text: string | undefined;
    if (block.sourceType === 'template') {
      const t = templates.find((x) => x.id === block.sourceId);
      text = t && libraryBody(t.content ?? '');
    } else {
      const s = snippets.find((x) => x.id === block.sourceId);
      text = s && snippetText(s);
    }
    if (text) texts.push(text);
  }
  return texts.join('\n\n');
}

export function composePrompt(
  blocks: readonly ComposerBlock[],
  templates: readonly Template[],
  snippets: readonly Snippet[],
): Template {
  return { id: 'composed', name: 'Composed prompt', categories: [], content: composed(blocks, templates, snippets, (s) => s.content ?? '') };
}

/** The composer's text for finding session documents: snippet blocks stand as their placeholders. */
export function composeSessionDocumentText(
  blocks: readonly ComposerBlock[],
  templates: readonly Template[],
  snippets: readonly Snippet[],
): string {
  return composed(blocks, templates, snippets, (s) => `{{${s.name}}}`);
}
