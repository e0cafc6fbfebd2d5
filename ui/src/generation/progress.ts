// The running foreground call's state, held outside the root's state: a change
// redraws only the views that show it (the Generate row, the status panel, the
// report), not the whole window, so the click on Generate pays for no more.
import { useSyncExternalStore } from 'react';

export type GenerationStatus = 'idle' | 'sending' | 'receiving' | 'done';

export interface GenerationProgress {
  /** True while a foreground call runs. */
  loading: boolean;
  status: GenerationStatus;
  /** When the running call started (ms since the epoch); null when none runs. */
  startedAt: number | null;
}

export interface GenerationProgressStore {
  get(): GenerationProgress;
  set(changes: Partial<GenerationProgress>): void;
  subscribe(listener: () => void): () => void;
}

export function createGenerationProgress(): GenerationProgressStore {
  let state: GenerationProgress = { loading: false, status: 'idle', startedAt: null };
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    set(changes) {
      const next = { ...state, ...changes };
      if (next.loading === state.loading && next.status === state.status && next.startedAt === state.startedAt) return;
      state = next;
      for (const l of [...listeners]) l();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useGenerationProgress(store: GenerationProgressStore): GenerationProgress {
  return useSyncExternalStore(store.subscribe, store.get);
}

/** True while a foreground call or a pipeline runs: what blocks saving and a second Generate. */
export function useGenerating(store: GenerationProgressStore, pipelineRunning: boolean): boolean {
  return useGenerationProgress(store).loading || pipelineRunning;
}
