import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../src/bridge';
import { GenerationStatus } from '../../src/generation/GenerationStatus';
import { GenerationWarmUp } from '../../src/generation/GenerationWarmUp';
import { PipelineProgress } from '../../src/generation/PipelineProgress';
import { PromptPreview } from '../../src/shell/PromptPreview';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn() }));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('GenerationStatus', () => {
  it('counts the seconds every 100 ms and names the stage', () => {
    vi.useFakeTimers();
    const start = Date.now();
    const { rerender } = render(<GenerationStatus status="sending" startedAt={start} />);
    expect(screen.getByText('Generation Status')).toBeTruthy();
    expect(screen.getByText('0.0s')).toBeTruthy();
    expect(screen.getByText('Sending to Provider...')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1250));
    expect(screen.getByText('1.2s')).toBeTruthy();
    rerender(<GenerationStatus status="receiving" startedAt={start} />);
    act(() => vi.advanceTimersByTime(100));
    expect(screen.getByText('1.3s')).toBeTruthy();
    expect(screen.getByText('Receiving Response...')).toBeTruthy();
    const stages = screen.getAllByRole('listitem').map((li) => [li.textContent, li.dataset.state]);
    expect(stages).toEqual([['Hydrate', 'done'], ['Send', 'done'], ['Process', 'active']]);
  });
});

describe('GenerationWarmUp', () => {
  // The panel is laid out, and the code run, once ahead of the first call; the
  // panel must never be seen, heard or left ticking, and nothing is read or sent.
  it('draws the panel hidden once at an idle moment, takes it away at the next, and never again', () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn');
    const panel = () => document.querySelector('.gen-warmup');
    const first = render(<GenerationWarmUp />);
    expect(panel()).toBeNull();
    act(() => vi.advanceTimersByTime(50));
    expect(panel()?.getAttribute('aria-hidden')).toBe('true');
    expect(screen.queryByRole('group', { name: 'Generation Status' })).toBeNull();
    act(() => vi.advanceTimersByTime(50));
    expect(panel()).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
    first.unmount();
    render(<GenerationWarmUp />);
    act(() => vi.advanceTimersByTime(1000));
    expect(panel()).toBeNull();
    expect(vi.mocked(invoke)).not.toHaveBeenCalled();
    // Its made-up prompts fill every placeholder they hold.
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('PipelineProgress', () => {
  it('shows the step, its name and one bar per step', () => {
    render(<PipelineProgress status={{ running: true, currentStep: 2, totalSteps: 3, currentStepName: 'Check', error: '' }} />);
    expect(screen.getByText('Pipeline: Step 2/3')).toBeTruthy();
    expect(screen.getByText('Check...')).toBeTruthy();
    const bars = [...screen.getByRole('progressbar').children].map((b) => (b as HTMLElement).dataset.state);
    expect(bars).toEqual(['done', 'current', 'waiting']);
  });
});

describe('PromptPreview', () => {
  it('marks the user prompt as the first step input of a pipeline and boxes each session document', () => {
    render(
      <PromptPreview
        preview={{
          route: 'pipeline',
          summary: 'The "Check" pipeline runs instead of a single call',
          systemPrompt: 'sys',
          userPrompt: 'user',
          sessionDocuments: [{ label: 'GP letter', reportType: 'gp_letter', userPrompt: '[[CONSULTATION]]' }],
          pipeline: { name: 'Check', stepCount: 2 },
        }}
        canSend
        onClose={() => {}}
        onGenerateReport={() => {}}
      />,
    );
    expect(screen.getByText('System Prompt (Hydrated)')).toBeTruthy();
    expect(screen.getByText('Hydrated User Prompt (Template) — step 1 input')).toBeTruthy();
    expect(screen.getByText('Session Document — GP letter')).toBeTruthy();
    expect(
      screen.getByText('A separate LLM call made after the report. The finished report is spliced in where the consultation marker sits.'),
    ).toBeTruthy();
    expect(screen.queryByText('Variables Sent')).toBeNull();
  });
});
