// The header editor's completion (keys at a line's start, a kind's values after
// the colon, client organisations for `company`) and its apply-on-blur; loaded
// with the editor.
import { autocompletion, type Completion, type CompletionContext, type CompletionResult } from '@codemirror/autocomplete';
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { KIND_CHOICES, type HeaderSchema } from './sessionHeader';

export interface HeaderEditorContext {
  schema: () => HeaderSchema;
  companyNames: () => readonly string[];
  onBlur: () => void;
}

/** Whether line `n` (1-based) lies inside the fenced block. */
function inBlock(ctx: CompletionContext, n: number): boolean {
  const doc = ctx.state.doc;
  let open = 0;
  for (let i = 1; i <= doc.lines; i++) {
    const t = doc.line(i).text;
    if (open === 0) {
      if (t.trim() === '') continue;
      if (t.trimEnd() !== '---') return false;
      open = i;
      if (n <= i) return false;
    } else if (t.trimEnd() === '---') return n < i;
  }
  return open > 0 && n > open;
}

function source(h: HeaderEditorContext) {
  return (ctx: CompletionContext): CompletionResult | null => {
    const line = ctx.state.doc.lineAt(ctx.pos);
    if (!inBlock(ctx, line.number)) return null;
    const before = line.text.slice(0, ctx.pos - line.from);
    const schema = h.schema();
    const keyTyped = /^[A-Za-z_]*$/.exec(before);
    if (keyTyped) {
      if (before === '' && !ctx.explicit) return null;
      const options: Completion[] = schema.map((f) => ({ label: f.key, apply: `${f.key}: `, type: 'property' }));
      return { from: line.from, options, validFor: /^[A-Za-z_]*$/ };
    }
    const value = /^([A-Za-z_][A-Za-z0-9_]*):\s?(.*)$/.exec(before);
    if (!value) return null;
    const field = schema.find((f) => f.key === value[1]);
    if (!field) return null;
    const choices = field.key === 'company' ? h.companyNames() : KIND_CHOICES[field.kind] ?? [];
    if (choices.length === 0) return null;
    return { from: ctx.pos - value[2].length, options: choices.map((c) => ({ label: c, type: 'constant' })) };
  };
}

export function headerEditorExtensions(h: HeaderEditorContext): Extension[] {
  return [autocompletion({ override: [source(h)], activateOnTyping: true }), EditorView.domEventHandlers({ blur: () => h.onBlur() })];
}
