/** The message of any error value: back-end errors, bridge refusals, exceptions. */
export function errorText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'object' && value !== null) {
    const message = (value as { message?: unknown }).message;
    if (typeof message === 'string') return message;
    if (typeof message === 'object' && message !== null) {
      const inner = (message as { message?: unknown }).message;
      if (typeof inner === 'string') return inner;
    }
    if (value instanceof Error) return value.message;
    try {
      return JSON.stringify(value);
    } catch {
      return '[unknown error]';
    }
  }
  return String(value);
}

/** The toast text of a user action that failed. */
export function failureText(action: string, error: unknown): string {
  return `Couldn't ${action} — ${errorText(error)}`;
}
