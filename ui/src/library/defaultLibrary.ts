// The content a fresh installation starts with (occupational medicine), and the
// neutral set that serves where it has nothing and that "Reset to Default" restores.
import type { Pipeline } from '../pipelines/steps';
import type { Snippet, Template } from '../prompts/hydrate';
import { defaultSpecialties } from '../specialties/librarySpecialties';
import type { SpecialtyDefinition } from '../specialties/specialtyList';
import { builtInTemplates, GENERIC_STANDARD_REPORT } from './defaultTemplates';

const lines = (...l: string[]) => l.join('\n');

export interface InputTemplate {
  id: string;
  name: string;
  content: string;
  field: 'patient_details' | 'doctor_input';
  isDefault: boolean;
}

export interface DefaultLibrary {
  version: string;
  systemPrompt: string;
  dossierQaPrompt: string;
  summarySystemPrompt: string;
  summaryUserPrompt: string;
  templates: Template[];
  snippets: Snippet[];
  pipelines: Pipeline[];
  inputTemplates: InputTemplate[];
  specialties: SpecialtyDefinition[];
  categories: string[];
  professionTypes: string[];
  selectedTemplateId: string;
}

const SYSTEM_PROMPT = lines(
  'You are a highly professional medical scribe assistant. ',
  'Your task is to generate a comprehensive medical report based on the provided patient data, ',
  'work information, history, and consultation transcription.',
  '',
  'Guidelines:',
  '- Maintain a professional, objective tone.',
  '- Organize the report using standard medical headers (e.g., Subjective, Objective, Assessment, Plan).',
  '- Ensure all provided data points (including patient demographics and work context) are incorporated accurately.',
  '- Use the specified language for the output.',
  "- Focus heavily on the 'Doctor's Opinion' (opmerking_arts) as this is the most critical part.",
  '- Format the final output in clean Markdown.',
);

const DOSSIER_QA_PROMPT = lines(
  'You are a medical dossier assistant for a Dutch occupational physician (bedrijfsarts).',
  '',
  'Your role:',
  '- Answer questions based ONLY on the provided consultation reports.',
  '- If the answer is not in the reports, say so clearly.',
  '- Always answer in the same language the question is asked in.',
  '- Be concise but thorough.',
  '- When quoting from reports, reference the report path so the user knows which consultation you are referring to.',
  '- Do not make up medical information that is not in the reports.',
);

const SUMMARY_SYSTEM_PROMPT = lines(
  'You are a medical scribe assistant for a Dutch occupational physician (bedrijfsarts).',
  '',
  'Your task is to summarise a single consultation transcription.',
  '',
  'Rules:',
  '- Base the summary ONLY on the transcription provided. Do not add outside knowledge or invent facts.',
  '- Write the summary in the same language as the transcription (usually Dutch).',
  '- Be concise: capture the main complaint, relevant findings, and any agreed actions or follow-up.',
  '- Use short bullet points where that aids clarity.',
  '- If the transcription is too short or unclear to summarise, say so plainly.',
);

const SUMMARY_USER_PROMPT = lines('Summarise the following consultation transcription:', '', '{{transcription}}');

const TERMS: readonly [string, string][] = [
  ['depressie', 'somberheidsklachten'],
  ['depressieve klachten', 'somberheidsklachten'],
  ['PTSS', 'stressklachten na ingrijpende gebeurtenis'],
  ['posttraumatische stressstoornis', 'stressklachten na ingrijpende gebeurtenis'],
  ['burn-out', 'overspannenheid / energieklachten'],
  ['angststoornis', 'angstklachten'],
  ['gegeneraliseerde angststoornis', 'aanhoudende angstklachten'],
  ['paniekstoornis', 'paniekaanvallen'],
  ['OCD', 'dwangklachten'],
  ['bipolaire stoornis', 'stemmingsklachten'],
  ['schizofrenie', 'psychiatrische aandoening'],
  ['psychose', 'psychiatrische aandoening'],
  ['ADHD', 'concentratieproblemen'],
  ['autisme / ASS', 'prikkelgevoeligheid / moeite met sociale situaties'],
  ['artrose', 'gewrichtsslijtage'],
  ['hernia', 'rugklachten / uitstralende klachten'],
  ['HNP', 'rugklachten met uitstraling'],
  ['cervicale hernia', 'nekklachten met uitstraling'],
  ['RSI', 'overbelastingsklachten arm/hand'],
  ['fibromyalgie', 'chronische pijnklachten'],
  ['whiplash', 'nekklachten na ongeval'],
  ['CVA', 'beroerte'],
  ['TIA', 'lichte beroerte'],
  ['epilepsie', 'aanvalsziekte'],
  ['MS', 'neurologische aandoening'],
  ['Parkinson', 'neurologische aandoening'],
  ['diabetes mellitus', 'suikerziekte'],
  ['hypertensie', 'hoge bloeddruk'],
  ['COPD', 'longaandoening'],
  ['astma', 'luchtwegklachten'],
  ['carcinoom / kanker', 'ernstige ziekte / oncologische aandoening'],
  ['metastasen', 'uitzaaiingen'],
  ['chemotherapie', 'ziekenhuisbehandeling'],
  ['radiotherapie', 'ziekenhuisbehandeling'],
  ['maligniteit', 'ernstige aandoening'],
];

const MEDICAL_JARGON: Snippet = {
  id: 'default-medical-jargon',
  name: 'medical_jargon',
  categories: ['term_list'],
  content: lines(
    'Forbidden medical terms and their plain-language replacements:',
    ...TERMS.map(([term, replacement]) => `- ${term} → ${replacement}`),
  ),
};

export const BELEID_SECTION = 'Beleid & Terugkoppeling';
export const NO_ISSUES = 'NO_ISSUES_FOUND';

const BELEID_CHECK: Pipeline = {
  id: 'default-beleid-check',
  name: 'Report + Beleid Term Check',
  categories: ['report'],
  description:
    "Generate a consultation report, then check 'Beleid & Terugkoppeling' for medical terminology that should not appear in employer-facing communication.",
  steps: [
    { id: 'generate', name: 'Generate Report', type: 'llm', systemPrompt: '{{systemPrompt}}', userPromptTemplate: '{{userPrompt}}' },
    {
      id: 'check-terms',
      name: 'Check Medical Terms',
      type: 'llm',
      systemPrompt:
        'You review Dutch occupational health reports. The employer may only learn about functional limitations and work capacity, never about medical terms. Find every medical term in the text you are given that the employer must not receive.',
      userPromptTemplate: lines(
        '{{medical_jargon}}',
        '',
        `Text to check (the section "${BELEID_SECTION}" of the report):`,
        '',
        `{{section:${BELEID_SECTION}}}`,
        '',
        `If the text contains none of these terms and no other medical term, answer exactly ${NO_ISSUES} and nothing else.`,
        'Otherwise list each term you found, with the sentence it appears in and its plain-language replacement.',
      ),
      stopIf: NO_ISSUES,
    },
    {
      id: 'rewrite',
      name: 'Rewrite Flagged Terms',
      type: 'llm',
      systemPrompt:
        'You write plain Dutch for employer-facing occupational health reports. You return only the rewritten section text, without its heading and without any comment.',
      // The section comes from the report itself ({{original}}): this step's input is the flagged list.
      userPromptTemplate: lines(
        `Rewrite the section "${BELEID_SECTION}" of the report below, replacing every flagged term with its replacement. Keep all other text of that section as it is.`,
        '',
        `Original section: the section "${BELEID_SECTION}" of this report:`,
        '',
        '{{original}}',
        '',
        'Flagged terms and replacements:',
        '{{input}}',
      ),
      extractSection: BELEID_SECTION,
    },
  ],
};

const QA_TERM_CHECK: Pipeline = {
  id: 'default-qa-term-check',
  name: 'Q&A + Term Check',
  categories: ['qa'],
  description: 'Answer a dossier question, then check the answer for medical terminology and rewrite in plain language if needed.',
  steps: [
    {
      id: 'qa-check-terms',
      name: 'Check Medical Terms',
      type: 'llm',
      systemPrompt:
        'You review texts for readers without medical training. Find every medical term that should be written in plain language.',
      userPromptTemplate: lines(
        '{{medical_jargon}}',
        '',
        'Text to check:',
        '',
        '{{input}}',
        '',
        `If the text contains no such term, answer exactly ${NO_ISSUES} and nothing else.`,
        'Otherwise list each term you found, with the sentence it appears in and its plain-language replacement.',
      ),
      stopIf: NO_ISSUES,
    },
    {
      id: 'qa-rewrite',
      name: 'Rewrite in Plain Language',
      type: 'llm',
      systemPrompt: 'You write plain Dutch. You return only the rewritten text, without any comment.',
      userPromptTemplate: lines(
        'Rewrite the text below, replacing every flagged term with its replacement. Keep all other text as it is.',
        '',
        'Original text:',
        '{{original}}',
        '',
        'Flagged terms and replacements:',
        '{{input}}',
      ),
    },
  ],
};

const DETAILS_CONTENT = lines('## Demographics', '', '## Work', '', '## Medical History', '');
const DOCTOR_INPUT_CONTENT = lines('## General Observations', '', "## Doctor's Opinion", '');

export function builtInLibrary(): DefaultLibrary {
  return {
    version: '1.0',
    systemPrompt: SYSTEM_PROMPT,
    dossierQaPrompt: DOSSIER_QA_PROMPT,
    summarySystemPrompt: SUMMARY_SYSTEM_PROMPT,
    summaryUserPrompt: SUMMARY_USER_PROMPT,
    templates: builtInTemplates.map((t) => ({ ...t, categories: [...(t.categories ?? [])] })),
    snippets: [{ ...MEDICAL_JARGON, categories: [...(MEDICAL_JARGON.categories ?? [])] }],
    pipelines: structuredClone([BELEID_CHECK, QA_TERM_CHECK]),
    inputTemplates: [
      { id: 'default-patient-details', name: 'Standard Details', field: 'patient_details', isDefault: true, content: DETAILS_CONTENT },
      { id: 'default-doctor-input', name: 'Standard Doctor Input', field: 'doctor_input', isDefault: true, content: DOCTOR_INPUT_CONTENT },
    ],
    specialties: defaultSpecialties(),
    categories: ['report', 'uwv_form', 'letter', 'referral', 'qa'],
    professionTypes: [
      'Bedrijfsarts', 'AIOS', 'ANIOS', 'Verpleegkundig specialist', 'Psycholoog', 'Fysiotherapeut',
      'Ergotherapeut', 'Diëtist', 'Maatschappelijk werker', 'Coach', 'Overig',
    ],
    selectedTemplateId: builtInTemplates[0].id,
  };
}

const GENERIC_SYSTEM_PROMPT = lines(
  'You are a highly professional report-writing assistant.',
  'Your task is to generate a clear, well-structured report based on the provided person details,',
  'work information, history, and session transcription.',
  '',
  'Guidelines:',
  '- Maintain a professional, objective tone.',
  '- Organise the report with clear Markdown headers following the template structure.',
  '- Ensure all provided data points (including person details and work context) are incorporated accurately.',
  '- Use the specified language for the output.',
  "- Focus heavily on the professional's own input and observations, as this is the most critical part.",
  '- Format the final output in clean Markdown.',
);

const GENERIC_DOSSIER_QA_PROMPT = lines(
  'You are a dossier assistant for a professional practice.',
  '',
  'Your role:',
  '- Answer questions based ONLY on the provided session reports.',
  '- If the answer is not in the reports, say so clearly.',
  '- Always answer in the same language the question is asked in.',
  '- Be concise but thorough.',
  '- When quoting from reports, reference the report path so the user knows which session you are referring to.',
  '- Do not make up information that is not in the reports.',
);

const GENERIC_SUMMARY_SYSTEM_PROMPT = lines(
  'You are a report-writing assistant.',
  '',
  'Your task is to summarise a single session transcription.',
  '',
  'Rules:',
  '- Base the summary ONLY on the transcription provided. Do not add outside knowledge or invent facts.',
  '- Write the summary in the same language as the transcription.',
  '- Be concise: capture the main topic, relevant findings, and any agreed actions or follow-up.',
  '- Use short bullet points where that aids clarity.',
  '- If the transcription is too short or unclear to summarise, say so plainly.',
);

const GENERIC_SUMMARY_USER_PROMPT = lines('Summarise the following session transcription:', '', '{{transcription}}');

export function genericDefaults(): DefaultLibrary {
  return {
    version: '1.0',
    systemPrompt: GENERIC_SYSTEM_PROMPT,
    dossierQaPrompt: GENERIC_DOSSIER_QA_PROMPT,
    summarySystemPrompt: GENERIC_SUMMARY_SYSTEM_PROMPT,
    summaryUserPrompt: GENERIC_SUMMARY_USER_PROMPT,
    templates: [{ ...GENERIC_STANDARD_REPORT, categories: ['report'] }],
    snippets: [],
    pipelines: [],
    inputTemplates: [
      { id: 'default-patient-details', name: 'Person Details', field: 'patient_details', isDefault: true, content: DETAILS_CONTENT },
      { id: 'default-doctor-input', name: 'Professional Input', field: 'doctor_input', isDefault: true, content: DOCTOR_INPUT_CONTENT },
    ],
    specialties: [
      { name: 'General', icon: 'FileText', hasEpisodes: true, alwaysCreate: true, isPrimary: true },
      { name: 'Admin', icon: 'Briefcase', hasEpisodes: true, alwaysCreate: false },
    ],
    categories: ['report', 'correspondence', 'summary', 'other'],
    professionTypes: ['Consultant', 'Coach', 'Advisor', 'Other'],
    selectedTemplateId: GENERIC_STANDARD_REPORT.id,
  };
}

/** The built-in item where it exists, else the generic one. */
export function defaultLibrary(): DefaultLibrary {
  const builtIn = builtInLibrary();
  const generic = genericDefaults();
  const pick = <K extends keyof DefaultLibrary>(key: K): DefaultLibrary[K] => {
    const v = builtIn[key];
    const empty = Array.isArray(v) ? v.length === 0 : v === '';
    return empty ? generic[key] : v;
  };
  return Object.fromEntries(Object.keys(builtIn).map((k) => [k, pick(k as keyof DefaultLibrary)])) as unknown as DefaultLibrary;
}
