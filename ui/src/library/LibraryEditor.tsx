// The library's Markdown editor: the shared one with placeholder completion,
// both loaded on first use.
import { lazy, Suspense } from 'react';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import type { MarkdownEditorProps } from '../shared/MarkdownEditorView';

const View = lazy(() =>
  Promise.all([import('../shared/MarkdownEditorView'), import('./completion')]).then(([m, c]) => {
    const extra = [c.placeholderCompletion];
    return { default: (props: MarkdownEditorProps) => <m.MarkdownEditorView {...props} extraExtensions={extra} /> };
  }),
);

/** `complete` false: the plain editor (pipeline steps and input templates offer no completion). */
export function LibraryEditor({ complete = true, ...props }: MarkdownEditorProps & { complete?: boolean }) {
  if (!complete) return <MarkdownEditor {...props} />;
  const frame = { height: props.height ?? '150px', minHeight: props.minHeight, maxHeight: props.maxHeight };
  return (
    <Suspense fallback={<div className="md-editor-loading" style={frame} aria-busy="true" />}>
      <View {...props} />
    </Suspense>
  );
}
