// The interface's areas point one way: each imports only from the areas listed
// before it, and no file reaches itself through its imports. At the bottom the
// bridge, lib/ and shared/. Then the domain areas in the order the data takes:
// the consultation's form and prompts, the product's defaults, the names guard,
// the vault's specialties and index, the settings; the areas built on them
// (recordings, organisations, episodes, memory, persons, to-dos, credit); the
// runs of a model and the dialogs that start them. Then the views that gather
// them all (reports/, generation/, workspace/), and the window's shell/ (its
// sidebar, Settings dialog and modal host) at the top.
const AREAS = [
  'bridge.ts', 'lib', 'shared', 'index.css',
  'update', 'tracking',
  'prompts', 'defaults', 'privacy', 'specialties', 'vault', 'settings',
  'recording', 'companies', 'episodes', 'memory', 'persons', 'todos', 'credit',
  'pipelines', 'library', 'dossier', 'calendar', 'selection',
  'reports', 'generation', 'workspace',
  'shell', 'main.ts',
];
const at = (area) => (/\.(ts|css)$/.test(area) ? `^src/${area.replace('.', '[.]')}$` : `^src/${area}/`);

module.exports = {
  forbidden: [
    ...AREAS.slice(0, -1).map((area, i) => ({
      name: `${area}-imports-upward`,
      comment: `${area} imports only from the areas below it: ${AREAS.slice(0, i).join(', ') || 'none'}`,
      severity: 'error',
      from: { path: at(area) },
      to: { path: AREAS.slice(i + 1).map(at) },
    })),
    {
      name: 'area-not-listed',
      comment: 'Every folder of src/ is an area with its place in AREAS.',
      severity: 'error',
      from: { path: '^src/' },
      to: { path: '^src/', pathNot: AREAS.map(at) },
    },
    {
      name: 'area-not-listed-imports',
      comment: 'Every folder of src/ is an area with its place in AREAS.',
      severity: 'error',
      from: { path: '^src/', pathNot: AREAS.map(at) },
      to: {},
    },
    {
      name: 'no-circular',
      comment: 'No file reaches itself through its imports, inside an area or across areas.',
      severity: 'error',
      from: {},
      to: { circular: true },
    },
    {
      name: 'not-to-unresolvable',
      severity: 'error',
      from: {},
      to: { couldNotResolve: true },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    enhancedResolveOptions: { exportsFields: ['exports'], conditionNames: ['import', 'require', 'node', 'default', 'types'] },
  },
};
