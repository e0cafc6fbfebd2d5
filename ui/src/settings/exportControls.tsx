// The export and import buttons of a settings or library file, and the line
// that reports how it went; the Settings and Library dialogs both show them.
import { Download, Upload, X } from 'lucide-react';
import './settings.css';

export interface BannerValue {
  type: 'success' | 'error';
  message: string;
}

/** The two buttons of an export file. */
export function ExportImport({ onExport, onImport }: { onExport: () => void; onImport: () => void }) {
  return (
    <>
      <button type="button" className="btn btn-secondary" onClick={onExport}>
        <Download size={14} aria-hidden /> Export
      </button>
      <button type="button" className="btn btn-secondary" onClick={onImport}>
        <Upload size={14} aria-hidden /> Import
      </button>
    </>
  );
}

/** The result line of an export or import; it can be dismissed. */
export function Banner({ banner, onDismiss }: { banner: BannerValue; onDismiss: () => void }) {
  return (
    <div className={banner.type === 'success' ? 'st-banner st-banner-success' : 'st-banner st-banner-error'} role="status">
      <span>{banner.message}</span>
      <button type="button" className="icon-plain" aria-label="Dismiss" onClick={onDismiss}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}
