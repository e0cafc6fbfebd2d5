// A domain's name becomes a folder of every person dossier it is added to, so
// the library takes only names the vault's segment rule accepts; a refused one
// would otherwise fail later, at the first "Add Domain".

export const DOMAIN_NAME_LABEL = 'Domain name';

// C0 and C1 controls, and the invisible characters (the bidirectional
// embeddings and isolates among them, which make a listed name show another
// name or extension) and line breaks: the characters the vault refuses.
// eslint-disable-next-line no-control-regex
const REFUSED = /[\u0000-\u001f\u007f-\u009f\p{Default_Ignorable_Code_Point}\p{Cf}\p{Zl}\p{Zp}]/u;

/** The vault's refusal of the name as one folder, or null when it is accepted; the name is taken as given. */
export function domainNameError(name: string): string | null {
  if (name === '') return `${DOMAIN_NAME_LABEL} cannot be empty`;
  if (name === '.' || name.includes('..') || /[/\\]/.test(name) || REFUSED.test(name))
    return `${DOMAIN_NAME_LABEL} contains invalid path characters`;
  if (name.startsWith('_')) return `${DOMAIN_NAME_LABEL} must not start with '_'`;
  return null;
}

const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** The domain of `others` that has this name, letter case and surrounding blanks aside. */
export const domainNameTaken = (name: string, others: readonly string[]): string | undefined => others.find((o) => sameName(o, name));

/**
 * The one check of a domain's name in the library's list, for a new one and a
 * renamed one alike: blank, the name of another domain (letter case and
 * surrounding blanks aside), or a name the vault refuses as a folder; null
 * when it passes.
 */
export function domainListNameError(name: string, others: readonly string[]): string | null {
  if (name.trim() === '') return `${DOMAIN_NAME_LABEL} cannot be empty`;
  const taken = domainNameTaken(name, others);
  if (taken !== undefined) return `A domain named "${taken.trim()}" already exists`;
  return domainNameError(name);
}

/** The check of each domain of the list against the others, in list order. */
export function domainListErrors(names: readonly string[]): (string | null)[] {
  return names.map((n, i) => domainListNameError(n, names.filter((_, j) => j !== i)));
}
