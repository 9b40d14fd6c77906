// The shared folders of the page never reach into a feature: features build on
// them, not the other way round.
import { describe, expect, it } from 'vitest';

// Paths as '../src/lib/x.ts', relative to this folder.
const SOURCES = import.meta.glob<string>('../src/**/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true });
const SHARED = ['api', 'components', 'lib', 'state', 'gate', 'layout'];

/** Joins a relative import onto the folder of a file under src/ ('lib/x.ts'). */
function resolveImport(file: string, target: string): string {
  const parts = file.split('/').slice(0, -1);
  for (const part of target.split('/')) {
    if (part === '..') parts.pop();
    else if (part !== '.') parts.push(part);
  }
  return parts.join('/');
}

/** The paths under src/ that a source imports. */
function importedPaths(file: string, text: string): string[] {
  const targets = [...text.matchAll(/(?:\bfrom\s*|\bimport\s*\(?\s*)['"](\.{1,2}\/[^'"]*)['"]/g)].map((m) => m[1]);
  return targets.map((target) => resolveImport(file, target));
}

describe('layering of the page', () => {
  it('finds static, side-effect, dynamic and re-exporting imports', () => {
    const text = `import { a } from '../features/a/A';\nimport '../features/b';\nconst c = await import("../features/c/C");\nexport * from './y';`;
    expect(importedPaths('lib/x.ts', text)).toEqual(['features/a/A', 'features/b', 'features/c/C', 'lib/y']);
  });

  it('reads the sources', () => {
    expect(Object.keys(SOURCES).length).toBeGreaterThan(50);
  });

  it.each(SHARED)('%s/ imports nothing from features/', (folder) => {
    const offending = Object.entries(SOURCES)
      .map(([path, text]) => [path.replace(/^\.\.\/src\//, ''), text] as const)
      .filter(([file]) => file.startsWith(`${folder}/`))
      .flatMap(([file, text]) =>
        importedPaths(file, text)
          .filter((path) => path === 'features' || path.startsWith('features/'))
          .map((path) => `${file} → ${path}`),
      );
    expect(offending).toEqual([]);
  });
});
