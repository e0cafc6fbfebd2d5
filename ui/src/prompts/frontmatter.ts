// The small "---" block a library template may open with: a few "key: value"
// lines, never sent to a model.

export type FrontmatterValue = string | string[];
export type Frontmatter = Record<string, FrontmatterValue>;

const BLOCK = /^---[ \t]*\r?\n([\s\S]*?)\r?\n---[ \t]*(?:\r?\n|$)([\s\S]*)$/;

function unquote(value: string): string {
  if (value.length >= 2) {
    const first = value[0];
    if ((first === '"' || first === "'") && value.endsWith(first)) return value.slice(1, -1);
  }
  return value;
}

function parseValue(raw: string): FrontmatterValue {
  const value = raw.trim();
  if (value.startsWith('[') && value.endsWith(']')) {
    const inner = value.slice(1, -1).trim();
    return inner === '' ? [] : inner.split(',').map((item) => unquote(item.trim()));
  }
  return unquote(value);
}

function splitBlock(text: string): { block: string; body: string } | null {
  if (!text || !text.startsWith('---')) return null;
  const m = BLOCK.exec(text);
  return m ? { block: m[1], body: m[2] } : null;
}

export function parseLibraryFrontmatter(text: string): { frontmatter: Frontmatter | null; body: string } {
  const parts = splitBlock(text ?? '');
  if (!parts) return { frontmatter: null, body: text ?? '' };
  const frontmatter: Frontmatter = {};
  for (const rawLine of parts.block.split(/\r?\n/)) {
    const line = rawLine.trim();
    if (line === '' || line.startsWith('#')) continue;
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const key = line.slice(0, colon).trim();
    if (key === '') continue;
    frontmatter[key] = parseValue(line.slice(colon + 1));
  }
  return { frontmatter, body: parts.body };
}

export function libraryBody(text: string): string {
  return parseLibraryFrontmatter(text).body;
}

export function applyFrontmatterCategories<T extends { content: string; categories?: string[] }>(
  template: T,
): T & { frontmatter: Frontmatter | null } {
  const { frontmatter } = parseLibraryFrontmatter(template.content);
  const listed = frontmatter?.categories;
  return { ...template, categories: Array.isArray(listed) ? listed : template.categories, frontmatter };
}

export function setFrontmatterCategories(text: string, categories: readonly string[]): string {
  const line = `categories: [${categories.join(', ')}]`;
  const parts = splitBlock(text);
  if (!parts) return categories.length === 0 ? text : `---\n${line}\n---\n${text}`;
  const lines = parts.block.split(/\r?\n/);
  const replaced = lines.some((l) => l.trim().startsWith('categories:'));
  const block = replaced ? lines.map((l) => (l.trim().startsWith('categories:') ? line : l)) : [...lines, line];
  return `---\n${block.join('\n')}\n---\n${parts.body}`;
}
