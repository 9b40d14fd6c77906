// The shared folders of the page never reach into a feature: features build on
// them, not the other way round. A feature stands alone: what two features use
// lives in the shared folders, and the rest of the page reaches a feature only
// through its index.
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

/** The sources as [path under src/, text]. */
const FILES = Object.entries(SOURCES).map(([path, text]) => [path.replace(/^\.\.\/src\//, ''), text] as const);

/** The feature a path under src/ belongs to ('features/x/…' → 'x'), or undefined. */
const featureOf = (path: string): string | undefined => /^features\/([^/]+)/.exec(path)?.[1];

const FEATURES = [...new Set(FILES.map(([file]) => featureOf(file)).filter((f) => f !== undefined))].sort();

describe('layering of the page', () => {
  it('finds static, side-effect, dynamic and re-exporting imports', () => {
    const text = `import { a } from '../features/a/A';\nimport '../features/b';\nconst c = await import("../features/c/C");\nexport * from './y';`;
    expect(importedPaths('lib/x.ts', text)).toEqual(['features/a/A', 'features/b', 'features/c/C', 'lib/y']);
  });

  it('reads the sources', () => {
    expect(Object.keys(SOURCES).length).toBeGreaterThan(50);
  });

  it.each(SHARED)('%s/ imports nothing from features/', (folder) => {
    const offending = FILES.filter(([file]) => file.startsWith(`${folder}/`)).flatMap(([file, text]) =>
      importedPaths(file, text)
        .filter((path) => path === 'features' || path.startsWith('features/'))
        .map((path) => `${file} → ${path}`),
    );
    expect(offending).toEqual([]);
  });

  it('finds the features', () => {
    expect(FEATURES.length).toBeGreaterThan(5);
  });

  it('no feature imports another feature', () => {
    const offending = FILES.flatMap(([file, text]) => {
      const own = featureOf(file);
      if (own === undefined) return [];
      return importedPaths(file, text)
        .filter((path) => path === 'features' || (path.startsWith('features/') && featureOf(path) !== own))
        .map((path) => `${file} → ${path}`);
    });
    expect(offending).toEqual([]);
  });

  it.each(FEATURES)('features/%s has an index, and the page outside it imports only that', (feature) => {
    expect(FILES.some(([file]) => file === `features/${feature}/index.tsx`)).toBe(true);
    const offending = FILES.filter(([file]) => featureOf(file) !== feature).flatMap(([file, text]) =>
      importedPaths(file, text)
        .filter((path) => featureOf(path) === feature && path !== `features/${feature}`)
        .map((path) => `${file} → ${path}`),
    );
    expect(offending).toEqual([]);
  });
});
