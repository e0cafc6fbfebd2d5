import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ReportPanel, type ReportPanelProps } from '../../src/reports/ReportPanel';

const open = { patient: 'Jan', specialty: 'Occupational Medicine', episode: 'Episode_2026-01-02', filename: '202603040905 Consultation.md' };

function show(over: Partial<ReportPanelProps> = {}) {
  const props: ReportPanelProps = {
    result: 'Tekst', onResultChange: () => {}, onNotify: () => {}, currentReport: null, isSaving: false, saveState: 'idle',
    loading: false, onSave: vi.fn(), onSaveAsNew: vi.fn(), onRelease: null, onDeleteDraft: null, onCancelGeneration: null,
    onFullscreen: () => {}, onAddReferral: () => {}, ...over,
  };
  render(<ReportPanel {...props} />);
  return props;
}
const buttons = () => screen.queryAllByRole('button').map((b) => b.textContent?.trim() || b.getAttribute('aria-label'));

afterEach(cleanup);

describe('the report panel', () => {
  it.each([
    ['an empty text', '', false, true],
    ['a text of spaces', '   ', true, true],
    ['a text', 'Tekst', true, false],
  ])('with %s: buttons %s, overlay %s', (_n, result, hasButtons, overlay) => {
    show({ result });
    expect(screen.queryByRole('button', { name: /Save to Vault/ }) !== null).toBe(hasButtons);
    expect(screen.queryByText('No report yet') !== null).toBe(overlay);
  });

  it.each([
    [{ currentReport: null }, ['Save to Vault', 'Refer', 'Copy', 'Expand to fullscreen'], 'Report'],
    [{ currentReport: open }, ['Update Report', 'Save as New', 'Refer', 'Copy', 'Expand to fullscreen'], 'Editing report202603040905 Consultation'],
    [{ currentReport: open, saveState: 'saving' as const, isSaving: true }, ['Saving...', 'Save as New', 'Refer', 'Copy', 'Expand to fullscreen'], null],
    [{ currentReport: null, saveState: 'saved' as const, isSaving: true }, ['Saved!', 'Refer', 'Copy', 'Expand to fullscreen'], null],
  ])('%j shows %j', (over, labels, heading) => {
    show(over);
    expect(buttons()).toEqual(labels);
    if (heading) expect(screen.getByRole('heading', { level: 2 }).textContent).toBe(heading);
  });

  it('disables saving while a generation runs', () => {
    show({ loading: true, currentReport: open });
    expect((screen.getByRole('button', { name: /Update Report/ }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Save as New' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText('No report yet')).toBeNull();
  });

  it('shows the pipeline trace with its steps', () => {
    show({
      pipelineTrace: {
        pipelineName: 'Beleid',
        totalDurationMs: 12_345,
        steps: [
          { stepId: 'a', stepName: 'Samenvatten', modelUsed: 'llama3', durationMs: 4_050, output: 'Kort.', skippedRemaining: false },
          { stepId: 'b', stepName: 'Controle', modelUsed: 'claude', durationMs: 950, output: 'Klaar.', skippedRemaining: true },
        ],
      },
    });
    expect(screen.getByText(/^Pipeline Trace: Beleid/).textContent).toBe('Pipeline Trace: Beleid 2 steps · 12.3s');
    expect(screen.getAllByText('Short-circuited')).toHaveLength(1);
    expect(screen.getByText(/Controle/).closest('summary')?.textContent).toBe('2. ControleShort-circuited claude · 0.9s');
    expect(screen.getByText('Kort.')).toBeTruthy();
  });

  it.each([
    [1, '1 step'],
    [0, '0 steps'],
  ])('counts %i trace steps as %s', (n, text) => {
    const step = { stepId: 's', stepName: 'S', modelUsed: 'm', durationMs: 1, output: '', skippedRemaining: false };
    show({ pipelineTrace: { pipelineName: 'P', totalDurationMs: 0, steps: Array.from({ length: n }, () => step) } });
    expect(screen.getByText(/^Pipeline Trace: P/).textContent).toBe(`Pipeline Trace: P ${text} · 0.0s`);
  });

  it('offers Force Stop on a generating report and Delete and Release on a draft', () => {
    const onCancelGeneration = vi.fn();
    show({ currentReport: { ...open, status: 'generating' }, onCancelGeneration });
    expect(screen.getByText('Generating in background…')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Force Stop' }));
    expect(onCancelGeneration).toHaveBeenCalledOnce();
    cleanup();

    const onRelease = vi.fn();
    const onDeleteDraft = vi.fn();
    show({ currentReport: { ...open, status: 'ready_for_review' }, onRelease, onDeleteDraft });
    expect(screen.getByText('AI draft — review and release')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Release' }));
    fireEvent.click(screen.getByRole('button', { name: /Delete/ }));
    expect(onRelease).toHaveBeenCalledOnce();
    expect(onDeleteDraft).toHaveBeenCalledOnce();
  });
});
