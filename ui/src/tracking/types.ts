// The records of an episode's tracking file and the vault's time log, as the back end sends them.

export interface TrackingEntry {
  id: string;
  date: string;
  time: string | null;
  kind: string;
  title: string;
  detail: string;
  reportPath: string | null;
  attachments: string[];
  data: unknown;
  createdAt: number;
  updatedAt: number;
}

export interface Medication {
  id: string;
  name: string;
  dose: string;
  purpose: string;
  note: string;
}

export interface TrackingFile {
  entries: TrackingEntry[];
  medications: Medication[];
  medicationsConfirmedAt: string | null;
}

/** The episode a health record belongs to. */
export interface TrackingTarget {
  patient: string;
  specialty: string;
  episode: string;
}

/** Files dropped onto a timeline entry, waiting to be attached. */
export interface PendingAttachment {
  entryId: string;
  paths: string[];
}

export type NoticeKind = 'success' | 'error' | 'info' | 'warning';
export type Notify = (text: string, kind: NoticeKind) => void;

export type TimeScope = 'private' | 'company' | 'person';

export interface TimeEntry {
  id: string;
  date: string;
  minutes: number;
  scope: TimeScope;
  companyName: string | null;
  personName: string | null;
  note: string;
  createdAt: number;
}
