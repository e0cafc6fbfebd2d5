import { Coins } from 'lucide-react';
import { pillColour, pillLabel, type MeResponse } from './credit';
import './credit.css';

export interface CloudCreditPillProps {
  me: MeResponse | null;
  loading: boolean;
  onClick: () => void;
}

export function CloudCreditPill({ me, loading, onClick }: CloudCreditPillProps) {
  const label = pillLabel(me, loading);
  return (
    <button
      type="button"
      className={`cc-pill cc-pill-${pillColour(me)}`}
      title="Orvane Vault cloud credit — click to top up"
      aria-label={`Cloud credit: ${label}`}
      data-testid="cloud-credit-pill"
      onClick={onClick}
    >
      <Coins size={14} aria-hidden /> <span>{label}</span>
    </button>
  );
}
