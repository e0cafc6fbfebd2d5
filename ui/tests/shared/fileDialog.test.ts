// Picking a file: the window's dialog gives a path; over `orvane serve` the
// browser's chooser gives a file, which is uploaded and stands as its copy.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pickOneFile } from '../../src/shared/fileDialog';
import { uploadFile } from '../../src/bridge';

interface Sent {
  url: string;
  init: RequestInit;
}
let sent: Sent[] = [];
let reply: () => Response;

beforeEach(() => {
  sent = [];
  sessionStorage.setItem('ov_token', 'tok');
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    sent.push({ url, init });
    return reply();
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.webkit;
});

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });

/** The user's answer to the next file chooser: a file, or closing it. The chooser's `accept` is kept. */
const accepted: string[] = [];
function chooserAnswers(file: File | null) {
  accepted.length = 0;
  vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
    expect(this.isConnected).toBe(true);
    accepted.push(this.accept);
    if (!file) return void this.dispatchEvent(new Event('cancel'));
    Object.defineProperty(this, 'files', { value: [file] });
    this.dispatchEvent(new Event('change'));
  });
}

describe('uploadFile', () => {
  it('sends the bytes with the token and the name, and resolves with the granted copy', async () => {
    reply = () => json('/tmp/orvane-vault-0/orvane_work_x/brief à.pdf');
    const path = await uploadFile(new File(['%PDF-1.4'], 'brief à.pdf'));
    expect(path).toBe('/tmp/orvane-vault-0/orvane_work_x/brief à.pdf');
    expect(sent[0].url).toBe('/upload?name=brief+%C3%A0.pdf&size=8');
    expect(sent[0].init.method).toBe('POST');
    expect((sent[0].init.headers as Record<string, string>)['X-Orvane-Token']).toBe('tok');
    expect(await (sent[0].init.body as File).text()).toBe('%PDF-1.4');
  });

  it('rejects with the back end error', async () => {
    const error = { type: 'ValidationError', message: 'Filename contains invalid path characters' };
    reply = () => json(error, 422);
    await expect(uploadFile(new File(['x'], '..'))).rejects.toEqual(error);
  });
});

describe('pickOneFile', () => {
  it('over serve, asks the browser for a file of the filter and uploads it', async () => {
    reply = () => json('/tmp/copy/visit.wav');
    chooserAnswers(new File(['RIFF'], 'visit.wav'));
    const path = await pickOneFile({ title: 'Select an audio file', filters: [{ name: 'Audio', extensions: ['wav', 'mp3'] }] });
    expect(path).toBe('/tmp/copy/visit.wav');
    expect(accepted).toEqual(['.wav,.mp3']);
    expect(sent.map((s) => s.url)).toEqual(['/upload?name=visit.wav&size=4']);
    expect(document.querySelectorAll('input[type=file]').length).toBe(0);
  });

  it('over serve, rejects with a text that names a file the back end could not take', async () => {
    reply = () => json({ type: 'FileWriteError', message: 'Not enough free disk space: the file needs 9.0 MB' }, 422);
    chooserAnswers(new File(['RIFF'], 'visit.wav'));
    await expect(pickOneFile()).rejects.toBe('Could not take visit.wav: Not enough free disk space: the file needs 9.0 MB');
  });

  it('over serve, sends nothing when the user closes the chooser', async () => {
    chooserAnswers(null);
    expect(await pickOneFile()).toBeNull();
    expect(sent).toEqual([]);
    expect(document.querySelectorAll('input[type=file]').length).toBe(0);
  });

  it('in the window, takes the path from its dialog', async () => {
    const postMessage = vi.fn(async () => ({ ok: true, value: ['/home/u/letter.pdf'] }));
    window.webkit = { messageHandlers: { orvane: { postMessage } } };
    expect(await pickOneFile({ title: 'Select a PDF', filters: [{ name: 'PDF', extensions: ['pdf'] }] })).toBe('/home/u/letter.pdf');
    expect(postMessage).toHaveBeenCalledWith({
      cmd: 'plugin:dialog|open',
      args: { options: { title: 'Select a PDF', multiple: false, directory: false, filters: [{ name: 'PDF', extensions: ['pdf'] }] } },
    });
    expect(sent).toEqual([]);
  });
});
