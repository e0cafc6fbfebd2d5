import { useEffect, useInsertionEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import {
  drawSelection,
  dropCursor,
  EditorView,
  gutter,
  GutterMarker,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers as lineNumbersExt,
  placeholder as placeholderExt,
  tooltips,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import {
  foldGutter as foldGutterExt,
  foldKeymap,
  HighlightStyle,
  indentOnInput,
  syntaxHighlighting,
} from '@codemirror/language';
import { tags } from '@lezer/highlight';
import { ArrowUp, Maximize2, Minimize2, PanelRightClose, PanelRightOpen } from 'lucide-react';
import { getCmPortalRoot } from './cmPortal';
import { markdownMode } from './markdownMode';
import {
  activeHeadingIndex,
  deleteKind,
  deletionRange,
  headingLevel,
  isListLine,
  parseOutline,
  type DeleteKind,
} from './markdownText';

export interface MarkdownEditorProps {
  value: string;
  onChange?: (value: string) => void;
  height?: string;
  minHeight?: string;
  maxHeight?: string;
  placeholder?: string;
  /** The text field's name for assistive technology; the placeholder, else "Markdown text". */
  ariaLabel?: string;
  readOnly?: boolean;
  editable?: boolean;
  lineNumbers?: boolean;
  foldGutter?: boolean;
  highlightActiveLine?: boolean;
  extraExtensions?: Extension[];
  onEditorView?: (view: EditorView) => void;
  className?: string;
  autoFocus?: boolean;
  showOutline?: boolean;
  showBackToTop?: boolean;
  reading?: boolean;
  allowFullscreen?: boolean;
  variant?: 'bare' | 'default' | 'amber' | 'inline';
  containerClassName?: string;
  showDeleteGutter?: boolean;
  onLineDeleted?: (kind: DeleteKind) => void;
}

const readingFont = 'Inter, Avenir, "Helvetica Neue", Helvetica, Arial, sans-serif';
const monoFont = 'ui-monospace, SFMono-Regular, Menlo, monospace';

const readingTheme = EditorView.theme({
  '.cm-content': {
    fontFamily: readingFont,
    fontSize: '15px',
    lineHeight: '1.75',
    maxWidth: '72ch',
    padding: '0.75rem 0 3rem',
  },
  '.cm-line': { padding: '1px 0' },
});

const readingHighlight = HighlightStyle.define([
  { tag: tags.heading1, fontSize: '1.6em', fontWeight: '700', lineHeight: '1.3' },
  { tag: tags.heading2, fontSize: '1.35em', fontWeight: '700', lineHeight: '1.35' },
  { tag: tags.heading3, fontSize: '1.2em', fontWeight: '600', lineHeight: '1.4' },
  { tag: tags.heading4, fontSize: '1.08em', fontWeight: '600' },
  { tag: [tags.heading5, tags.heading6], fontWeight: '700' },
  { tag: tags.strong, fontWeight: '700' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.link, textDecoration: 'underline' },
  { tag: tags.monospace, fontFamily: monoFont, fontSize: '0.9em' },
]);

// Colours come from the page's tokens, so the editor follows the scheme with the rest.
const colours = {
  '&': { color: 'var(--editor-fg)', backgroundColor: 'transparent' },
  '.cm-gutters': { backgroundColor: 'transparent', color: 'var(--editor-gutter)', border: 'none' },
  '.cm-activeLine': { backgroundColor: 'var(--editor-active-line)' },
  '.cm-activeLineGutter': { backgroundColor: 'var(--editor-active-line)' },
  '.cm-cursor': { borderLeftColor: 'var(--editor-fg)' },
  '.cm-placeholder': { color: 'var(--placeholder)' },
};
const darkTheme = EditorView.theme(colours, { dark: true });
const lightTheme = EditorView.theme(colours);

// The Markdown marks ("#", "*", "`", ">") and the text they mark, readable in both schemes.
const markdownHighlight = HighlightStyle.define([
  { tag: tags.processingInstruction, color: 'var(--editor-mark)' },
  { tag: tags.heading, fontWeight: 'bold', color: 'var(--editor-heading)' },
  { tag: tags.strong, fontWeight: 'bold' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.strikethrough, textDecoration: 'line-through' },
  { tag: [tags.link, tags.url], color: 'var(--editor-link)', textDecoration: 'underline' },
  { tag: tags.monospace, color: 'var(--editor-code)' },
  { tag: [tags.quote, tags.meta, tags.comment], color: 'var(--editor-quote)' },
  { tag: tags.contentSeparator, color: 'var(--editor-mark)' },
]);

class DeleteMark extends GutterMarker {
  constructor(
    readonly kind: DeleteKind,
    readonly plain: boolean,
  ) {
    super();
  }
  eq(other: DeleteMark) {
    return other.kind === this.kind && other.plain === this.plain;
  }
  toDOM() {
    const el = document.createElement('span');
    el.className = `cm-delete-mark${this.plain ? ' is-plain' : ''}`;
    el.title = this.kind === 'section' ? 'Delete section' : 'Delete line';
    el.textContent = '×';
    return el;
  }
}

function deleteGutter(onDeleted: { current?: (kind: DeleteKind) => void }): Extension {
  return gutter({
    class: 'cm-delete-gutter',
    lineMarker(view, block) {
      const line = view.state.doc.lineAt(block.from);
      if (line.text.trim() === '') return null;
      return new DeleteMark(deleteKind(line.text), headingLevel(line.text) === 0 && !isListLine(line.text));
    },
    domEventHandlers: {
      mousedown(view, block, event) {
        if (!(event.target as HTMLElement).classList.contains('cm-delete-mark')) return false;
        const lineIndex = view.state.doc.lineAt(block.from).number - 1;
        const { from, to, kind } = deletionRange(view.state.doc.toString(), lineIndex);
        view.dispatch({ changes: { from, to } });
        onDeleted.current?.(kind);
        return true;
      },
    },
  });
}

/** Opens and closes the fullscreen editor from the text itself. */
export const FULLSCREEN_KEY = 'Mod-Shift-f';

function TitledButton({
  title,
  onClick,
  className = 'icon-plain',
  children,
  tabIndex,
  keyShortcuts,
  tip,
}: {
  title: string;
  /** The tip shown on hover, where it says more than the name. */
  tip?: string;
  onClick: () => void;
  className?: string;
  children: ReactNode;
  tabIndex?: number;
  keyShortcuts?: string;
}) {
  return (
    <button type="button" className={className} title={tip ?? title} aria-label={title} tabIndex={tabIndex} aria-keyshortcuts={keyShortcuts} onClick={onClick}>
      {children}
    </button>
  );
}

function prefersDark(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-color-scheme: dark)').matches;
}

export function MarkdownEditorView({
  value,
  onChange,
  height = '150px',
  minHeight,
  maxHeight,
  placeholder,
  ariaLabel,
  readOnly = false,
  editable = true,
  lineNumbers = false,
  foldGutter = false,
  highlightActiveLine: activeLine,
  extraExtensions,
  onEditorView,
  className = 'text-sm',
  autoFocus = false,
  showOutline = false,
  showBackToTop = false,
  reading = false,
  allowFullscreen = true,
  variant = 'bare',
  containerClassName = '',
  showDeleteGutter = false,
  onLineDeleted,
}: MarkdownEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const wrapper = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const conf = useRef(new Compartment());
  const onChangeRef = useRef(onChange);
  const onDeletedRef = useRef(onLineDeleted);
  useInsertionEffect(() => {
    onChangeRef.current = onChange;
    onDeletedRef.current = onLineDeleted;
  });

  const [fullscreen, setFullscreen] = useState(false);
  const [outlineOpen, setOutlineOpen] = useState(true);
  const [topLine, setTopLine] = useState(0);
  const [scrolled, setScrolled] = useState(false);
  const [dark, setDark] = useState(prefersDark);

  const headings = useMemo(() => (showOutline ? parseOutline(value) : []), [showOutline, value]);
  const hasOutline = showOutline && headings.length >= 2;
  const active = hasOutline ? activeHeadingIndex(headings, topLine) : -1;

  useEffect(() => {
    const mq = window.matchMedia?.('(prefers-color-scheme: dark)');
    if (!mq) return;
    const onChangeScheme = () => setDark(mq.matches);
    mq.addEventListener('change', onChangeScheme);
    return () => mq.removeEventListener('change', onChangeScheme);
  }, []);

  const canEdit = editable && !readOnly;
  const extensions = useMemo(() => {
    const size: Record<string, string> = { height: fullscreen ? '100%' : height };
    if (minHeight && !fullscreen) size.minHeight = minHeight;
    if (maxHeight && !fullscreen) size.maxHeight = maxHeight;
    const list: Extension[] = [
      markdownMode(),
      EditorView.lineWrapping,
      tooltips({ parent: getCmPortalRoot() }),
      EditorState.readOnly.of(readOnly),
      EditorView.editable.of(editable),
      EditorView.contentAttributes.of({ 'aria-label': ariaLabel ?? placeholder ?? 'Markdown text' }),
      EditorView.theme({ '&': size, '.cm-scroller': { overflow: 'auto' } }),
      dark ? darkTheme : lightTheme,
      syntaxHighlighting(markdownHighlight),
      history(),
      drawSelection(),
      keymap.of([...defaultKeymap, ...historyKeymap, ...foldKeymap]),
    ];
    if (placeholder) list.push(placeholderExt(placeholder));
    if (lineNumbers) list.push(lineNumbersExt());
    if (foldGutter) list.push(foldGutterExt({ openText: '▼', closedText: '▶' }));
    if (activeLine ?? canEdit) list.push(highlightActiveLine(), highlightActiveLineGutter());
    // The gutter keeps the ref and reads it only when a mark is clicked.
    // eslint-disable-next-line react-hooks/refs
    if (showDeleteGutter) list.push(deleteGutter(onDeletedRef));
    if (canEdit) list.push(dropCursor(), EditorState.allowMultipleSelections.of(true), indentOnInput());
    if (reading) list.push(readingTheme, syntaxHighlighting(readingHighlight));
    if (allowFullscreen) list.push(keymap.of([{ key: FULLSCREEN_KEY, run: () => (setFullscreen((f) => !f), true) }]));
    if (extraExtensions) list.push(...extraExtensions);
    return list;
  }, [
    fullscreen,
    height,
    minHeight,
    maxHeight,
    readOnly,
    editable,
    canEdit,
    dark,
    placeholder,
    ariaLabel,
    lineNumbers,
    foldGutter,
    activeLine,
    showDeleteGutter,
    reading,
    allowFullscreen,
    extraExtensions,
  ]);

  useEffect(() => {
    const view = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: value,
        extensions: [
          conf.current.of(extensions),
          EditorView.updateListener.of((u) => {
            if (u.docChanged) onChangeRef.current?.(u.state.doc.toString());
          }),
        ],
      }),
    });
    viewRef.current = view;
    onEditorView?.(view);
    if (autoFocus) view.focus();
    return () => {
      view.destroy();
      viewRef.current = null;
    };
    // The view is made once; later changes arrive through the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: conf.current.reconfigure(extensions) });
  }, [extensions]);

  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    const current = view.state.doc.toString();
    if (current !== value) view.dispatch({ changes: { from: 0, to: current.length, insert: value } });
  }, [value]);

  useEffect(() => {
    const view = viewRef.current;
    if (!view || !(hasOutline || showBackToTop)) return;
    const scroller = view.scrollDOM;
    const onScroll = () => {
      const block = view.lineBlockAtHeight(scroller.scrollTop);
      setTopLine(view.state.doc.lineAt(block.from).number - 1);
      setScrolled(scroller.scrollTop > 100);
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onScroll, { passive: true });
    onScroll();
    return () => {
      scroller.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
    };
  }, [hasOutline, showBackToTop]);

  useEffect(() => {
    if (!fullscreen) return;
    // Escape leaves fullscreen first and goes no further (not to a dialog beneath).
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      setFullscreen(false);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [fullscreen]);

  useEffect(() => {
    if (active < 0 || !wrapper.current) return;
    const panel = wrapper.current.querySelector<HTMLElement>('.md-outline');
    const item = panel?.querySelector<HTMLElement>(`[data-outline-index="${active}"]`);
    if (!panel || !item) return;
    // Scroll the panel alone: scrollIntoView would also move the clipped ancestors.
    const top = item.offsetTop; // the panel is the positioned parent
    if (top < panel.scrollTop) panel.scrollTop = top;
    else if (top + item.offsetHeight > panel.scrollTop + panel.clientHeight)
      panel.scrollTop = top + item.offsetHeight - panel.clientHeight;
  }, [active]);

  const goToLine = (line: number) => {
    const view = viewRef.current;
    if (!view) return;
    const pos = view.state.doc.line(Math.min(line + 1, view.state.doc.lines)).from;
    view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: 'start' }) });
    view.focus();
  };

  const minLevel = hasOutline ? Math.min(...headings.map((h) => h.level)) : 1;

  return (
    <div
      ref={wrapper}
      className={[
        'md-editor',
        `md-variant-${variant}`,
        fullscreen && 'is-fullscreen',
        hasOutline && (outlineOpen ? 'has-outline' : 'has-outline-collapsed'),
        containerClassName,
      ]
        .filter(Boolean)
        .join(' ')}
      data-testid="markdown-editor"
    >
      <div className="md-editor-body">
        <div ref={host} className={`md-editor-cm ${className}`.trim()} />
        {hasOutline &&
          (outlineOpen ? (
            <nav className="md-outline" aria-label="Outline">
              <div className="md-outline-head">
                <span>Outline</span>
                <TitledButton title="Hide outline" onClick={() => setOutlineOpen(false)}>
                  <PanelRightClose size={14} aria-hidden />
                </TitledButton>
              </div>
              <ul>
                {headings.map((h, i) => (
                  <li key={`${h.line}-${h.text}`}>
                    <button
                      type="button"
                      data-outline-index={i}
                      className={`md-outline-item${i === active ? ' is-active' : ''}`}
                      aria-current={i === active || undefined}
                      style={{ paddingLeft: 8 + 12 * (h.level - minLevel) }}
                      onClick={() => goToLine(h.line)}
                    >
                      {h.text}
                    </button>
                  </li>
                ))}
              </ul>
            </nav>
          ) : (
            <div className="md-outline md-outline-collapsed">
              <TitledButton title="Show outline" onClick={() => setOutlineOpen(true)}>
                <PanelRightOpen size={14} aria-hidden />
              </TitledButton>
            </div>
          ))}
      </div>
      {allowFullscreen && (
        // Out of the Tab order: Tab from the text would land here, and the next
        // blank typed would open the editor over the window. The keys do it instead.
        <TitledButton
          className="md-fullscreen-toggle"
          title={fullscreen ? 'Exit fullscreen (Esc)' : 'Expand to fullscreen'}
          tip={fullscreen ? 'Exit fullscreen (Esc)' : 'Expand to fullscreen (Ctrl+Shift+F)'}
          tabIndex={-1}
          keyShortcuts={fullscreen ? 'Escape' : 'Control+Shift+F'}
          onClick={() => setFullscreen((f) => !f)}
        >
          {fullscreen ? <Minimize2 size={14} aria-hidden /> : <Maximize2 size={14} aria-hidden />}
        </TitledButton>
      )}
      {showBackToTop && scrolled && (
        <TitledButton
          className="md-back-to-top"
          title="Scroll to top"
          onClick={() => viewRef.current?.scrollDOM.scrollTo({ top: 0, behavior: 'smooth' })}
        >
          <ArrowUp size={14} aria-hidden />
        </TitledButton>
      )}
    </div>
  );
}
