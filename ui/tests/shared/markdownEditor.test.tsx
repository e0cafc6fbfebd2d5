import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { EditorView } from '@codemirror/view';
import { EditorState } from '@codemirror/state';
import { ensureSyntaxTree, foldable } from '@codemirror/language';
import { markdownMode } from '../../src/shared/markdownMode';
import { MarkdownEditor } from '../../src/shared/MarkdownEditor';
import { MarkdownEditorView } from '../../src/shared/MarkdownEditorView';
import { ConfirmDialog } from '../../src/shared/confirm';
import { activeHeadingIndex, deletionRange, parseOutline } from '../../src/shared/markdownText';

afterEach(cleanup);

describe('parseOutline', () => {
  it.each([
    {
      name: 'levels, trimmed text and line indices',
      text: '# Title\nintro\n## Part  one  \n### Deep\n###### Six',
      expected: [
        { level: 1, text: 'Title', line: 0 },
        { level: 2, text: 'Part  one', line: 2 },
        { level: 3, text: 'Deep', line: 3 },
        { level: 6, text: 'Six', line: 4 },
      ],
    },
    { name: 'no blank after the marks, or seven marks', text: '#Tag\n####### Seven\n #Indented', expected: [] },
    {
      name: 'front matter is skipped',
      text: '---\n# not a heading: yes\n---\n# Real',
      expected: [{ level: 1, text: 'Real', line: 3 }],
    },
    {
      name: 'an unclosed leading rule is no front matter',
      text: '---\n# Kept',
      expected: [{ level: 1, text: 'Kept', line: 1 }],
    },
    { name: 'CRLF line ends', text: '# A\r\n\r\n## B', expected: [{ level: 1, text: 'A', line: 0 }, { level: 2, text: 'B', line: 2 }] },
  ])('$name', ({ text, expected }) => {
    expect(parseOutline(text)).toEqual(expected);
  });

  it.each([
    { top: 0, active: -1 },
    { top: 2, active: 0 },
    { top: 5, active: 1 },
    { top: 99, active: 2 },
  ])('the active heading at top line $top is $active', ({ top, active }) => {
    const headings = [
      { level: 1, text: 'a', line: 2 },
      { level: 2, text: 'b', line: 5 },
      { level: 2, text: 'c', line: 9 },
    ];
    expect(activeHeadingIndex(headings, top)).toBe(active);
  });
});

describe('deletionRange', () => {
  const doc = ['# One', 'a', '## Two', '- item', '### Three', 'b', '## Four', 'c', '# Five'].join('\n');
  const removed = (line: number) => {
    const { from, to, kind } = deletionRange(doc, line);
    return { kind, left: doc.slice(0, from) + doc.slice(to) };
  };

  it.each([
    { what: 'a level-2 heading takes its level-3 subsections', line: 2, kind: 'section', left: '# One\na\n## Four\nc\n# Five' },
    { what: 'a level-1 heading runs to the next level-1', line: 0, kind: 'section', left: '# Five' },
    { what: 'the last heading runs to the end', line: 8, kind: 'section', left: doc.slice(0, doc.lastIndexOf('# Five')) },
    { what: 'a list line goes with its break', line: 3, kind: 'line', left: doc.replace('- item\n', '') },
    { what: 'a plain line goes with its break', line: 1, kind: 'line', left: doc.replace('a\n', '') },
  ])('$what', ({ line, kind, left }) => {
    expect(removed(line)).toEqual({ kind, left });
  });

  it('takes the break before the last line', () => {
    const { from, to } = deletionRange('x\ny', 1);
    expect('x\ny'.slice(0, from) + 'x\ny'.slice(to)).toBe('x');
  });
});

describe('MarkdownEditor', () => {
  it('loads the editor on first use', async () => {
    const { container } = render(<MarkdownEditor value="# A" height="200px" />);
    expect((container.querySelector('.md-editor-loading') as HTMLElement | null)?.style.height).toBe('200px');
    expect(await screen.findByTestId('markdown-editor')).toBeTruthy();
    expect(container.querySelector('.md-editor-loading')).toBeNull();
  });

  const outline = () => screen.queryByRole('navigation', { name: 'Outline' });

  it.each([
    { text: '# Only one', shown: false },
    { text: '# One\n## Two', shown: true },
  ])('shows the outline for "$text": $shown', ({ text, shown }) => {
    render(<MarkdownEditorView value={text} showOutline />);
    expect(outline() !== null).toBe(shown);
  });

  it('indents outline entries by level and moves the cursor to a clicked heading', () => {
    let view: EditorView | undefined;
    render(<MarkdownEditorView value={'## Top\ntext\n### Sub\nmore'} showOutline onEditorView={(v) => (view = v)} />);
    const sub = screen.getByRole('button', { name: 'Sub' });
    expect(screen.getByRole('button', { name: 'Top' }).style.paddingLeft).toBe('8px');
    expect(sub.style.paddingLeft).toBe('20px');
    fireEvent.click(sub);
    expect(view!.state.selection.main.head).toBe('## Top\ntext\n'.length);
  });

  it('follows the text given after mounting', () => {
    const { rerender } = render(<MarkdownEditorView value={'# A\n## B'} showOutline />);
    rerender(<MarkdownEditorView value={'# A\n## B\n## C'} showOutline />);
    expect(screen.getByRole('button', { name: 'C' })).toBeTruthy();
  });

  it('collapses and restores the outline', () => {
    render(<MarkdownEditorView value={'# A\n## B'} showOutline />);
    fireEvent.click(screen.getByRole('button', { name: 'Hide outline' }));
    expect(outline()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show outline' }));
    expect(outline()).not.toBeNull();
  });

  it('reports each edit', () => {
    const onChange = vi.fn();
    let view: EditorView | undefined;
    render(<MarkdownEditorView value="ab" onChange={onChange} onEditorView={(v) => (view = v)} />);
    act(() => view!.dispatch({ changes: { from: 2, insert: 'c' } }));
    expect(onChange).toHaveBeenCalledWith('abc');
  });

  it('places its tooltips in the page host', () => {
    render(<MarkdownEditorView value="x" />);
    expect(document.getElementById('cm-portal-root')).not.toBeNull();
  });

  it('enters fullscreen and leaves it on Escape without closing the dialog beneath', () => {
    const onCancel = vi.fn();
    render(
      <>
        <ConfirmDialog isOpen title="t" message="m" onConfirm={() => {}} onCancel={onCancel} />
        <MarkdownEditorView value="x" />
      </>,
    );
    const editor = screen.getByTestId('markdown-editor');
    fireEvent.click(screen.getByRole('button', { name: 'Expand to fullscreen' }));
    expect(editor.classList.contains('is-fullscreen')).toBe(true);
    fireEvent.keyDown(editor.querySelector('.cm-content')!, { key: 'Escape' });
    expect(editor.classList.contains('is-fullscreen')).toBe(false);
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('keeps the fullscreen button out of the Tab order and opens fullscreen by Ctrl+Shift+F from the text', () => {
    render(<MarkdownEditorView value="x" />);
    const editor = screen.getByTestId('markdown-editor');
    const expand = screen.getByRole('button', { name: 'Expand to fullscreen' });
    expect(expand.tabIndex).toBe(-1);
    expect(expand.getAttribute('aria-keyshortcuts')).toBe('Control+Shift+F');
    expect(expand.getAttribute('title')).toBe('Expand to fullscreen (Ctrl+Shift+F)');
    fireEvent.keyDown(editor.querySelector('.cm-content')!, { key: 'F', code: 'KeyF', keyCode: 70, ctrlKey: true, shiftKey: true });
    expect(editor.classList.contains('is-fullscreen')).toBe(true);
    fireEvent.keyDown(editor.querySelector('.cm-content')!, { key: 'F', code: 'KeyF', keyCode: 70, ctrlKey: true, shiftKey: true });
    expect(editor.classList.contains('is-fullscreen')).toBe(false);
  });

  it('offers no fullscreen button when fullscreen is not allowed', () => {
    render(<MarkdownEditorView value="x" allowFullscreen={false} />);
    expect(screen.queryByRole('button', { name: 'Expand to fullscreen' })).toBeNull();
  });

  // The click itself needs real line geometry: the end-to-end run covers it.
  it('marks every non-empty line, headings as sections, plain lines only on hover', () => {
    const { container } = render(<MarkdownEditorView value={'# A\nx\n\n- item\n## B'} showDeleteGutter />);
    const marks = [...container.querySelectorAll<HTMLElement>('.cm-delete-mark')];
    expect(marks.map((m) => [m.title, m.classList.contains('is-plain')])).toEqual([
      ['Delete section', false],
      ['Delete line', true],
      ['Delete line', false],
      ['Delete section', false],
    ]);
  });
});

describe('section folding', () => {
  const doc = ['# One', 'a', '## Two', 'b', '### Three', 'c', '## Four', 'd', '# Five', 'e'].join('\n');
  const created = EditorState.create({ doc, extensions: [markdownMode()] });
  // Finish the parse (a busy machine may not within the first slice), then take a state that carries the tree.
  ensureSyntaxTree(created, doc.length, 60_000);
  const state = created.update({}).state;

  it.each([
    { line: 1, folded: 'a\n## Two\nb\n### Three\nc\n## Four\nd' },
    { line: 3, folded: 'b\n### Three\nc' },
    { line: 5, folded: 'c' },
    { line: 9, folded: 'e' },
    { line: 2, folded: null },
  ])('line $line folds $folded', ({ line, folded }) => {
    const l = state.doc.line(line);
    const range = foldable(state, l.from, l.to);
    expect(range && state.sliceDoc(range.from, range.to).replace(/^\n/, '')).toBe(folded);
  });
});
