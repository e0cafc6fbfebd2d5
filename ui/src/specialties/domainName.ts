// A domain's name becomes a folder of every person dossier it is added to, so
// the library takes only names the vault's segment rule accepts; a refused one
// would otherwise fail later, at the first "Add Domain".

export const DOMAIN_NAME_LABEL = 'Domain name';

// C0 and C1 controls, and the bidirectional embeddings and isolates that make a
// listed name show another name or extension: the characters the vault refuses.
// eslint-disable-next-line no-control-regex
const REFUSED = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/u;

/** The vault's refusal of the name as one folder, or null when it is accepted; the name is taken as given. */
export function domainNameError(name: string): string | null {
  if (name === '') return `${DOMAIN_NAME_LABEL} cannot be empty`;
  if (name === '.' || name.includes('..') || /[/\\]/.test(name) || REFUSED.test(name))
    return `${DOMAIN_NAME_LABEL} contains invalid path characters`;
  if (name.startsWith('_')) return `${DOMAIN_NAME_LABEL} must not start with '_'`;
  return null;
}
