// Rephrase and Explain: the prompts, the popup's place, and the whole action
// from an editor's toolbar to the popup over a scripted bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, useRef } from 'react';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { setPrivacyMode } from '../../src/privacy/guard';
import type { ActiveProfile } from '../../src/shared/modelProfile';
import { placePopup } from '../../src/selection/placement';
import { EXPLAIN_PROMPT, REPHRASE_PROMPT, rephrasePrompt, selectionFailure, selectionScope } from '../../src/selection/prompts';
import { useSelectionActions, type SelectionActions } from '../../src/selection/useSelectionActions';
import { script } from '../scriptedBridge';

vi.mock('../../src/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/bridge')>()),
  invoke: (await import('../scriptedBridge')).script.invoke,
}));

describe('the prompts', () => {
  it.each([
    ['', REPHRASE_PROMPT],
    ['   ', REPHRASE_PROMPT],
    [
      ' more formal ',
      'Rewrite the following text. Keep the same meaning and language. Additional instructions from the user: more formal. Return only the rewritten text, nothing else.',
    ],
  ])('rephrasing with the instruction %j sends %j', (instruction, prompt) => {
    expect(rephrasePrompt(instruction)).toBe(prompt);
  });

  it("names the form's person and organisation and the open report's person as the selection's scope", () => {
    const form = { patient_name: 'Piet Jansen', company_name: 'Acme', date_of_birth: '1970-01-01' };
    expect(selectionScope({ vaultPath: '/v', form, reportPatient: 'Jansen, Piet (1970-01-01)' })).toEqual({
      vaultPath: '/v',
      session: expect.objectContaining({ personName: 'Piet Jansen', personFolder: 'Piet Jansen (1970-01-01)', companyName: 'Acme' }),
      persons: ['Jansen, Piet (1970-01-01)'],
    });
  });

  it.each([
    [new Error('boom'), 'Failed to rephrase: boom'],
    ['plain text', 'Failed to rephrase: plain text'],
    [{ type: 'ApiError', message: { provider: 'x', status: 500, message: 'down' } }, 'Failed to rephrase: down'],
    [{ code: 7 }, 'Failed to rephrase: {"code":7}'],
  ])('a failure %j reads %j', (error, text) => {
    expect(selectionFailure('rephrase', error)).toBe(text);
  });
});

describe('placePopup', () => {
  const viewport = { width: 1000, height: 800 };
  it.each([
    ['below when it fits there', { left: 100, top: 100, right: 300, bottom: 120 }, 200, { side: 'below', top: 128, left: 100, maxHeight: 660 }],
    ['above when it does not fit below and there is more room above', { left: 100, top: 700, right: 300, bottom: 720 }, 300, { side: 'above', top: 392, left: 100, maxHeight: 680 }],
    ['below when the rooms are equal', { left: 100, top: 390, right: 300, bottom: 410 }, 500, { side: 'below', top: 418, left: 100, maxHeight: 370 }],
    ['with at least 160 px of height', { left: 100, top: 20, right: 300, bottom: 760 }, 400, { side: 'below', top: 768, left: 100, maxHeight: 160 }],
    ['inside the window on the right', { left: 900, top: 100, right: 950, bottom: 120 }, 100, { side: 'below', top: 128, left: 588, maxHeight: 660 }],
    ['inside the window on the left', { left: -50, top: 100, right: 10, bottom: 120 }, 100, { side: 'below', top: 128, left: 12, maxHeight: 660 }],
  ])('stands %s', (_, anchor, height, placement) => {
    expect(placePopup(anchor, { width: 400, height }, viewport)).toEqual(placement);
  });
});

const profile: ActiveProfile = { name: 'Local', provider: 'ollama', model: 'llama3', maxTokens: 4096, temperature: 0.2, apiKey: 'http://127.0.0.1:1', endpoint: '' };

let actions: SelectionActions;
let view: EditorView;

function Host({ names, doc }: { names: string[]; doc: string }) {
  const hook = useSelectionActions({
    activeProfile: () => profile,
    guardScope: () => ({ vaultPath: '/v', session: { personName: names[0] ?? '', companyName: names[1] ?? '' } }),
  });
  useEffect(() => {
    actions = hook;
  });
  const box = useRef<HTMLDivElement>(null);
  const ext = hook.selectionExtensionFor('report');
  useEffect(() => {
    if (ext.length === 0) return;
    view = new EditorView({ state: EditorState.create({ doc, extensions: ext }), parent: box.current! });
    return () => view.destroy();
  }, [ext, doc]);
  return (
    <>
      <div ref={box} />
      {hook.popup}
    </>
  );
}

const select = (from: number, to: number) => act(() => view.dispatch({ selection: { anchor: from, head: to } }));
/** The editor once the toolbar's code has loaded. */
async function renderHost(names: string[], doc: string) {
  const before = view;
  render(<Host names={names} doc={doc} />);
  await waitFor(() => expect(view).not.toBe(before));
}
const toolbar = () => document.querySelector('.ov-selection-tooltip');
const toolbarButton = (name: string) =>
  [...(toolbar()?.querySelectorAll('button') ?? [])].find((b) => b.textContent === name) as HTMLButtonElement;

beforeEach(() => setPrivacyMode('protected'));
afterEach(() => {
  cleanup();
  script.reset();
  setPrivacyMode('protected');
});

describe('the selection actions', () => {
  const doc = 'Piet Jansen klaagt over rugpijn sinds maart.';

  it('shows no toolbar for two characters and one for three', async () => {
    await renderHost([], doc);
    select(0, 2);
    expect(toolbar()).toBeNull();
    select(0, 3);
    expect(toolbar()).not.toBeNull();
    expect([...toolbar()!.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Rephrase', 'Explain']);
    select(5, 5);
    expect(toolbar()).toBeNull();
  });

  it('explains a selection with the name as a P code, brings the name back and offers Copy only', async () => {
    script.answers.generate_report = () => '<think>hm</think>[P001] has had back pain since March.';
    await renderHost(['Piet Jansen', ''], doc);
    select(0, doc.length);
    act(() => toolbarButton('Explain').click());
    const popup = await screen.findByRole('dialog', { name: 'Explain result' });
    await screen.findByText('Piet Jansen has had back pain since March.');
    expect(script.sent('generate_report')).toEqual([
      expect.objectContaining({
        systemPrompt: EXPLAIN_PROMPT,
        userPrompt: '[P001] klaagt over rugpijn sinds maart.',
        provider: 'ollama',
        model: 'llama3',
        endpoint: null,
      }),
    ]);
    expect(popup.textContent).toContain('Explain Result');
    expect(screen.queryByRole('button', { name: 'Replace Selection' })).toBeNull();
    expect(screen.getByRole('button', { name: /Copy/ })).toBeTruthy();
  });

  it('sends an open vault\'s selection as written', async () => {
    setPrivacyMode('open');
    script.answers.generate_report = () => 'ok';
    await renderHost(['Piet Jansen'], doc);
    select(0, 11);
    act(() => toolbarButton('Explain').click());
    await screen.findByText('ok');
    expect(script.sent('generate_report')[0].userPrompt).toBe('Piet Jansen');
  });

  it('rephrases with the standard prompt for an empty instruction and replaces the selection', async () => {
    const user = userEvent.setup({ delay: null });
    script.answers.generate_report = () => '[P001] heeft sinds maart rugklachten.';
    await renderHost(['Piet Jansen'], doc);
    select(0, doc.length - 1);
    act(() => toolbarButton('Rephrase').click());
    const field = await screen.findByPlaceholderText("Optional: how should it be rephrased? (e.g., 'more formal', 'shorter')");
    expect(script.sent('generate_report')).toEqual([]);
    await user.type(field, '{Enter}');
    await screen.findByText('Piet Jansen heeft sinds maart rugklachten.');
    expect(script.sent('generate_report')[0]).toMatchObject({ systemPrompt: REPHRASE_PROMPT, userPrompt: '[P001] klaagt over rugpijn sinds maart' });
    await user.click(screen.getByRole('button', { name: 'Replace Selection' }));
    expect(view.state.doc.toString()).toBe('Piet Jansen heeft sinds maart rugklachten..');
    expect(screen.queryByRole('dialog', { name: 'Rephrase result' })).toBeNull();
  });

  /** Explain started on the first word, its answer held until the test gives it. */
  async function explainHeld(): Promise<(text: string) => void> {
    let answer: (text: string) => void = () => {};
    script.answers.generate_report = () => new Promise<string>((r) => (answer = r));
    await renderHost([], doc);
    select(0, 11);
    act(() => toolbarButton('Explain').click());
    await screen.findByText('Waiting for response…');
    return (text) => answer(text);
  }

  it('drops an answer that arrives after the popup was dismissed', async () => {
    const answer = await explainHeld();
    expect(screen.getByRole('dialog', { name: 'Explain result' }).textContent).toContain('Explaining…');
    act(() => screen.getByRole('button', { name: 'Dismiss' }).click());
    await act(async () => answer('too late'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(actions.state.result).toBeNull();
    expect(screen.queryByText('too late')).toBeNull();
  });

  it('ignores a second action while one is loading', async () => {
    const answer = await explainHeld();
    act(() => toolbarButton('Rephrase').click());
    expect(actions.state.action).toBe('explain');
    await act(async () => answer('first'));
    await screen.findByText('first');
    expect(script.sent('generate_report')).toHaveLength(1);
  });

  it('shows a failure as "Failed to explain: …"', async () => {
    script.answers.generate_report = () => {
      throw { type: 'NetworkError', message: 'connection refused' };
    };
    await renderHost([], doc);
    select(0, 11);
    act(() => toolbarButton('Explain').click());
    await screen.findByText('Failed to explain: connection refused');
  });

  it('is dismissed by Escape or a press outside the tooltip layer, not by one inside it', async () => {
    await renderHost([], doc);
    select(0, 11);
    act(() => toolbarButton('Rephrase').click());
    const popup = await screen.findByRole('dialog', { name: 'Rephrase result' });
    act(() => void popup.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(screen.queryByRole('dialog', { name: 'Rephrase result' })).not.toBeNull();
    act(() => void document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(screen.queryByRole('dialog', { name: 'Rephrase result' })).toBeNull();
    act(() => toolbarButton('Rephrase').click());
    await screen.findByRole('dialog', { name: 'Rephrase result' });
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(screen.queryByRole('dialog', { name: 'Rephrase result' })).toBeNull();
    expect(script.sent('generate_report')).toEqual([]);
  });
});
