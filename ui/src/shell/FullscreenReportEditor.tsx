import type { Extension } from '@codemirror/state';
import { Check, Copy, FileText, LoaderCircle, RefreshCw, Save, X } from 'lucide-react';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import { ModalPanel } from '../shared/Dialog';
import type { SaveState } from '../shared/saveState';
import { useGenerating, type GenerationProgressStore } from '../generation/progress';

export interface FullscreenReportEditorProps {
  text: string;
  onChange: (text: string) => void;
  /** File name of the saved report that is open, or null for a new result. */
  reportFile: string | null;
  saveState: SaveState;
  /** The foreground call; Save waits while it or a pipeline runs. */
  progress: GenerationProgressStore;
  pipelineRunning: boolean;
  onSave: () => void;
  onClose: () => void;
  /** The editors' selection actions for the editor "fs_report". */
  selectionExtensions?: Extension[];
}

export function FullscreenReportEditor({
  text,
  onChange,
  reportFile,
  saveState,
  progress,
  pipelineRunning,
  onSave,
  onClose,
  selectionExtensions,
}: FullscreenReportEditorProps) {
  const generating = useGenerating(progress, pipelineRunning);
  const saved = reportFile !== null;
  let saveLabel;
  if (saveState === 'saving') {
    saveLabel = (
      <>
        <LoaderCircle size={14} className="spin" aria-hidden /> Saving...
      </>
    );
  } else if (saveState === 'saved') {
    saveLabel = (
      <>
        <Check size={14} aria-hidden /> Saved!
      </>
    );
  } else if (saved) {
    saveLabel = (
      <>
        <RefreshCw size={14} aria-hidden /> Update Report
      </>
    );
  } else {
    saveLabel = (
      <>
        <Save size={14} aria-hidden /> Save to Vault
      </>
    );
  }
  const tone = saveState === 'saved' || !saved ? 'btn-green' : 'btn-amber';
  return (
    <ModalPanel label="Fullscreen report editor" onClose={onClose} layerClassName="dialog-layer fullscreen-layer" className="fullscreen-panel">
        <div className="dialog-head">
          <h2 className="dialog-title">
            <FileText size={18} aria-hidden />
            {saved ? 'Editing Report (Fullscreen)' : 'Report Result (Fullscreen Editor)'}
            {saved && <span className="chip chip-amber">{reportFile.replace(/\.md$/, '')}</span>}
          </h2>
          <div className="dialog-head-actions">
            <button
              type="button"
              className={`btn ${tone}`}
              disabled={generating || saveState === 'saving'}
              onClick={onSave}
            >
              {saveLabel}
            </button>
            <button type="button" className="btn btn-secondary" onClick={() => void navigator.clipboard?.writeText(text)}>
              <Copy size={14} aria-hidden /> Copy
            </button>
            <button type="button" className="icon-plain" title="Close fullscreen" aria-label="Close fullscreen" onClick={onClose}>
              <X size={18} aria-hidden />
            </button>
          </div>
        </div>
        <div className="fullscreen-body">
          <MarkdownEditor
            value={text}
            onChange={onChange}
            height="100%"
            reading
            lineNumbers
            foldGutter
            showOutline
            showBackToTop
            allowFullscreen={false}
            extraExtensions={selectionExtensions}
            containerClassName="fill"
          />
        </div>
    </ModalPanel>
  );
}
