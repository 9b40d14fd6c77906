// The shared folders of the page never reach into a feature: features build on
// them, not the other way round. The shared folders themselves stand in an order,
// each importing only those below it. A feature stands alone: what two features use
// lives in the shared folders, and the rest of the page reaches a feature only
// through its index.
import { describe, expect, it } from 'vitest';

// Paths as '../src/lib/x.ts', relative to this folder.
const SOURCES = import.meta.glob<string>('../src/**/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true });
// Lowest first: the store's state, the back end's calls, the helpers, the parts of
// screens, the gate before the practice, the frame around the screens.
// docs/ARCHITECTURE.md shows the same order.
const SHARED = ['state', 'api', 'lib', 'components', 'gate', 'layout'];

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

/** The shared folder a path under src/ lies in, or undefined. */
const sharedOf = (path: string): string | undefined => SHARED.find((folder) => path.startsWith(`${folder}/`));

/** 'file → path' for each import of a shared folder by one at its rank or below, the same folder aside. */
function importsAgainstTheOrder(files: readonly (readonly [string, string])[]): string[] {
  return files.flatMap(([file, text]) => {
    const own = sharedOf(file);
    if (own === undefined) return [];
    return importedPaths(file, text)
      .filter((path) => {
        const used = sharedOf(`${path}/`);
        return used !== undefined && used !== own && SHARED.indexOf(used) > SHARED.indexOf(own);
      })
      .map((path) => `${file} → ${path}`);
  });
}

/** The node of a path under src/ in the graph of its folders: the feature, the top folder, or the file at the top. */
const nodeOf = (path: string): string => {
  const feature = featureOf(path);
  if (feature !== undefined) return `features/${feature}`;
  const slash = path.indexOf('/');
  return slash < 0 ? path.replace(/\.tsx?$/, '') : path.slice(0, slash);
};

/** The nodes of each cycle between folders (a strongly connected set of two or more), sorted. */
function folderCycles(files: readonly (readonly [string, string])[]): string[][] {
  const edges = new Map<string, Set<string>>();
  for (const [file, text] of files) {
    const from = nodeOf(file);
    for (const path of importedPaths(file, text)) {
      const to = nodeOf(path);
      if (to !== from) edges.set(from, (edges.get(from) ?? new Set()).add(to));
    }
  }
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const cycles: string[][] = [];
  const visit = (v: string) => {
    index.set(v, index.size);
    low.set(v, index.get(v)!);
    stack.push(v);
    for (const w of edges.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (stack.includes(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
    }
    if (low.get(v) !== index.get(v)) return;
    const component: string[] = [];
    let w: string;
    do {
      w = stack.pop()!;
      component.push(w);
    } while (w !== v);
    if (component.length > 1) cycles.push(component.sort());
  };
  for (const v of edges.keys()) if (!index.has(v)) visit(v);
  return cycles;
}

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

  it('each shared folder imports only those below it', () => {
    expect(importsAgainstTheOrder(FILES)).toEqual([]);
  });

  it('no folders import each other, through others or directly', () => {
    expect(folderCycles(FILES)).toEqual([]);
  });

  // The checkers on planted sources: an import up the order, a cycle through a
  // feature, and imports that keep to the rules.
  it('finds an import up the order and a cycle', () => {
    const planted = [
      ['api/mutations.ts', "import { isRecoveryCode } from '../gate/forms';\nimport { useAppStore } from '../state/appStore';"],
      ['gate/forms.ts', "import { api } from '../api/client';\nimport { x } from './own';"],
      ['lib/x.ts', "import { a } from '../features/a';"],
      ['features/a/index.tsx', "import { y } from '../../layout/Shell';"],
      ['layout/Shell.tsx', "import { x } from '../lib/x';"],
    ] as const;
    expect(importsAgainstTheOrder(planted)).toEqual(['api/mutations.ts → gate/forms']);
    expect(folderCycles(planted)).toEqual([
      ['api', 'gate'],
      ['features/a', 'layout', 'lib'],
    ]);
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
