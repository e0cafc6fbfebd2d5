// The Session section's drop target for audio files dragged onto the window.
import { useEffect, useInsertionEffect, useRef, useState, type ReactNode } from 'react';
import './recording.css';
import { Loader2, Upload } from 'lucide-react';
import { listen } from '../bridge';
import { AUDIO_EXTENSIONS, isSupportedAudio } from './audio';

export interface AudioDropZoneProps {
  onFileDrop: (path: string) => void;
  isProcessing?: boolean;
  disabled?: boolean;
  children?: ReactNode;
  className?: string;
}

interface Point {
  x: number;
  y: number;
}
export interface WindowDrag {
  paths?: string[];
  position?: Point;
}

/** Whether a window position (device pixels) lies in the element's rectangle, borders included. */
export function pointInElement(position: Point | undefined, element: Element | null): boolean {
  if (!position || !element) return false;
  const ratio = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  const x = position.x / ratio;
  const y = position.y / ratio;
  const r = element.getBoundingClientRect();
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

/** Whether a window drop is one an audio drop zone takes: an audio file, inside an enabled zone. */
export function audioZoneTakesDrop(drop: WindowDrag | null | undefined, doc: Document = document): boolean {
  if (!(drop?.paths ?? []).some(isSupportedAudio)) return false;
  return [...doc.querySelectorAll('[data-audio-drop-zone]')].some((zone) => pointInElement(drop?.position, zone));
}

export const DROP_HINT = `Supported: ${AUDIO_EXTENSIONS.map((e) => `.${e}`).join(', ')}`;

export function AudioDropZone({ onFileDrop, isProcessing = false, disabled = false, children, className = '' }: AudioDropZoneProps) {
  const zone = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState(false);
  const overZone = useRef(false);
  const onDrop = useRef(onFileDrop);
  useInsertionEffect(() => {
    onDrop.current = onFileDrop;
  });

  useEffect(() => {
    if (disabled) return;
    const reset = () => {
      overZone.current = false;
      setDragging(false);
    };
    const stops = [
      listen<WindowDrag>('drag-enter', (e) => {
        overZone.current = pointInElement(e?.position, zone.current);
        setDragging(overZone.current);
      }),
      listen<WindowDrag>('drag-over', (e) => {
        overZone.current = pointInElement(e?.position, zone.current);
        setDragging(overZone.current);
      }),
      listen('drag-leave', reset),
      listen<WindowDrag>('drag-drop', (e) => {
        const over = overZone.current || pointInElement(e?.position, zone.current);
        const audio = (e?.paths ?? []).filter(isSupportedAudio);
        reset();
        if (over && audio.length > 0) onDrop.current(audio[0]);
      }),
    ];
    return () => {
      stops.forEach((stop) => stop());
      reset();
    };
  }, [disabled]);

  return (
    <div ref={zone} className={`audio-drop-zone ${className}`.trim()} data-audio-drop-zone={disabled ? undefined : ''}>
      {children}
      {dragging && !isProcessing && !disabled && (
        <div className="audio-drop-overlay" role="status">
          <Upload size={22} aria-hidden />
          <div className="audio-drop-title">Drop audio file to transcribe</div>
          <div className="audio-drop-hint">{DROP_HINT}</div>
        </div>
      )}
      {isProcessing && (
        <div className="audio-drop-overlay" role="status">
          <Loader2 size={22} className="spin" aria-hidden />
          <div className="audio-drop-title">Transcribing audio…</div>
          <div className="audio-drop-hint">This can take a moment for large files</div>
        </div>
      )}
    </div>
  );
}
