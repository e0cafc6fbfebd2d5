// Files the user picks to hand to the back end. The window's own dialog gives
// their paths; a browser against `orvane serve` has none, so the page asks
// with a file input and uploads the file, which the back end keeps as a
// granted copy whose path stands for it.
import { invoke, transport, uploadFile } from '../bridge';
import { errorText } from './errorText';

export interface FileFilter {
  name: string;
  extensions: readonly string[];
}

export interface PickOptions {
  title?: string;
  filters?: readonly FileFilter[];
}

/** The browser's own file chooser; null when the user closes it. */
function browserPick(filters: readonly FileFilter[] = []): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = filters.flatMap((f) => f.extensions.map((e) => `.${e}`)).join(',');
    input.style.display = 'none';
    const done = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => done(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => done(null), { once: true });
    document.body.appendChild(input);
    input.click();
  });
}

/** The path of one file the user picked, or null when they cancel; rejects with a text that names a file that could not be taken. */
export async function pickOneFile(options: PickOptions = {}): Promise<string | null> {
  if (transport() === 'http') {
    const file = await browserPick(options.filters);
    if (!file) return null;
    try {
      return await uploadFile(file);
    } catch (e) {
      throw `Could not take ${file.name}: ${errorText(e)}`;
    }
  }
  const picked = await invoke<string | string[] | null>('plugin:dialog|open', {
    options: {
      title: options.title,
      multiple: false,
      directory: false,
      ...(options.filters ? { filters: options.filters.map((f) => ({ name: f.name, extensions: [...f.extensions] })) } : {}),
    },
  });
  if (Array.isArray(picked)) return picked[0] ?? null;
  return picked ?? null;
}
