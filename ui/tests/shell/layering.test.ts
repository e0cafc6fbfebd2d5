// The root (shell/) sits above the areas and shared/ below them: an area that
// reached up into the root, or a shared part that reached into an area, would
// tie the layers into a knot again.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const src = resolve(__dirname, '../../src');

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? sources(join(dir, e.name)) : /\.tsx?$/.test(e.name) ? [join(dir, e.name)] : [],
  );
}

/** Each relative import of a file, as the folder under src/ it lands in ("shell", "shared", "bridge"). */
function importedAreas(file: string): { spec: string; area: string }[] {
  const text = readFileSync(file, 'utf8');
  const specs = [...text.matchAll(/(?:from|import)\s*\(?\s*'(\.[^']*)'/g)].map((m) => m[1]);
  return specs.map((spec) => ({ spec, area: relative(src, resolve(dirname(file), spec)).split(/[\\/]/)[0] }));
}

const areaOf = (file: string) => relative(src, file).split(/[\\/]/)[0];

describe('the interface layers', () => {
  const files = sources(src);

  it('has no view below the root import from it', () => {
    const upward = files
      .filter((f) => areaOf(f) !== 'shell' && areaOf(f) !== 'main.ts')
      .flatMap((f) => importedAreas(f).filter((i) => i.area === 'shell').map((i) => `${relative(src, f)} -> ${i.spec}`));
    expect(upward).toEqual([]);
  });

  it('has shared parts that need nothing of the areas', () => {
    const outward = files
      .filter((f) => areaOf(f) === 'shared')
      .flatMap((f) =>
        importedAreas(f)
          .filter((i) => i.area !== 'shared' && i.area !== 'bridge' && !i.spec.endsWith('.css'))
          .map((i) => `${relative(src, f)} -> ${i.spec}`),
      );
    expect(outward).toEqual([]);
  });
});
