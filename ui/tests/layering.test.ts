// The shared folders of the page never reach into a feature: features build on
// them, not the other way round.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = resolve(__dirname, '../src');
const SHARED = ['api', 'components', 'lib', 'state', 'gate', 'layout'];

const sources = (dir: string): string[] =>
  readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? sources(join(dir, e.name)) : /\.tsx?$/.test(e.name) ? [join(dir, e.name)] : [],
  );

/** The files under src/ that a source imports, by their path relative to src/. */
function importedPaths(file: string, text: string): string[] {
  const specs = [...text.matchAll(/(?:\bfrom\s*|\bimport\s*\(?\s*)['"](\.{1,2}\/[^'"]*)['"]/g)].map((m) => m[1]);
  return specs.map((spec) => relative(SRC, resolve(dirname(file), spec)));
}

describe('layering of the page', () => {
  it('finds static, side-effect and dynamic imports', () => {
    const file = join(SRC, 'lib', 'x.ts');
    const text = `import { a } from '../features/a/A';\nimport '../features/b';\nconst c = await import("../features/c/C");\nexport * from './y';`;
    expect(importedPaths(file, text)).toEqual(['features/a/A', 'features/b', 'features/c/C', 'lib/y']);
  });

  it.each(SHARED)('%s/ imports nothing from features/', (folder) => {
    const offending = sources(join(SRC, folder)).flatMap((file) =>
      importedPaths(file, readFileSync(file, 'utf8'))
        .filter((path) => path === 'features' || path.startsWith('features/'))
        .map((path) => `${relative(SRC, file)} → ${path}`),
    );
    expect(offending).toEqual([]);
  });
});
