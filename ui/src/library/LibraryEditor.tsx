// The library's Markdown editor: the shared one with placeholder completion,
// both loaded on first use.
import { EditorPlaceholder, MarkdownEditor } from '../shared/MarkdownEditor';
import { loadOnUse } from '../shared/lazyView';
import type { MarkdownEditorProps } from '../shared/MarkdownEditorView';

const View = loadOnUse<MarkdownEditorProps>(
  () =>
    Promise.all([import('../shared/MarkdownEditorView'), import('./completion')]).then(([m, c]) => {
      const extra = [c.placeholderCompletion];
      return (props: MarkdownEditorProps) => <m.MarkdownEditorView {...props} extraExtensions={extra} />;
    }),
  EditorPlaceholder,
);

/** `complete` false: the plain editor (pipeline steps and input templates offer no completion). */
export function LibraryEditor({ complete = true, ...props }: MarkdownEditorProps & { complete?: boolean }) {
  return complete ? <View {...props} /> : <MarkdownEditor {...props} />;
}
