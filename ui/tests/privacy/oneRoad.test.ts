// Every text the interface sends to a model goes through the privacy guard:
// no file outside it names a command that sends text or a file to a model, so
// a new model call has to take a scope.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = join(__dirname, '..', '..', 'src');
const GUARD = join(SRC, 'privacy');
const MODEL_COMMANDS = /(['"`])(generate_report|start_background_report_generation|ocr_document)\1/;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return path === GUARD ? [] : sources(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

const isComment = (line: string) => /^\s*(\/\/|\/\*|\*)/.test(line);

describe('the one road to a model', () => {
  it('is the guard: no other file calls a model command', () => {
    const found = sources(SRC).flatMap((path) =>
      readFileSync(path, 'utf8')
        .split('\n')
        .map((line, i) => ({ line, at: `${relative(SRC, path)}:${i + 1}` }))
        .filter(({ line }) => !isComment(line) && MODEL_COMMANDS.test(line))
        .map(({ at, line }) => `${at}: ${line.trim()}`),
    );
    expect(found).toEqual([]);
  });

  it('finds such a call where there is one', () => {
    expect(MODEL_COMMANDS.test("invoke<string>('generate_report', args)")).toBe(true);
    expect(MODEL_COMMANDS.test('invoke("ocr_document", args)')).toBe(true);
    // The guard's own calls are what the search would find elsewhere.
    const guard = readFileSync(join(GUARD, 'guard.ts'), 'utf8');
    expect(['generate_report', 'start_background_report_generation', 'ocr_document'].every((c) => guard.includes(`'${c}'`))).toBe(true);
  });
});
