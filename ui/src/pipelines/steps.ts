// What a pipeline step sees of the steps before it, and the Markdown sections
// a step may read or replace.
import { placeholderPattern } from '../prompts/hydrate';

export interface PipelineStep {
  id: string;
  name: string;
  type: 'llm';
  systemPrompt: string;
  userPromptTemplate: string;
  extractSection?: string;
  stopIf?: string;
  modelProfileId?: string;
}

export interface Pipeline {
  id: string;
  name: string;
  description: string;
  categories: string[];
  starred?: boolean;
  steps: PipelineStep[];
}

export interface StepContext {
  input: string;
  original: string;
  systemPrompt: string;
  userPrompt: string;
}

const HEADING = /^(#{1,6})\s+(.*)$/;

function sectionBounds(lines: readonly string[], heading: string): { start: number; end: number } | null {
  const wanted = heading.trim().toLowerCase();
  const at = lines.findIndex((l) => {
    const m = HEADING.exec(l);
    return m !== null && m[2].trim().toLowerCase() === wanted;
  });
  if (at < 0) return null;
  const level = HEADING.exec(lines[at])![1].length;
  let end = at + 1;
  while (end < lines.length) {
    const m = HEADING.exec(lines[end]);
    if (m && m[1].length <= level) break;
    end += 1;
  }
  return { start: at, end };
}

export function extractMarkdownSection(text: string, heading: string): string | null {
  const lines = text.split('\n');
  const b = sectionBounds(lines, heading);
  return b ? lines.slice(b.start + 1, b.end).join('\n').trim() : null;
}

export function replaceMarkdownSection(text: string, heading: string, body: string): string {
  const lines = text.split('\n');
  const b = sectionBounds(lines, heading);
  if (!b) return text;
  return [...lines.slice(0, b.start + 1), body, ...lines.slice(b.end)].join('\n');
}

export function fillStepPlaceholders(text: string, ctx: StepContext): string {
  let out = text.replace(/\{\{\s*section\s*:([^}]*)\}\}/giu, (_m, heading: string) => {
    const name = heading.trim();
    return extractMarkdownSection(ctx.input, name) ?? `[Section "${name}" not found]`;
  });
  for (const [name, value] of [
    ['input', ctx.input],
    ['original', ctx.original],
    ['systemPrompt', ctx.systemPrompt],
    ['userPrompt', ctx.userPrompt],
  ] as const) {
    out = out.replace(placeholderPattern(name), () => value);
  }
  return out;
}
