/** A save of the report on screen: none running, running, or just done (shown a moment). */
export type SaveState = 'idle' | 'saving' | 'saved';
