// What the episode dialogs are opened on.
import type { EpisodeRef } from '../specialties/targets';

export type MoveTarget =
  | { kind: 'episode'; patient: string; fromSpecialty: string; episode: string }
  | { kind: 'report'; patient: string; fromSpecialty: string; fromEpisode: string; filename: string };

export type MoveDestination = { toSpecialty: string; toEpisode?: string };

export interface EditEpisodeTarget {
  patient: string;
  specialty: string;
  episode: string;
}

/** The episode dialogs of the root's host. */
export type EpisodeModal =
  // Stays open after a failed move: the handler closes it.
  | { kind: 'moveItem'; target: MoveTarget; onConfirm: (dest: MoveDestination) => void }
  | {
      kind: 'editEpisode';
      target: EditEpisodeTarget;
      onEpisodeRenamed: (patient: string, specialty: string, oldName: string, newName: string) => void;
    }
  | { kind: 'episodeReferences'; target: EpisodeRef }
  | { kind: 'correspondence'; target: EpisodeRef }
  | { kind: 'history'; target: EpisodeRef };
