// The report of the workspace: the text in the editor with its save, release, copy and fullscreen actions.
import type { Extension } from '@codemirror/state';
import type { RefObject } from 'react';
import { Check, Copy, FileText, LoaderCircle, Maximize2, RefreshCw, Save, Trash2, UserPlus } from 'lucide-react';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import type { ToastType } from '../shared/toasts';
import type { SaveState } from '../shared/saveState';
import type { CurrentReport } from '../vault/types';
import { ErrorLine } from '../episodes/ErrorLine';
import type { PipelineTrace } from '../pipelines/run';
import './reports.css';

export const seconds = (ms: number) => `${(ms / 1000).toFixed(1)}s`;

function PipelineTraceView({ trace }: { trace: PipelineTrace }) {
  const n = trace.steps.length;
  return (
    <details className="rp-thinking rp-trace">
      <summary>
        Pipeline Trace: {trace.pipelineName}{' '}
        <span className="rp-faint">
          {n} step{n === 1 ? '' : 's'} · {seconds(trace.totalDurationMs)}
        </span>
      </summary>
      <ol className="rp-trace-steps">
        {trace.steps.map((step, i) => (
          <li key={`${step.stepId}-${i}`} className="rp-trace-step">
            <details>
              <summary>
                <span className="rp-trace-num">{i + 1}.</span> {step.stepName}
                {step.skippedRemaining && <span className="chip chip-amber rp-trace-badge">Short-circuited</span>}
                <span className="rp-faint">
                  {' '}
                  {step.modelUsed} · {seconds(step.durationMs)}
                </span>
              </summary>
              <pre className="rp-thinking-text">{step.output}</pre>
            </details>
          </li>
        ))}
      </ol>
    </details>
  );
}

export interface ReportPanelProps {
  result: string;
  onResultChange: (text: string) => void;
  onNotify: (message: string, type?: ToastType) => unknown;
  thinking?: string | null;
  /** The trace of the last pipeline run, or none. */
  pipelineTrace?: PipelineTrace | null;
  currentReport: CurrentReport | null;
  isSaving: boolean;
  saveState: SaveState;
  loading: boolean;
  /** The workspace's error line. */
  error?: string | null;
  onSave: () => void;
  /** "Save as New", while a report is open. */
  onSaveAsNew: (() => void) | null;
  /** Release and Delete of a draft that is ready for review; none otherwise. */
  onRelease: (() => void) | null;
  onDeleteDraft: (() => void) | null;
  /** Force Stop of a report generating in the background; none otherwise. */
  onCancelGeneration: (() => void) | null;
  onFullscreen: () => void;
  onAddReferral: () => void;
  makeSelectionExt?: Extension[];
  reportSectionRef?: RefObject<HTMLElement | null>;
}

function SaveLabel({ saveState, open }: { saveState: SaveState; open: boolean }) {
  if (saveState === 'saving') return <><LoaderCircle size={14} className="spin" aria-hidden /> Saving...</>;
  if (saveState === 'saved') return <><Check size={14} aria-hidden /> Saved!</>;
  if (open) return <><RefreshCw size={14} aria-hidden /> Update Report</>;
  return <><Save size={14} aria-hidden /> Save to Vault</>;
}

export function ReportPanel({ reportSectionRef, ...p }: ReportPanelProps) {
  const open = p.currentReport !== null;
  const blocked = p.loading || p.isSaving;
  const status = p.currentReport?.status;
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(p.result);
      p.onNotify('Copied to clipboard', 'success');
    } catch {
      p.onNotify("Couldn't copy the report — the clipboard refused it", 'error');
    }
  };
  return (
    <section className="rp-panel" aria-label="Report" ref={reportSectionRef as RefObject<HTMLElement>}>
      {p.thinking && (
        <details className="rp-thinking">
          <summary>
            AI reasoning <span className="rp-faint">— troubleshooting only</span>
          </summary>
          <pre className="rp-thinking-text">{p.thinking}</pre>
        </details>
      )}
      {p.pipelineTrace && <PipelineTraceView trace={p.pipelineTrace} />}
      <div className="rp-head">
        <h2 className="rp-title">
          <FileText size={16} aria-hidden />
          {open ? 'Editing report' : 'Report'}
          {open && <span className="chip chip-amber">{p.currentReport!.filename.replace(/\.md$/, '')}</span>}
        </h2>
        {p.result !== '' && (
          <div className="rp-actions">
            <button type="button" className={`btn ${p.saveState === 'saved' || !open ? 'btn-green' : 'btn-amber'}`} disabled={blocked} onClick={p.onSave}>
              <SaveLabel saveState={p.saveState} open={open} />
            </button>
            {open && p.onSaveAsNew && (
              <button type="button" className="btn btn-secondary" disabled={blocked} onClick={p.onSaveAsNew}>
                Save as New
              </button>
            )}
            <button type="button" className="btn btn-secondary" title="Add a referral note that ends up in the person's todo.md" onClick={p.onAddReferral}>
              <UserPlus size={14} aria-hidden /> Refer
            </button>
            <button type="button" className="btn btn-secondary" onClick={() => void copy()}>
              <Copy size={14} aria-hidden /> Copy
            </button>
            <button type="button" className="icon-plain" title="Expand to fullscreen" aria-label="Expand to fullscreen" onClick={p.onFullscreen}>
              <Maximize2 size={16} aria-hidden />
            </button>
          </div>
        )}
      </div>
      <ErrorLine text={p.error} />
      {status === 'generating' && (
        <div className="rp-banner rp-banner-info" role="status">
          <div>
            <strong>Generating in background…</strong>
            <p className="rp-banner-text">If this seems stuck, you can force-stop the job.</p>
          </div>
          {p.onCancelGeneration && (
            <button type="button" className="btn btn-secondary btn-small" onClick={p.onCancelGeneration}>
              Force Stop
            </button>
          )}
        </div>
      )}
      {status === 'ready_for_review' && (
        <div className="rp-banner rp-banner-warn" role="status">
          <div>
            <strong>AI draft — review and release</strong>
            <p className="rp-banner-text">Make any edits, then release to mark this report as final.</p>
          </div>
          <div className="rp-actions">
            {p.onDeleteDraft && (
              <button type="button" className="btn btn-secondary btn-small" onClick={p.onDeleteDraft}>
                <Trash2 size={14} aria-hidden /> Delete
              </button>
            )}
            {p.onRelease && (
              <button type="button" className="btn btn-primary btn-small" disabled={blocked} onClick={p.onRelease}>
                Release
              </button>
            )}
          </div>
        </div>
      )}
      <div className="rp-editor">
        <MarkdownEditor
          value={p.result}
          onChange={p.onResultChange}
          height="100%"
          ariaLabel="Report text"
          lineNumbers
          foldGutter
          showOutline
          showBackToTop
          showDeleteGutter
          onLineDeleted={(kind) => p.onNotify(kind === 'section' ? 'Section deleted — undo with Ctrl+Z' : 'Line deleted — undo with Ctrl+Z', 'info')}
          extraExtensions={p.makeSelectionExt}
          containerClassName="fill"
        />
        {p.result.trim() === '' && !p.loading && (
          <div className="rp-empty" aria-hidden={false}>
            <p className="rp-empty-title">No report yet</p>
            <p className="rp-faint">Fill in the consultation on the left, then press Generate. You can also just start typing here to write one yourself.</p>
          </div>
        )}
      </div>
    </section>
  );
}
