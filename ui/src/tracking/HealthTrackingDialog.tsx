// The episode's health record: the timeline and its three special tabs, and
// the attaching of files dropped onto a timeline entry.
import { useEffect, useInsertionEffect, useRef, useState } from 'react';
import { HeartPulse, LoaderCircle, X } from 'lucide-react';
import { localDate } from '../shared/dates';
import { errorText } from '../shared/errorText';
import { uploadEpisodeAttachment } from './api';
import { TRACKING_MODULES, type TrackingModuleId } from './kinds';
import { MedicationsPanel } from './MedicationsPanel';
import { QuestionsPanel } from './QuestionsPanel';
import { SymptomsPanel } from './SymptomsPanel';
import { TimelineEntryEditor } from './TimelineEntryEditor';
import { TimelinePanel, type PanelProps } from './TimelinePanel';
import { ModalPanel } from '../shared/Dialog';
import { useTrackingData } from './useTrackingData';
import type { Notify, PendingAttachment, TrackingEntry, TrackingTarget } from './types';
import './tracking.css';

export interface HealthTrackingDialogProps {
  isOpen: boolean;
  vaultPath: string | null | undefined;
  target: TrackingTarget | null;
  pendingAttachment: PendingAttachment | null;
  onAttachmentHandled: () => void;
  onClose: () => void;
  onNotify: Notify;
}

const PANELS: Partial<Record<TrackingModuleId, (p: PanelProps) => React.ReactNode>> = {
  questions: QuestionsPanel,
  symptoms: SymptomsPanel,
  medications: MedicationsPanel,
};

const fileName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

export function HealthTrackingDialog({
  isOpen, vaultPath, target, pendingAttachment, onAttachmentHandled, onClose, onNotify,
}: HealthTrackingDialogProps) {
  const tracking = useTrackingData(vaultPath, target, isOpen);
  const [tab, setTab] = useState<TrackingModuleId>('events');
  const [editorOpen, setEditorOpen] = useState(false);
  const [editing, setEditing] = useState<TrackingEntry | null>(null);
  const lastAttached = useRef<string | null>(null);
  const running = useRef(0);

  // The attaching run reads the latest lists and callbacks without restarting on them.
  const latest = useRef({ tracking, onNotify, onAttachmentHandled });
  useInsertionEffect(() => {
    latest.current = { tracking, onNotify, onAttachmentHandled };
  });

  useEffect(() => {
    if (!pendingAttachment || !target) return;
    const { entryId, paths } = pendingAttachment;
    const key = `${entryId}:${paths.join('|')}`;
    const l = latest.current;
    if (key === lastAttached.current) {
      l.onNotify('That file is already attached to this entry', 'info');
      l.onAttachmentHandled();
      return;
    }
    const run = ++running.current;
    let abandoned = false;
    const entry = l.tracking.entries.find((e) => e.id === entryId);
    if (!entry) {
      l.onNotify('That timeline entry no longer exists', 'error');
      l.onAttachmentHandled();
      return;
    }
    const vault = vaultPath ? vaultPath : null;
    void (async () => {
      const stored: string[] = [];
      const problems: string[] = [];
      for (const path of paths) {
        if (abandoned) break;
        try {
          stored.push(await uploadEpisodeAttachment(target, path, vault));
        } catch (e) {
          problems.push(`${fileName(path)}: ${errorText(e)}`);
        }
      }
      if (!abandoned && stored.length > 0) {
        try {
          await latest.current.tracking.updateEntry(entryId, { attachments: [...entry.attachments, ...stored] });
        } catch (e) {
          problems.push(errorText(e));
        }
      }
      const now = latest.current;
      if (abandoned) {
        if (running.current === run) now.onAttachmentHandled();
        return;
      }
      if (stored.length > 0) lastAttached.current = key;
      if (problems.length > 0) now.onNotify(`Attached ${stored.length}. Problems: ${problems.join('; ')}`, 'warning');
      else now.onNotify(`Attached ${stored.length} ${stored.length === 1 ? 'file' : 'files'} to "${entry.title}"`, 'success');
      now.onAttachmentHandled();
    })();
    return () => {
      abandoned = true;
    };
  }, [pendingAttachment, target, vaultPath]);


  if (!isOpen) return null;
  const today = localDate();
  const closeEditor = () => {
    setEditorOpen(false);
    setEditing(null);
  };
  const onEdit = (entry: TrackingEntry) => {
    setEditing(entry);
    setEditorOpen(true);
    setTab('events');
  };
  const props: PanelProps = { entries: tracking.entries, tracking, today, onNotify };
  const Panel = PANELS[tab];

  return (
    <ModalPanel label="Health tracking" onClose={onClose} className="dialog-panel trk-dialog">
        <div className="dialog-head">
          <div className="trk-head">
            <HeartPulse size={20} className="trk-head-icon" aria-hidden />
            <div>
              <h2 className="dialog-title">Health tracking</h2>
              {target && (
                <div className="trk-episode">
                  {target.patient} · {target.specialty} · {target.episode}
                </div>
              )}
            </div>
          </div>
          <button type="button" className="icon-plain" title="Close" aria-label="Close" onClick={onClose}>
            <X size={18} aria-hidden />
          </button>
        </div>
        {!target ? (
          <div className="trk-empty">
            <HeartPulse size={28} aria-hidden />
            <p>No episode selected.</p>
            <p className="trk-hint">
              Open a person and an episode in the sidebar, then choose the <b>Domain</b> in the main form — the timeline is stored with that
              episode.
            </p>
          </div>
        ) : (
          <>
            <div className="trk-tabs" role="tablist" aria-label="Health tracking">
              {TRACKING_MODULES.map((m) => (
                <button
                  key={m.id}
                  type="button"
                  role="tab"
                  id={`trk-tab-${m.id}`}
                  aria-selected={tab === m.id}
                  aria-controls="trk-tabpanel"
                  className={`trk-tab${tab === m.id ? ' is-active' : ''}`}
                  onClick={() => setTab(m.id)}
                  onKeyDown={(e) => {
                    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
                    const i = TRACKING_MODULES.findIndex((x) => x.id === tab);
                    const n = TRACKING_MODULES.length;
                    const next = TRACKING_MODULES[(i + (e.key === 'ArrowRight' ? 1 : n - 1)) % n];
                    setTab(next.id);
                    document.getElementById(`trk-tab-${next.id}`)?.focus();
                  }}
                >
                  <m.icon size={15} aria-hidden /> {m.label}
                </button>
              ))}
            </div>
            <div className="trk-content dialog-scroll" role="tabpanel" id="trk-tabpanel" aria-labelledby={`trk-tab-${tab}`}>
              {tracking.error && (
                <div className="trk-error" role="alert">
                  {tracking.error}
                </div>
              )}
              {tracking.loading && tracking.entries.length === 0 ? (
                <div className="trk-loading">
                  <LoaderCircle size={16} className="spin" aria-hidden /> Loading…
                </div>
              ) : Panel ? (
                <Panel {...props} />
              ) : (
                <>
                  {editorOpen ? (
                    <TimelineEntryEditor entry={editing} tracking={tracking} today={today} onClose={closeEditor} onNotify={onNotify} />
                  ) : (
                    <button type="button" className="btn btn-secondary trk-wide" onClick={() => setEditorOpen(true)}>
                      Add to the timeline
                    </button>
                  )}
                  <TimelinePanel {...props} onEdit={onEdit} />
                </>
              )}
            </div>
          </>
        )}
    </ModalPanel>
  );
}
