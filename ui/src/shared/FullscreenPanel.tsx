import type { ReactNode } from 'react';
import { X } from 'lucide-react';
import { ModalPanel } from './Dialog';

export interface FullscreenPanelProps {
  /** The heading, such as "Notes (Fullscreen)". */
  title: string;
  /** The panel's accessible name. */
  label: string;
  onClose: () => void;
  /** Buttons before "Close fullscreen". */
  actions?: ReactNode;
  children: ReactNode;
}

/**
 * A text of a dialog over the whole window, closed by "Close fullscreen" or
 * Escape; the dialog beneath stays open and gets the focus back.
 */
export function FullscreenPanel({ title, label, onClose, actions, children }: FullscreenPanelProps) {
  return (
    <ModalPanel label={label} onClose={onClose} layerClassName="fullscreen-text-layer" className="fullscreen-text">
      <div className="fullscreen-text-head">
        <h2 className="fullscreen-text-title">{title}</h2>
        <div className="fullscreen-text-actions">
          {actions}
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            <X size={15} aria-hidden /> Close fullscreen
          </button>
        </div>
      </div>
      {children}
    </ModalPanel>
  );
}
