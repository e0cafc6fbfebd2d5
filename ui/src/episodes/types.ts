// What the episode dialogs are opened on.
export type MoveTarget =
  | { kind: 'episode'; patient: string; fromSpecialty: string; episode: string }
  | { kind: 'report'; patient: string; fromSpecialty: string; fromEpisode: string; filename: string };

export type MoveDestination = { toSpecialty: string; toEpisode?: string };

export interface EditEpisodeTarget {
  patient: string;
  specialty: string;
  episode: string;
}
