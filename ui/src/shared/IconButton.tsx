import type { ReactNode } from 'react';

export interface IconButtonProps {
  children: ReactNode;
  onClick?: () => void;
  title?: string;
  ariaLabel?: string;
  isActive?: boolean;
  className?: string;
  disabled?: boolean;
  variant?: 'default' | 'ghost';
}

export function IconButton({
  children,
  onClick,
  title,
  ariaLabel,
  isActive = false,
  className = '',
  disabled = false,
  variant = 'default',
}: IconButtonProps) {
  return (
    <button
      type="button"
      className={`icon-button icon-button-${variant}${isActive ? ' is-active' : ''} ${className}`.trim()}
      onClick={onClick}
      title={title}
      aria-label={ariaLabel ?? title}
      aria-pressed={isActive || undefined}
      disabled={disabled}
    >
      {children}
    </button>
  );
}
