// "Move Report" / "Move Episode": picks the destination; the host does the move.
import { useEffect, useState } from 'react';
import { Dialog, DialogActions } from '../shared/Dialog';
import { personName } from '../shared/names';
import type { VaultIndex } from '../vault/types';
import { moveDomainChoices, moveEpisodeChoices } from './rules';
import type { MoveDestination, MoveTarget } from './types';
import './episodes.css';

export interface MoveItemDialogProps {
  isOpen: boolean;
  onClose: () => void;
  target: MoveTarget | null;
  vaultIndex: VaultIndex;
  onConfirm: (dest: MoveDestination) => void;
}

export function MoveItemDialog({ isOpen, onClose, target, vaultIndex, onConfirm }: MoveItemDialogProps) {
  const [toSpecialty, setToSpecialty] = useState('');
  const [toEpisode, setToEpisode] = useState('');
  // Each opening starts empty; a failed move keeps the choice, so it can be tried again.
  useEffect(() => {
    setToSpecialty('');
    setToEpisode('');
  }, [isOpen, target]);
  if (!isOpen || !target) return null;
  const entry = vaultIndex[target.patient];
  const domains = moveDomainChoices(target, entry);
  const episodes = moveEpisodeChoices(target, entry, toSpecialty);
  const report = target.kind === 'report';
  const canMove = domains.includes(toSpecialty) && (!report || (toEpisode !== '' && episodes.includes(toEpisode)));
  const move = () => {
    if (!canMove) return;
    onConfirm(report ? { toSpecialty, toEpisode } : { toSpecialty });
  };
  const from = report
    ? [personName(target.patient), target.fromSpecialty, target.fromEpisode, target.filename]
    : [personName(target.patient), target.fromSpecialty, target.episode];
  const title = `Move ${report ? 'Report' : 'Episode'}`;
  return (
    <Dialog title={title} label={title} onClose={onClose} className="ep-dialog">
      <div
        className="ep-body"
        role="presentation"
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.target as HTMLElement).tagName === 'SELECT' && canMove) {
            e.preventDefault();
            move();
          }
        }}
      >
        <div className="field">
          <span className="field-label">From</span>
          <p className="ep-from">{from.join('  /  ')}</p>
        </div>
        {domains.length === 0 ? (
          <p className="ep-muted">No other domains available for this person. Add one first.</p>
        ) : (
          <label className="field">
            <span className="field-label">Destination domain</span>
            <select
              className="form-input"
              value={toSpecialty}
              onChange={(e) => {
                setToSpecialty(e.target.value);
                setToEpisode('');
              }}
            >
              <option value="">— select domain —</option>
              {domains.map((d) => (
                <option key={d} value={d}>
                  {d}
                </option>
              ))}
            </select>
          </label>
        )}
        {report && toSpecialty !== '' &&
          (episodes.length === 0 ? (
            <p className="ep-muted">No episodes available in this domain. Pick another domain or create an episode first.</p>
          ) : (
            <label className="field">
              <span className="field-label">Destination episode</span>
              <select className="form-input" value={toEpisode} onChange={(e) => setToEpisode(e.target.value)}>
                <option value="">— select episode —</option>
                {episodes.map((ep) => (
                  <option key={ep} value={ep}>
                    {ep}
                  </option>
                ))}
              </select>
            </label>
          ))}
      </div>
      <DialogActions
        onCancel={onClose}
        confirm={
          <button type="button" className="btn btn-primary" disabled={!canMove} onClick={move}>
            Move
          </button>
        }
      />
    </Dialog>
  );
}
