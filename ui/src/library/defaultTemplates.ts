// The report templates of the built-in library. All but the first open with a
// front-matter block naming their category.
import type { Template } from '../prompts/hydrate';

const lines = (...l: string[]) => l.join('\n');

const head = (category: string, description: string) =>
  lines('---', `categories: [${category}]`, `description: ${description}`, '---', '');

const STANDARD_REPORT = lines(
  '# Medical Report',
  '**Date:** {{date}}',
  '**Doctor:** {{professional_name}}',
  '**Supervisor:** {{supervisor}}',
  '',
  '## Patient Information',
  '- **Name:** {{person_name}}',
  '- **Date of Birth:** {{date_of_birth}}',
  '- **Company:** {{company_name}}',
  '- **Details:** {{person_data}}',
  '- **Work:** {{work}}',
  '- **First Sick Day:** {{first_sick_day_date}}',
  '',
  '## History & Context',
  '{{person_history}}',
  '',
  '## Consultation Summary',
  '{{transcription}}',
  '',
  '## Observations',
  '{{opmerking}}',
  '',
  "## Doctor's Opinion",
  '{{opmerking_arts}}',
  '',
  '---',
  '*Report generated in {{Language}}*',
);

const MISSING = 'Noem onder "Ontbrekende informatie" welke gegevens in de verslagen ontbreken om dit volledig in te vullen.';

const PROBLEEMANALYSE = head('uwv_form', 'Probleemanalyse voor het UWV op basis van de verslagen in de context') + lines(
  'Stel op basis van de consultverslagen in de context een probleemanalyse op, klaar om in te dienen bij het UWV.',
  'Schrijf in het Nederlands, zakelijk en feitelijk. Gebruik uitsluitend informatie uit de verslagen.',
  '',
  'Gebruik precies deze indeling:',
  '',
  '## 1. Administratieve gegevens',
  '## 2. Beschrijving problematiek',
  '## 3. Diagnose / classificatie',
  '## 4. Prognose',
  '## 5. Advies re-integratie',
  '',
  MISSING,
);

const FML = head('uwv_form', 'Functionele Mogelijkheden Lijst in zes domeinen') + lines(
  'Stel op basis van de verslagen in de context een Functionele Mogelijkheden Lijst (FML) op. Schrijf in het Nederlands.',
  '',
  'Beoordeel per domein elk relevant item met precies een van deze waarderingen: "Geen beperking", "Licht beperkt", "Matig beperkt", "Sterk beperkt" of "Niet mogelijk", gevolgd door een korte toelichting.',
  '',
  '## 1. Persoonlijk functioneren',
  '## 2. Sociaal functioneren',
  '## 3. Aanpassing aan fysieke omgevingseisen',
  '## 4. Dynamische handelingen',
  '## 5. Statische houdingen',
  '## 6. Werktijden',
  '',
  'Noem de domeinen die op basis van de verslagen niet te beoordelen zijn, met de reden.',
);

const INZETBAARHEID = head('uwv_form', 'Inzetbaarheidsprofiel op basis van de verslagen in de context') + lines(
  'Stel op basis van de verslagen in de context een inzetbaarheidsprofiel op. Schrijf in het Nederlands, concreet en functioneel.',
  '',
  '## 1. Samenvatting beperkingen',
  '## 2. Huidige werksituatie',
  '## 3. Mogelijkheden voor arbeid',
  '## 4. Re-integratie advies',
  '## 5. Behandeling en interventies',
  '',
  MISSING,
);

const LETTER_MISSING = 'Zet onder de brief "NB: ontbrekende gegevens" met de gegevens die nodig waren maar ontbreken.';

const LETTER_COLLEAGUE = head('letter', 'Brief aan een collega-arts') + lines(
  'Schrijf de tekst van een brief aan een collega-arts over deze patiënt, in een collegiale toon, op basis van de context.',
  '',
  '1. Aanhef en aanleiding van de brief',
  '2. Korte voorgeschiedenis',
  '3. Huidige klachten en bevindingen',
  '4. Belastbaarheid en werksituatie',
  '5. Vraagstelling aan de collega',
  '6. Afsluiting',
  '',
  'Sluit af met "Met collegiale groet," en daaronder [Naam afzender].',
  LETTER_MISSING,
);

const LETTER_UWV = head('letter', 'Formele brief aan het UWV') + lines(
  'Schrijf de tekst van een formele brief aan het UWV over deze werknemer, op basis van de context.',
  '',
  '1. Aanhef en onderwerp',
  '2. Aanleiding',
  '3. Verloop van het verzuim',
  '4. Medische beoordeling in functionele termen',
  '5. Advies en verzoek',
  '6. Afsluiting',
  '',
  'Sluit af met "Hoogachtend," en daaronder [Naam afzender] en [BIG-registratienummer].',
  LETTER_MISSING,
);

const LETTER_EMPLOYER = head('letter', 'Brief aan de werkgever over de belastbaarheid') + lines(
  'Schrijf de tekst van een brief aan de werkgever over de mogelijkheden en beperkingen van de werknemer voor werk.',
  '',
  'Belangrijk: noem geen diagnose, geen behandeling en geen medische voorgeschiedenis. Beschrijf uitsluitend de belastbaarheid, de functionele beperkingen, de verwachte duur en het advies voor werk.',
  '',
  'Sluit af met "Met vriendelijke groet," en daaronder [Naam afzender].',
  LETTER_MISSING,
);

const referral = (recipient: string, focus: string) => lines(
  `Schrijf de tekst van een verwijzingsmail aan ${recipient}.`,
  'Richt de mail aan de ontvanger die in de context is gegeven, of gebruik [Naam ontvanger] en [Praktijk] als die ontbreekt.',
  focus,
  '',
  '1. Aanhef',
  '2. Reden van verwijzing',
  '3. Vermelding "Met toestemming van patiënt"',
  '4. Relevante voorgeschiedenis',
  '5. Huidige klachten en beperkingen',
  '6. Werksituatie en belasting',
  '7. Vraagstelling',
  '8. Praktische gegevens en bereikbaarheid',
  '9. Afsluiting',
  '',
  'Sluit af met "Met collegiale groet," en daaronder [Naam afzender].',
  '',
  'Zet na de mail een sectie "## Ontbrekende informatie" met elk ontbrekend gegeven als vraag.',
);

const REFERRAL_PSYCHOLOGIST = head('referral', 'Verwijzing naar een psycholoog') + referral(
  'een psycholoog',
  'Leg de nadruk op de psychische klachten, het beloop en de invloed op het werk.',
);

const REFERRAL_PHYSIO = head('referral', 'Verwijzing naar een fysiotherapeut') + referral(
  'een fysiotherapeut',
  'Leg de nadruk op de lichamelijke beperkingen en de fysieke belasting in het werk.',
);

const REFERRAL_GENERIC = head('referral', 'Verwijzing naar een zorgverlener') + referral(
  'een zorgverlener',
  'Stem inhoud en vraagstelling af op het vakgebied van de ontvanger.',
);

export const builtInTemplates: readonly Template[] = [
  { id: 'default', name: 'Standard Report', categories: ['report'], content: STANDARD_REPORT },
  { id: 'default-uwv-probleemanalyse', name: 'Probleemanalyse', categories: ['uwv_form'], content: PROBLEEMANALYSE },
  { id: 'default-uwv-fml', name: 'FML (Functionele Mogelijkheden Lijst)', categories: ['uwv_form'], content: FML },
  { id: 'default-uwv-inzetbaarheidsprofiel', name: 'Inzetbaarheidsprofiel', categories: ['uwv_form'], content: INZETBAARHEID },
  { id: 'default-letter-colleague', name: 'Brief aan collega', categories: ['letter'], content: LETTER_COLLEAGUE },
  { id: 'default-letter-uwv', name: 'Brief aan UWV', categories: ['letter'], content: LETTER_UWV },
  { id: 'default-letter-employer', name: 'Brief aan werkgever', categories: ['letter'], content: LETTER_EMPLOYER },
  { id: 'default-referral-psychologist', name: 'Verwijzing psycholoog', categories: ['referral'], content: REFERRAL_PSYCHOLOGIST },
  { id: 'default-referral-physiotherapist', name: 'Verwijzing fysiotherapeut', categories: ['referral'], content: REFERRAL_PHYSIO },
  { id: 'default-referral-generic', name: 'Generieke verwijzing', categories: ['referral'], content: REFERRAL_GENERIC },
];

export const GENERIC_STANDARD_REPORT: Template = {
  id: 'default',
  name: 'Standard Report',
  categories: ['report'],
  content: lines(
    '# Session Report',
    '**Date:** {{date}}',
    '**Professional:** {{professional_name}}',
    '**Supervisor:** {{supervisor}}',
    '',
    '## Person Information',
    '- **Name:** {{person_name}}',
    '- **Date of Birth:** {{date_of_birth}}',
    '- **Organisation:** {{company_name}}',
    '- **Details:** {{person_data}}',
    '- **Work:** {{work}}',
    '',
    '## History & Context',
    '{{person_history}}',
    '',
    '## Session Summary',
    '{{transcription}}',
    '',
    '## Professional Input',
    '{{professional_input}}',
    '',
    '---',
    '*Report generated in {{Language}}*',
  ),
};
