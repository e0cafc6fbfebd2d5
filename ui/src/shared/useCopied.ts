import { useCallback, useEffect, useState } from 'react';

/**
 * Writes a text to the clipboard and holds "copied" for `ms`; a refusal of the
 * clipboard is ignored, the text stays on screen.
 */
export function useCopied(ms = 2000): { copied: boolean; copy: (text: string) => Promise<void> } {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), ms);
    return () => clearTimeout(t);
  }, [copied, ms]);
  const copy = useCallback(async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
    } catch {
      /* refused */
    }
  }, []);
  return { copied, copy };
}
