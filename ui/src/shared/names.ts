/** The header's label of a vault path: its last folder name. */
export function vaultLabel(vaultPath: string | null | undefined): string {
  if (!vaultPath) return 'Default vault';
  const parts = vaultPath.split(/[/\\]/).filter((p) => p !== '');
  return parts.length > 0 ? parts[parts.length - 1] : vaultPath;
}

/** A person folder name without its birth date: the text before the first " (". */
export function personName(folder: string): string {
  const cut = folder.indexOf(' (');
  return cut >= 0 ? folder.slice(0, cut) : folder;
}
