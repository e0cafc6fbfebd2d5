const levels = { debug: 0, info: 1, warn: 2, error: 3 } as const;
const threshold = levels.warn;

function enabled(level: keyof typeof levels): boolean {
  return levels[level] >= threshold;
}

export const logger = {
  debug: (...values: unknown[]): void => {
    if (enabled('debug')) console.debug(...values);
  },
  info: (...values: unknown[]): void => {
    if (enabled('info')) console.info(...values);
  },
  warn: (...values: unknown[]): void => {
    if (enabled('warn')) console.warn(...values);
  },
  error: (...values: unknown[]): void => {
    if (enabled('error')) console.error(...values);
  },
};
