import { loadOnUse } from './lazyView';
import type { MarkdownEditorProps } from './MarkdownEditorView';

export type { MarkdownEditorProps } from './MarkdownEditorView';

/** Where an editor stands until its chunk is in: the box it will fill. */
export function EditorPlaceholder(props: Pick<MarkdownEditorProps, 'height' | 'minHeight' | 'maxHeight' | 'containerClassName'>) {
  const frame = { height: props.height ?? '150px', minHeight: props.minHeight, maxHeight: props.maxHeight };
  return <div className={`md-editor-loading ${props.containerClassName ?? ''}`.trim()} style={frame} aria-busy="true" />;
}

// The editor and its language stack load on first use, after the shell has drawn.
export const MarkdownEditor = loadOnUse<MarkdownEditorProps>(
  () => import('./MarkdownEditorView').then((m) => m.MarkdownEditorView),
  EditorPlaceholder,
);
