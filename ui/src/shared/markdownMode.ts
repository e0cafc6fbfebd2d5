// The editor's Markdown mode, built from the Markdown language alone: the
// package's all-in-one helper also brings the HTML, CSS and JavaScript
// parsers for inline HTML, which the reports do not need and which would
// triple the bundle.
import { markdownKeymap, markdownLanguage, pasteURLAsLink } from '@codemirror/lang-markdown';
import { foldService, LanguageSupport, syntaxTree } from '@codemirror/language';
import { Prec, type Extension } from '@codemirror/state';
import { keymap } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';

function headingRank(node: SyntaxNode): number | null {
  const m = /^(?:ATX|Setext)Heading(\d)$/.exec(node.name);
  return m ? Number(m[1]) : null;
}

/** A heading folds its section: up to the next heading of the same or a higher rank. */
const sectionFolding = foldService.of((state, lineStart, lineEnd) => {
  for (let node: SyntaxNode | null = syntaxTree(state).resolveInner(lineEnd, -1); node; node = node.parent) {
    if (node.from < lineStart) break;
    const rank = headingRank(node);
    if (rank === null) continue;
    let last = node;
    for (let next = last.nextSibling; next; next = next.nextSibling) {
      const r = headingRank(next);
      if (r !== null && r <= rank) break;
      last = next;
    }
    return last.to > lineEnd ? { from: lineEnd, to: last.to } : null;
  }
  return null;
});

export function markdownMode(): Extension {
  return [new LanguageSupport(markdownLanguage, [sectionFolding]), Prec.high(keymap.of(markdownKeymap)), pasteURLAsLink];
}
