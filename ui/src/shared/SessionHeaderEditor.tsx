// A record's fields as "key: value" lines between "---" fences above its free
// text. Typing is applied 250 ms after the last keystroke or when the focus
// leaves; values changed from outside rebuild the text.
import { forwardRef, useCallback, useEffect, useImperativeHandle, useInsertionEffect, useMemo, useRef, useState } from 'react';
import type { Extension } from '@codemirror/state';
import { loadOnUse } from './lazyView';
import { EditorPlaceholder } from './MarkdownEditor';
import type { MarkdownEditorProps } from './MarkdownEditorView';
import { composeHeader, parseHeader, sameValues, type HeaderSchema, type HeaderValues } from './sessionHeader';
import type { HeaderEditorContext } from './sessionHeaderExtensions';
import './sessionHeader.css';

export const APPLY_DELAY_MS = 250;

export interface SessionHeaderEditorProps {
  schema: HeaderSchema;
  values: HeaderValues;
  body: string;
  onChange: (values: HeaderValues, body: string) => void;
  onErrorsChange?: (count: number) => void;
  height?: string;
  placeholder?: string;
  ariaLabel?: string;
  /** Offered after "company:". */
  companyNames?: readonly string[];
  /** More editor extensions, such as the selection actions. */
  extraExtensions?: Extension[];
  className?: string;
}

export interface SessionHeaderEditorHandle {
  /** Applies a pending change at once; gives the parsed values and body, or null while a fence is missing. */
  flush: () => { values: HeaderValues; body: string } | null;
}

type ViewProps = MarkdownEditorProps & { header: HeaderEditorContext };

const View = loadOnUse<ViewProps>(
  () =>
    Promise.all([import('./MarkdownEditorView'), import('./sessionHeaderExtensions')]).then(
      ([m, x]) =>
        function HeaderView({ header, extraExtensions, ...props }: ViewProps) {
          const own = useMemo(() => x.headerEditorExtensions(header), [header]);
          const all = useMemo(() => [...own, ...(extraExtensions ?? [])], [own, extraExtensions]);
          return <m.MarkdownEditorView {...props} extraExtensions={all} />;
        },
    ),
  EditorPlaceholder,
);

export const SessionHeaderEditor = forwardRef<SessionHeaderEditorHandle, SessionHeaderEditorProps>(function SessionHeaderEditor(
  { schema, values, body, onChange, onErrorsChange, height = '180px', placeholder, ariaLabel, companyNames, extraExtensions, className },
  ref,
) {
  const extra = useRef<string[]>([]);
  const [text, setText] = useState(() => composeHeader(schema, values, body));
  const [errors, setErrors] = useState<string[]>([]);
  // The values and body the text stands for: the last ones applied or shown.
  const known = useRef({ values, body, schema });
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ text, schema, values, onChange, onErrorsChange, companyNames });
  useInsertionEffect(() => {
    latest.current = { text, schema, values, onChange, onErrorsChange, companyNames };
  });

  const reportErrors = useCallback((list: string[]) => {
    setErrors((old) => (old.length === list.length && old.every((e, i) => e === list[i]) ? old : list));
    latest.current.onErrorsChange?.(list.length);
  }, []);

  const cancelPending = () => {
    if (pending.current) clearTimeout(pending.current);
    pending.current = null;
  };

  const apply = useCallback(() => {
    cancelPending();
    const l = latest.current;
    const parsed = parseHeader(l.text, l.schema, l.values);
    reportErrors(parsed.errors);
    if (!parsed.values) return null;
    extra.current = parsed.extra;
    known.current = { values: parsed.values, body: parsed.body, schema: l.schema };
    l.onChange(parsed.values, parsed.body);
    return { values: parsed.values, body: parsed.body };
  }, [reportErrors]);

  useImperativeHandle(ref, () => ({ flush: apply }), [apply]);
  useEffect(() => cancelPending, []);

  // A change made outside (another person loaded) rebuilds the text and drops what was pending.
  useEffect(() => {
    const k = known.current;
    if (k.schema === schema && k.body === body && sameValues(schema, k.values, values)) return;
    cancelPending();
    known.current = { values, body, schema };
    setText(composeHeader(schema, values, body, extra.current));
    reportErrors([]);
  }, [schema, values, body, reportErrors]);

  const onText = (t: string) => {
    // The editor echoes a text set from here; only typing counts as a change.
    if (t === latest.current.text) return;
    setText(t);
    latest.current.text = t;
    // Errors show at once; the values follow after the pause.
    reportErrors(parseHeader(t, schema, values).errors);
    cancelPending();
    pending.current = setTimeout(apply, APPLY_DELAY_MS);
  };

  const header = useMemo<HeaderEditorContext>(
    () => ({
      schema: () => latest.current.schema,
      companyNames: () => latest.current.companyNames ?? [],
      onBlur: () => {
        if (pending.current) apply();
      },
    }),
    [apply],
  );

  return (
    <div className={`header-editor ${className ?? ''}`.trim()}>
      <View
        value={text}
        onChange={onText}
        height={height}
        placeholder={placeholder}
        ariaLabel={ariaLabel ?? placeholder}
        variant="default"
        header={header}
        extraExtensions={extraExtensions}
      />
      {errors.length > 0 && (
        <ul className="header-editor-errors" aria-live="polite">
          {errors.map((e) => (
            <li key={e}>{e}</li>
          ))}
        </ul>
      )}
    </div>
  );
});
