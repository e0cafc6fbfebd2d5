// Placeholder completion for the library's editors: after "{{" it offers the
// person data fields, then every snippet and template by name.
import { autocompletion, type CompletionContext } from '@codemirror/autocomplete';
import type { Extension } from '@codemirror/state';
import { placeholderOptions } from './placeholderNames';

export { PERSON_FIELDS, placeholderOptions, setCompletionNames } from './placeholderNames';

function source(ctx: CompletionContext) {
  const typed = ctx.matchBefore(/\{\{[\w\- ]*/);
  if (!typed) return null;
  const after = ctx.state.sliceDoc(ctx.pos, ctx.pos + 2);
  return {
    from: typed.from,
    to: after === '}}' ? ctx.pos + 2 : ctx.pos,
    options: placeholderOptions(),
    validFor: /^\{\{[\w\- ]*$/,
  };
}

export const placeholderCompletion: Extension = autocompletion({ override: [source] });
