// Session documents: snippets marked as their own report of the episode, written
// after the consultation report from a prompt that embeds it.
import type { FormData } from '../prompts/formData';
import { hydratePrompt, listPlaceholders, placeholderPattern, type Snippet, type Template } from '../prompts/hydrate';
import { libraryBody } from '../prompts/frontmatter';

export const CONSULTATION_MARKER = '[[CONSULTATION]]';
export const CONSULTATION_HEADER = 'CONSULTATION REPORT FROM THIS SESSION (use this as the source of truth):';

// Snippets that reach each other in a loop must not keep the search going.
const MAX_VISITS = 1000;

export interface SessionDocument {
  snippet: Snippet;
  reportType: string;
  label: string;
}

/** The snippet name as a report type: lower case, runs of other characters as "_". */
function snippetSlug(name: string): string {
  return name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
}

export function sessionDocumentOf(snippet: Snippet): SessionDocument {
  return {
    snippet,
    reportType: snippet.sessionDocumentType?.trim() || snippetSlug(snippet.name),
    label: snippet.sessionDocumentLabel?.trim() || snippet.name,
  };
}

/** The session-document snippets the text reaches, directly or through other snippets and templates, in library order. */
export function findSessionDocuments(
  text: string,
  snippets: readonly Snippet[],
  templates: readonly Template[],
): SessionDocument[] {
  const queue = listPlaceholders(text).map((n) => n.toLowerCase());
  const visited = new Set<string>();
  for (let taken = 0; taken < MAX_VISITS && queue.length > 0; taken += 1) {
    const name = queue.shift() as string;
    if (visited.has(name)) continue;
    visited.add(name);
    const snippet = snippets.find((s) => s.name.toLowerCase() === name);
    const body = snippet ? (snippet.content ?? '') : libraryBody(templates.find((t) => t.name.toLowerCase() === name)?.content ?? '');
    for (const next of listPlaceholders(body)) queue.push(next.toLowerCase());
  }
  return snippets.filter((s) => s.sessionDocument && visited.has(s.name.toLowerCase())).map(sessionDocumentOf);
}

/**
 * The document's user prompt: its snippet hydrated, the consultation marker
 * where {{consultation}} stood (or a header and the marker in front), and,
 * once the report is known, the report in its place (the privacy guard codes
 * its names when the prompt leaves).
 */
export function sessionDocumentPrompt(
  doc: SessionDocument,
  data: FormData,
  snippets: readonly Snippet[],
  templates: readonly Template[],
  report?: string,
): string {
  const hydrated = hydratePrompt(doc.snippet.content ?? '', snippets, data, templates);
  const withMarker = hydrated.replace(placeholderPattern('consultation'), () => CONSULTATION_MARKER);
  const marked =
    withMarker !== hydrated ? withMarker : `${CONSULTATION_HEADER}\n\n${CONSULTATION_MARKER}\n\n---\n\n${hydrated}`;
  if (report === undefined) return marked;
  return marked.split(CONSULTATION_MARKER).join(report);
}
