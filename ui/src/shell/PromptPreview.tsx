import { Send, Terminal } from 'lucide-react';
import { Dialog, DialogActions } from '../shared/Dialog';
import { MarkdownEditor, type MarkdownEditorProps } from '../shared/MarkdownEditor';
import type { PreviewData } from '../generation/preview';

export interface PromptPreviewProps {
  preview: PreviewData;
  canSend: boolean;
  onClose: () => void;
  onGenerateReport: () => void;
}

function PreviewEditor(props: Pick<MarkdownEditorProps, 'value' | 'height' | 'maxHeight' | 'showOutline' | 'className'>) {
  return <MarkdownEditor {...props} readOnly lineNumbers foldGutter variant="default" />;
}

export function PromptPreview({ preview, canSend, onClose, onGenerateReport }: PromptPreviewProps) {
  const unmapped = preview.unmappedVariables ?? [];
  return (
    <Dialog
      label="Prompt Preview"
      title={
        <>
          <Terminal size={18} aria-hidden /> Prompt Preview
        </>
      }
      onClose={onClose}
      className="preview-panel"
      backdropClassName="backdrop-blur"
    >
      <div className="dialog-scroll">
        <div className="preview-summary">{preview.summary}</div>
        {preview.route === 'server-recipe' ? (
          <section>
            <h3 className="preview-heading text-amber">Server Prompt</h3>
            <dl className="preview-rows">
              <dt>prompt_id</dt>
              <dd className="mono">{preview.serverPromptId}</dd>
              <dt>model</dt>
              <dd className="mono">{preview.serverPromptModel ?? '(from the prompt)'}</dd>
            </dl>
            {unmapped.length > 0 && <p className="preview-note">Sent empty (no matching form field): {unmapped.join(', ')}</p>}
          </section>
        ) : (
          <>
            <section>
              <h3 className="preview-heading">System Prompt (Hydrated)</h3>
              <PreviewEditor value={preview.systemPrompt ?? ''} height="200px" maxHeight="300px" showOutline className="text-xs italic mono" />
            </section>
            <section>
              <h3 className="preview-heading">
                Hydrated User Prompt (Template){preview.route === 'pipeline' ? ' — step 1 input' : ''}
              </h3>
              <PreviewEditor value={preview.userPrompt ?? ''} height="300px" maxHeight="400px" showOutline />
            </section>
          </>
        )}
        {preview.variables !== undefined && (
          <section>
            <h3 className="preview-heading">Variables Sent</h3>
            <PreviewEditor value={preview.variables} height="220px" maxHeight="320px" />
          </section>
        )}
        {(preview.sessionDocuments ?? []).map((doc, i) => (
          <section key={`${i}-${doc.label}`}>
            <h3 className="preview-heading">Session Document — {doc.label}</h3>
            <p className="preview-note">
              A separate LLM call made after the report. The finished report is spliced in where the consultation
              marker sits.
            </p>
            <PreviewEditor value={doc.userPrompt} height="200px" maxHeight="300px" showOutline />
          </section>
        ))}
      </div>
      <DialogActions
        cancelLabel="Close"
        onCancel={onClose}
        confirm={
          <button type="button" className="btn btn-primary" disabled={!canSend} onClick={onGenerateReport}>
            <Send size={14} aria-hidden /> Confirm &amp; Send
          </button>
        }
      />
    </Dialog>
  );
}
