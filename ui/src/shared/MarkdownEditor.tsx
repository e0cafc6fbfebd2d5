import { lazy, Suspense } from 'react';
import type { MarkdownEditorProps } from './MarkdownEditorView';

export type { MarkdownEditorProps } from './MarkdownEditorView';

// The editor and its language stack load on first use, after the shell has drawn.
const View = lazy(() => import('./MarkdownEditorView').then((m) => ({ default: m.MarkdownEditorView })));

export function MarkdownEditor(props: MarkdownEditorProps) {
  const frame = { height: props.height ?? '150px', minHeight: props.minHeight, maxHeight: props.maxHeight };
  return (
    <Suspense fallback={<div className={`md-editor-loading ${props.containerClassName ?? ''}`.trim()} style={frame} aria-busy="true" />}>
      <View {...props} />
    </Suspense>
  );
}
