// The organisation record as the commands give and take it (snake_case), and
// the camelCase form the organisation dialog edits.

export type OrganizationType = 'client' | 'arbodienst' | 'referral';
export type ReferralType = 'direct' | 'arbodienst' | 'other';

export const ORGANIZATION_TYPES: readonly OrganizationType[] = ['client', 'arbodienst', 'referral'];

export interface DepartmentNode {
  name: string;
  children: DepartmentNode[];
}

export interface OrganizationContactRecord {
  phone?: string | null;
  email?: string | null;
  address?: string | null;
  postal_code?: string | null;
  city?: string | null;
  website?: string | null;
  contact_url?: string | null;
  aanmelden_url?: string | null;
}

export interface CaregiverProfessionalRecord {
  id: string;
  name: string;
  person_id?: string | null;
  title?: string | null;
  big_registration?: string | null;
  specializations?: string[] | null;
  direct_email?: string | null;
  direct_phone?: string | null;
  accepting_new_patients?: boolean;
  notes?: string | null;
}

export interface CompanyMetadata {
  name: string;
  organization_type?: OrganizationType | string | null;
  referral_type?: ReferralType | null;
  referral_agency_name?: string | null;
  notes?: string | null;
  departments?: DepartmentNode[] | null;
  deadline_hours?: number | null;
  care_types?: string[] | null;
  professionals?: CaregiverProfessionalRecord[] | null;
  contact?: OrganizationContactRecord | null;
  average_wait_time_days?: number | null;
  accepts_bedrijfsarts_referral?: boolean | null;
  insurance_notes?: string | null;
  /** Keys the record does not declare travel with it. */
  [key: string]: unknown;
}

export interface ContactForm {
  phone?: string;
  email?: string;
  address?: string;
  postalCode?: string;
  city?: string;
  website?: string;
  contactUrl?: string;
  aanmeldenUrl?: string;
}
export type ContactKey = keyof ContactForm;

export interface ProfessionalForm {
  id: string;
  personId?: string;
  name: string;
  title?: string;
  bigRegistration?: string;
  specializations?: string[];
  directEmail?: string;
  directPhone?: string;
  acceptingNewPatients: boolean;
  notes?: string;
}

export interface CompanyForm {
  name: string;
  organizationType: OrganizationType;
  referralType: ReferralType;
  referralAgencyName: string;
  notes: string;
  departments: DepartmentNode[];
  deadlineHours?: number;
  careTypes: string[];
  professionals: ProfessionalForm[];
  contact: ContactForm;
  averageWaitTimeDays?: number;
  acceptsBedrijfsartsReferral: boolean;
  insuranceNotes: string;
}

/** One entry of get_all_persons_summary. */
export interface ProfessionalSummary {
  person_id: string;
  name: string;
  folder_name?: string;
  professional_type?: string | null;
  big_registration?: string | null;
  [key: string]: unknown;
}

/** The organisation dialogs of the root's host. */
export type CompanyModal =
  // The organisation dialog, on a name or on the empty text to create one; `onSaved`
  // tells the view that opened it (the person dialog reloads its organisations).
  | { kind: 'companyDetail'; company: string; onSaved: (() => void) | null }
  // The quick creation of a client company; onCreated gets its name before the dialog opens on it.
  | { kind: 'newCompany'; onCreated: (name: string) => void };
