// Ordinary Dutch words that are also surnames ("Bos", "de Groot", "van der
// Meer") or short names of organisations ("Groen" of "Hoveniersbedrijf
// Groen", "Oost" of "Thuiszorg Oost"). Written in lower case inside running
// text such a word is the word, not the name; the guard codes it only where
// the text places it as a name. Words as they fold (lower case, no
// diacritics).

/**
 * How a word behaves at the start of a sentence, where a capital says
 * nothing. A bare noun seldom opens a Dutch sentence ("De boer ...", not
 * "Boer ..."), so there it is a name; an opener does all the time ("Meer dan
 * 20 uur", "Zorg dat", "Bouw op", "Hart en longen: ...").
 */
export type WordKind = 'noun' | 'opener';

const NOUNS = [
  // surnames
  'akker', 'bakker', 'beek', 'beer', 'berg', 'bloem', 'boer', 'boom', 'bos', 'brink', 'broek', 'brouwer', 'brug', 'burg',
  'dam', 'dekker', 'dijk', 'duif', 'eik', 'graaf', 'haan', 'haas', 'ham', 'heuvel', 'hoek', 'hof', 'hout', 'hulst', 'jager',
  'jonker', 'kamp', 'kat', 'kerkhof', 'kok', 'koning', 'kooi', 'koopman', 'koster', 'kraai', 'kraan', 'kuiper', 'laan', 'leeuw',
  'leeuwen', 'linde', 'linden', 'mol', 'molen', 'molenaar', 'ploeg', 'poel', 'post', 'prins', 'put', 'roos', 'ruiter', 'schaap',
  'schilder', 'schipper', 'slager', 'sluis', 'smid', 'spek', 'steen', 'timmerman', 'tol', 'tuin', 'vaart', 'valk', 'veen',
  'veld', 'velden', 'vink', 'visser', 'vliet', 'vogel', 'vos', 'wal', 'water', 'werf', 'wiel', 'wijk', 'wolf', 'zee', 'zwaan',
  // short names of organisations
  'anker', 'baken', 'bron', 'haven', 'hoeve', 'horizon', 'kompas', 'poort',
];

const OPENERS = [
  // surnames: adjectives, adverbs, and nouns that open notes ("Man, 45 jaar")
  'blauw', 'bruin', 'geel', 'geest', 'goed', 'goede', 'grijs', 'groen', 'groot', 'hart', 'hoog', 'jong', 'klein',
  'kort', 'lang', 'lange', 'loon', 'man', 'meer', 'pas', 'plas', 'rood', 'sterk', 'voet', 'wit', 'zwart',
  // short names of organisations: directions and words of a trade
  'advies', 'bouw', 'centrum', 'licht', 'midden', 'noord', 'oost', 'thuis', 'welzijn', 'werk', 'west', 'wonen', 'zon', 'zorg',
  'zuid',
];

const KINDS = new Map<string, WordKind>([...NOUNS.map((w) => [w, 'noun'] as const), ...OPENERS.map((w) => [w, 'opener'] as const)]);

/** The kind of an ordinary word, given folded; none for a word that is only a name ("jansen", "smit"). */
export function ordinaryWord(folded: string): WordKind | null {
  return KINDS.get(folded) ?? null;
}

/**
 * Words before a name that make it one whatever its case: titles and forms of
 * address, folded and without their dot ("dhr.", "Mevrouw", "de heer").
 */
export const TITLES = new Set([
  'dhr', 'heer', 'meneer', 'mijnheer', 'mnr', 'mevr', 'mevrouw', 'mw', 'mej', 'mejuffrouw', 'juffrouw', 'fam', 'familie',
  'mr', 'mrs', 'ms', 'miss', 'dr', 'drs', 'ir', 'ing', 'prof', 'herr', 'frau', 'madame', 'monsieur', 'mme',
]);

/** Mail boxes of a role, not of a person: "info@", "planning@". */
export const ROLE_MAILBOXES = new Set([
  'admin', 'administratie', 'balie', 'contact', 'facturen', 'factuur', 'finance', 'hr', 'info', 'inkoop', 'kantoor', 'mail',
  'noreply', 'no-reply', 'office', 'personeelszaken', 'planning', 'pz', 'receptie', 'salaris', 'sales', 'secretariaat',
  'service', 'support', 'verkoop', 'verzuim',
]);
