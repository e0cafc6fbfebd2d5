// The low-balance notice and the two top-up dialogs, stacked notice < top-up < out of credit.
import { AlertTriangle, CheckCircle2, Loader2, X } from 'lucide-react';
import { ModalPanel } from '../shared/Dialog';
import { formatCredit, PACKS, type TopUpStatus } from './credit';
import type { CloudCredit } from './useCloudCredit';
import './credit.css';

export function LowBalanceNotice({ visible, onTopUp, onDismiss }: { visible: boolean; onTopUp: () => void; onDismiss: () => void }) {
  if (!visible) return null;
  return (
    <div className="cc-notice" role="alert">
      <AlertTriangle size={16} aria-hidden className="cc-warn-icon" />
      <span>Almost out of credit. Top up?</span>
      <button type="button" className="btn btn-primary btn-small" onClick={onTopUp}>
        Buy credit
      </button>
      <button type="button" className="icon-plain" aria-label="Close" onClick={onDismiss}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}

export interface CreditPackPickerProps {
  packs: readonly number[];
  status: TopUpStatus;
  error: string | null;
  onPick: (pack: number) => void;
}

export function CreditPackPicker({ packs, status, error, onPick }: CreditPackPickerProps) {
  if (status === 'waiting') {
    return (
      <div className="cc-state" role="status">
        <Loader2 size={22} className="spin" aria-hidden />
        <p className="cc-state-title">Waiting for payment…</p>
        <p className="cc-faint">Complete the payment in your browser. This window updates the credit automatically.</p>
      </div>
    );
  }
  if (status === 'success') {
    return (
      <div className="cc-state" role="status">
        <CheckCircle2 size={22} aria-hidden className="cc-ok-icon" />
        <p className="cc-state-title">Credit updated</p>
        <p className="cc-faint">Your payment has been processed. You can carry on working.</p>
      </div>
    );
  }
  return (
    <div className="cc-picker">
      {status === 'error' && error && (
        <p className="cc-error" role="alert">
          {error}
        </p>
      )}
      <div className="cc-packs">
        {packs.map((pack) => (
          <button key={pack} type="button" className="cc-pack" onClick={() => onPick(pack)}>
            <span className="cc-pack-amount">{formatCredit(pack, 'EUR')}</span>
            <span className="cc-faint">one-off</span>
          </button>
        ))}
      </div>
      <p className="cc-faint">Payment is handled securely by Stripe in your browser.</p>
    </div>
  );
}

interface ModalProps {
  label: string;
  layer: string;
  /** What Escape and the backdrop do; none where the user must choose. */
  onClose: (() => void) | null;
  children: React.ReactNode;
}

function CreditModal({ label, layer, onClose, children }: ModalProps) {
  return (
    <ModalPanel label={label} onClose={onClose} layerClassName={`dialog-layer ${layer}`} className="dialog-panel dialog-narrow cc-dialog">
      {children}
    </ModalPanel>
  );
}

export interface TopUpDialogProps extends CreditPackPickerProps {
  open: boolean;
  onClose: () => void;
}

export function TopUpDialog({ open, packs, status, error, onPick, onClose }: TopUpDialogProps) {
  if (!open) return null;
  const waiting = status === 'waiting';
  const close = waiting ? null : onClose;
  return (
    <CreditModal label="Buy credit" layer="cc-layer-topup" onClose={close}>
      <div className="dialog-head">
        <h2 className="dialog-title">Buy credit</h2>
        {!waiting && (
          <button type="button" className="icon-plain" aria-label="Close" onClick={onClose}>
            <X size={18} aria-hidden />
          </button>
        )}
      </div>
      <CreditPackPicker packs={packs} status={status} error={error} onPick={onPick} />
      {!waiting && (
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            {status === 'success' ? 'Done' : 'Close'}
          </button>
        </div>
      )}
    </CreditModal>
  );
}

export interface OutOfCreditDialogProps extends CreditPackPickerProps {
  open: boolean;
  onCancel: () => void;
}

export function OutOfCreditDialog({ open, packs, status, error, onPick, onCancel }: OutOfCreditDialogProps) {
  if (!open) return null;
  const waiting = status === 'waiting';
  return (
    <CreditModal label="You are out of credit" layer="cc-layer-out" onClose={null}>
      <div className="dialog-head cc-out-head">
        <AlertTriangle size={20} aria-hidden className="cc-danger-icon" />
        <h2 className="dialog-title">You are out of credit</h2>
      </div>
      <p>Top up to carry on working.</p>
      <CreditPackPicker packs={packs} status={status} error={error} onPick={onPick} />
      {!waiting && (
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" onClick={onCancel}>
            {status === 'success' ? 'Done' : 'Cancel'}
          </button>
        </div>
      )}
    </CreditModal>
  );
}

export function CloudCreditDialogs({ cloud }: { cloud: CloudCredit }) {
  return (
    <>
      <LowBalanceNotice
        visible={cloud.lowBalanceVisible}
        onTopUp={() => {
          cloud.dismissLowBalance();
          cloud.openTopUp();
        }}
        onDismiss={cloud.dismissLowBalance}
      />
      <TopUpDialog
        open={cloud.topUpOpen}
        packs={PACKS}
        status={cloud.topUpStatus}
        error={cloud.topUpError}
        onPick={(pack) => void cloud.startTopUp(pack)}
        onClose={cloud.closeTopUp}
      />
      <OutOfCreditDialog
        open={cloud.outOfCreditOpen}
        packs={PACKS}
        status={cloud.topUpStatus}
        error={cloud.topUpError}
        onPick={(pack) => void cloud.startTopUp(pack)}
        onCancel={cloud.closeOutOfCredit}
      />
    </>
  );
}
