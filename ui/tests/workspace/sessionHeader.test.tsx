// The session header: the block's parse against the three schemas, and the
// editor's timing (applied after a pause or on blur, rebuilt on an outside change).
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { EditorView } from '@codemirror/view';
import { useEffect, useState } from 'react';
import {
  composeHeader,
  consultationSchema,
  EPISODE_SCHEMA,
  parseHeader,
  PRIVATE_SESSION_SCHEMA,
  type HeaderSchema,
  type HeaderValues,
} from '../../src/shared/sessionHeader';
import { SessionHeaderEditor } from '../../src/shared/SessionHeaderEditor';
import { applyHeader, headerValuesOf } from '../../src/workspace/formState';
import { freshFormData } from '../../src/prompts/formData';

afterEach(cleanup);

const consultation = consultationSchema(true);
const previous: HeaderValues = {
  company: 'Acme', first: 'Piet', prefix: '', last: 'Jansen', dob: '1970-01-01', appointment: '2026-03-02T10:00', first_day: '2026-02-01',
};
const block = (...lines: string[]) => ['---', ...lines, '---', '', 'Body.'].join('\n');

describe('parsing the header', () => {
  it.each([
    {
      name: 'the 30th of February keeps the earlier date of birth',
      schema: consultation,
      text: block('company: Acme', 'dob: 2026-02-30'),
      errors: ['Line 3: dob: expected a date like 2026-07-25'],
      values: { dob: '1970-01-01', company: 'Acme', first_day: '' },
    },
    {
      name: 'a deleted first_day line clears the first sick day',
      schema: consultation,
      text: block('company: Acme', 'dob: 1970-01-01'),
      errors: [],
      values: { first_day: '', dob: '1970-01-01' },
    },
    {
      name: 'a lower-case m is the sex M',
      schema: PRIVATE_SESSION_SCHEMA,
      text: block('appointment: 2026-03-02T14:00', 'sex: m', 'age: 44'),
      errors: [],
      values: { sex: 'M', age: '44', appointment: '2026-03-02T14:00' },
    },
    {
      name: 'an age of 121 is refused',
      schema: PRIVATE_SESSION_SCHEMA,
      text: block('sex: F', 'age: 121'),
      errors: ['Line 3: age: expected an age between 0 and 120'],
      values: { sex: 'F', age: '' },
    },
    {
      name: 'an impossible hour, a sex outside the list and a maybe',
      schema: [...PRIVATE_SESSION_SCHEMA, ...EPISODE_SCHEMA.filter((f) => f.key === 'preventative')] as HeaderSchema,
      text: block('appointment: 2026-03-02T25:00', 'sex: Q', 'preventative: maybe'),
      errors: [
        'Line 2: appointment: expected a date+time like 2026-07-25T14:00',
        'Line 3: sex: expected M, F or X (or empty)',
        'Line 4: preventative: expected yes or no',
      ],
      values: { appointment: '2026-03-02T10:00', sex: '', preventative: false },
    },
  ])('$name', ({ schema, text, errors, values }) => {
    const r = parseHeader(text, schema, previous);
    expect(r.errors).toEqual(errors);
    expect(r.values).toMatchObject(values);
    expect(r.body).toBe('Body.');
  });

  it('keeps lines that are no schema key and shows them again on the next rewrite', () => {
    const r = parseHeader(block('company: Acme', 'department: Night shift', 'first_day: 2026-02-01'), consultation, previous);
    expect(r.extra).toEqual(['department: Night shift']);
    const again = composeHeader(consultation, { ...r.values!, company: 'Initech' }, r.body, r.extra);
    expect(again.split('\n')).toContain('department: Night shift');
    expect(again.split('\n')).toContain('company: Initech');
  });

  it('skips leading empty lines and refuses a block without its fences', () => {
    expect(parseHeader(`\n\n${block('sex: X')}`, PRIVATE_SESSION_SCHEMA, {}).values).toMatchObject({ sex: 'X' });
    expect(parseHeader('sex: X', PRIVATE_SESSION_SCHEMA, {}).errors).toEqual(['Line 1: document must start with a --- line']);
    expect(parseHeader('---\nsex: X\n', PRIVATE_SESSION_SCHEMA, {}).errors).toEqual(['Line 3: missing closing --- line']);
  });

  it('writes booleans as yes or no, trims line ends, and leaves out an empty first day only without sick-leave tracking', () => {
    const v = { first_day: '', preventative: true, company: '' };
    expect(composeHeader(EPISODE_SCHEMA, v, 'x')).toBe('---\nfirst_day:\npreventative: yes\ncompany:\n---\n\nx');
    expect(composeHeader(consultationSchema(false), {}, '')).not.toContain('first_day');
    expect(composeHeader(consultationSchema(true), {}, '')).toContain('first_day:');
  });

  it('maps the appointment to the form with its date, and shows the date at nine without one', () => {
    const form = { ...freshFormData(new Date(2026, 2, 2, 8, 0)), appointment_datetime: '' };
    expect(headerValuesOf(form).appointment).toBe('2026-03-02T09:00');
    const next = applyHeader(form, { ...headerValuesOf(form), first: 'Anna', last: 'Berg', appointment: '2026-03-05T11:30' }, 'Case.');
    expect(next).toMatchObject({ patient_name: 'Anna Berg', appointment_datetime: '2026-03-05T11:30', date: '2026-03-05', case_details: 'Case.' });
  });
});

async function editorView(): Promise<EditorView> {
  const content = await waitFor(() => {
    const el = document.querySelector('.cm-content');
    if (!el) throw new Error('no editor yet');
    return el as HTMLElement;
  });
  return EditorView.findFromDOM(content)!;
}
const lines = () => [...document.querySelectorAll('.cm-line')].map((l) => l.textContent);

function Host({ onChange, onSetter }: { onChange: (v: HeaderValues, b: string) => void; onSetter?: (set: (v: HeaderValues) => void) => void }) {
  const [values, setValues] = useState<HeaderValues>({ appointment: '2026-03-02T10:00', sex: 'F', age: '40' });
  const [body, setBody] = useState('Notes.');
  useEffect(() => {
    onSetter?.(setValues);
  }, [onSetter]);
  return (
    <SessionHeaderEditor
      schema={PRIVATE_SESSION_SCHEMA}
      values={values}
      body={body}
      onChange={(v, b) => {
        onChange(v, b);
        setValues(v);
        setBody(b);
      }}
    />
  );
}

describe('SessionHeaderEditor', { timeout: 30_000 }, () => {
  it('applies 250 ms after the last keystroke, lists errors at once, and applies at once on blur', async () => {
    const onChange = vi.fn();
    render(<Host onChange={onChange} />);
    const view = await editorView();
    vi.useFakeTimers();
    try {
      act(() => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: block('sex: m', 'age: 121') } }));
      screen.getByText('Line 3: age: expected an age between 0 and 120');
      act(() => vi.advanceTimersByTime(249));
      expect(onChange).not.toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(1));
      expect(onChange).toHaveBeenLastCalledWith({ appointment: '', sex: 'M', age: '40' }, 'Body.');

      act(() => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: block('sex: X') } }));
      act(() => view.contentDOM.dispatchEvent(new FocusEvent('blur')));
      expect(onChange).toHaveBeenLastCalledWith({ appointment: '', sex: 'X', age: '' }, 'Body.');
    } finally {
      vi.useRealTimers();
    }
  });

  it('rebuilds from values changed outside, dropping the pending change and the errors but keeping extra lines', async () => {
    const onChange = vi.fn();
    const outside: { set?: (v: HeaderValues) => void } = {};
    const onSetter = (set: (v: HeaderValues) => void) => {
      outside.set = set;
    };
    render(<Host onChange={onChange} onSetter={onSetter} />);
    const view = await editorView();
    act(() => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: block('sex: F', 'room: 4', 'age: 40') } }));
    act(() => view.contentDOM.dispatchEvent(new FocusEvent('blur')));
    act(() => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: block('sex: F', 'room: 4', 'age: 999') } }));
    screen.getByText('Line 4: age: expected an age between 0 and 120');
    act(() => outside.set!({ appointment: '2026-04-01T08:15', sex: 'M', age: '61' }));
    await waitFor(() => {
      expect(lines()).toEqual(['---', 'appointment: 2026-04-01T08:15', 'sex: M', 'age: 61', 'room: 4', '---', '', 'Body.']);
      expect(screen.queryByText(/expected an age/)).toBeNull();
    });
    await new Promise((r) => setTimeout(r, 300));
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});
