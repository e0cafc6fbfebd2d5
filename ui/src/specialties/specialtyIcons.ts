// Specialty icons by the names stored in the specialty list; an explicit map keeps the
// bundle to the icons that can be chosen.
import {
  Activity,
  Baby,
  Bone,
  Brain,
  BrainCircuit,
  BrainCog,
  Briefcase,
  Crosshair,
  Droplets,
  Dumbbell,
  Ear,
  Eye,
  FileText,
  FlaskConical,
  Hand,
  Heart,
  HeartPulse,
  Pill,
  ScanLine,
  Scissors,
  Shield,
  Stethoscope,
  Syringe,
  Thermometer,
  Wind,
  Wrench,
  type LucideIcon,
} from 'lucide-react';

const byName: Record<string, LucideIcon> = {
  Activity,
  Baby,
  Bone,
  Brain,
  BrainCircuit,
  BrainCog,
  Briefcase,
  CrosshairIcon: Crosshair,
  Droplets,
  Dumbbell,
  Ear,
  Eye,
  FileText,
  FlaskConical,
  Hand,
  Heart,
  HeartPulse,
  Pill,
  ScanLine,
  Scissors,
  Shield,
  Stethoscope,
  Syringe,
  Thermometer,
  Wind,
  Wrench,
};

export function specialtyIcon(name: string | undefined): LucideIcon {
  return (name && byName[name]) || FileText;
}

/** An icon's name in words: "HeartPulse" → "Heart pulse"; the stored name's "Icon" suffix is dropped. */
export function iconLabel(name: string): string {
  const words = name.replace(/Icon$/, '').replace(/([a-z])([A-Z])/g, '$1 $2');
  return words.charAt(0) + words.slice(1).toLowerCase();
}
