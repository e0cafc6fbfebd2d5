// The tabs of the health dialog and the kinds of timeline entries they keep.
import type { ComponentType } from 'react';
import {
  Activity, BedDouble, CalendarDays, CircleQuestionMark, FileText, FlaskConical, Phone, Pill, ScanLine, StickyNote, Thermometer,
  type LucideProps,
} from 'lucide-react';
import { medicationSummary, questionSummary, symptomSummary } from './readers';
import type { TrackingEntry } from './types';

export type Icon = ComponentType<LucideProps>;

export interface EntryKind {
  id: string;
  label: string;
  icon: Icon;
  chipClass: string;
  manuallyAddable: boolean;
  summary?: (entry: TrackingEntry) => string | null;
}

export type TrackingModuleId = 'events' | 'questions' | 'symptoms' | 'medications';

export interface TrackingModule {
  id: TrackingModuleId;
  label: string;
  icon: Icon;
  kinds: EntryKind[];
}

const kind = (id: string, label: string, icon: Icon, colour: string, summary?: EntryKind['summary']): EntryKind => ({
  id,
  label,
  icon,
  chipClass: `trk-chip-${colour}`,
  manuallyAddable: !summary,
  summary,
});

/** In tab order; each panel but the timeline's is chosen by `id` in the dialog. */
export const TRACKING_MODULES: readonly TrackingModule[] = [
  {
    id: 'events',
    label: 'Timeline',
    icon: CalendarDays,
    kinds: [
      kind('appointment', 'Appointment', CalendarDays, 'blue'),
      kind('scan', 'Scan / imaging', ScanLine, 'violet'),
      kind('result', 'Test result', FlaskConical, 'teal'),
      kind('treatment', 'Treatment', Activity, 'amber'),
      kind('admission', 'Hospital stay', BedDouble, 'rose'),
      kind('call', 'Call / message', Phone, 'slate'),
      kind('note', 'Note', StickyNote, 'slate'),
    ],
  },
  { id: 'questions', label: 'Questions', icon: CircleQuestionMark, kinds: [kind('question', 'Question', CircleQuestionMark, 'indigo', questionSummary)] },
  { id: 'symptoms', label: 'Symptoms', icon: Thermometer, kinds: [kind('symptoms', 'Symptom check-in', Thermometer, 'emerald', symptomSummary)] },
  { id: 'medications', label: 'Medications', icon: Pill, kinds: [kind('medication', 'Medication change', Pill, 'sky', medicationSummary)] },
];

const ALL_KINDS = TRACKING_MODULES.flatMap((m) => m.kinds);
export const MANUAL_KINDS = ALL_KINDS.filter((k) => k.manuallyAddable);

export const findKind = (id: string): EntryKind | undefined => ALL_KINDS.find((k) => k.id === id);

/** How a kind missing from the registry is shown. */
export const UNKNOWN_KIND = { icon: FileText as Icon, chipClass: 'trk-chip-slate' };
