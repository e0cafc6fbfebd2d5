// Every colour of the interface is a token of index.css with a value for both schemes;
// a colour written anywhere else would be one that dark mode misses.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const src = resolve(__dirname, '..', '..', 'src');
const files = (dir: string): string[] =>
  readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? files(join(dir, e.name)) : [join(dir, e.name)]));
const sources = files(src).filter((f) => /\.(css|tsx?)$/.test(f));

const COLOUR = /#[0-9a-fA-F]{3,8}\b|\b(?:rgba?|hsla?)\(|\b(?:white|black)\b(?=\s*[;}])/g;
const css = readFileSync(join(src, 'index.css'), 'utf8');
const blocks = [...css.matchAll(/:root \{([^}]*)\}/g)].map((m) => m[1]);
const tokens = (block: string) => new Set([...block.matchAll(/(--[\w-]+):/g)].map((m) => m[1]));

describe('colour tokens', () => {
  it('name a dark value for every light one', () => {
    const [light, dark] = blocks;
    const colourTokens = [...tokens(light)].filter((t) => new RegExp(`${t}:\\s*(#|rgba?\\()`).test(light));
    expect(colourTokens.length).toBeGreaterThan(20);
    expect(colourTokens.filter((t) => !tokens(dark).has(t))).toEqual([]);
    expect([...tokens(dark)].filter((t) => !tokens(light).has(t))).toEqual([]);
  });

  it('are the only colours written in the interface', () => {
    const stray: string[] = [];
    for (const file of sources) {
      let text = readFileSync(file, 'utf8');
      if (file.endsWith('index.css')) for (const b of blocks) text = text.replace(b, '');
      // Colours in code are only those of style strings; a "#" in a text or comment is not one.
      const lines = file.endsWith('.css') ? text.split('\n') : text.split('\n').filter((l) => /['"`]\s*(#[0-9a-fA-F]{3,8}|rgba?\()/.test(l));
      for (const line of lines) if (line.match(COLOUR)) stray.push(`${relative(src, file)}: ${line.trim()}`);
    }
    expect(stray).toEqual([]);
  });

  it('leave no component its own dark-scheme rule', () => {
    const rules = sources.filter((f) => f.endsWith('.css')).flatMap((f) => {
      const n = readFileSync(f, 'utf8').match(/prefers-color-scheme/g)?.length ?? 0;
      return f.endsWith('index.css') ? (n > 1 ? [f] : []) : n > 0 ? [f] : [];
    });
    expect(rules).toEqual([]);
  });
});
