// The built-in "Report + Beleid Term Check" run step by step as a report
// pipeline runs, against a fake generate_report.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../src/bridge';
import { BELEID_SECTION, builtInLibrary, NO_ISSUES } from '../../src/library/defaultLibrary';
import { extractMarkdownSection, fillStepPlaceholders, replaceMarkdownSection, type Pipeline } from '../../src/pipelines/steps';
import { openGuard, pseudonymiseFormData, sessionOfForm, setPrivacyMode } from '../../src/privacy/guard';
import { buildPrompts } from '../../src/prompts/build';
import { freshFormData, type FormData } from '../../src/prompts/formData';
import { libraryBody } from '../../src/prompts/frontmatter';
import { hydratePrompt } from '../../src/prompts/hydrate';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  setPrivacyMode('protected');
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  invokeMock.mockReset();
  vi.restoreAllMocks();
});

const lib = builtInLibrary();
const pipeline = lib.pipelines.find((p) => p.id === 'default-beleid-check')!;

async function run(p: Pipeline, form: FormData): Promise<string> {
  const coded = pseudonymiseFormData(form);
  const template = { ...lib.templates[0], content: libraryBody(lib.templates[0].content) };
  const prompts = buildPrompts(lib.systemPrompt, template, lib.snippets, coded, lib.templates);
  const guard = await openGuard({ vaultPath: '/v', session: sessionOfForm(form) });
  let input = '';
  let original = '';
  let ran = 0;
  let stopped = false;
  for (const step of p.steps) {
    const ctx = { input, original, ...prompts };
    const systemPrompt = hydratePrompt(fillStepPlaceholders(step.systemPrompt, ctx), lib.snippets, coded, lib.templates);
    const userPrompt = hydratePrompt(fillStepPlaceholders(step.userPromptTemplate, ctx), lib.snippets, coded, lib.templates);
    const output = await guard.send({ provider: 'ollama', model: 'llama3', systemPrompt, userPrompt });
    if (ran === 0) original = output;
    ran += 1;
    input = output;
    if (step.stopIf && output.includes(step.stopIf)) {
      stopped = true;
      break;
    }
  }
  const last = p.steps[ran - 1];
  let final = input;
  if (ran > 1 && stopped) final = original;
  else if (ran > 1 && last.extractSection) final = replaceMarkdownSection(original, last.extractSection, input);
  return guard.restore(final);
}

const REPORT = [
  '# Verslag',
  '## Anamnese',
  '[P001] heeft sinds januari klachten van depressie.',
  `## ${BELEID_SECTION}`,
  'Werkgever [C001]: [P001] heeft een depressie en werkt 2 uur per dag.',
  '### Afspraken',
  'Over twee weken terug.',
  '## Conclusie',
  'Gedeeltelijk arbeidsgeschikt.',
].join('\n');

const form = {
  ...freshFormData(new Date(2026, 1, 3), undefined),
  patient_name: 'Jan Jansen',
  first_name: 'Jan',
  last_name: 'Jansen',
  company_name: 'Bouw BV',
  transcription: 'Jan Jansen vertelt over zijn werk bij Bouw BV.',
};

function fakeModel(check: string) {
  const calls: { systemPrompt: string; userPrompt: string }[] = [];
  invokeMock.mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
    // The guard reads the person's record and the organisations first: the vault has neither.
    if (cmd === 'get_patient_metadata') return {} as never;
    if (cmd === 'get_all_companies') return [] as never;
    expect(cmd).toBe('generate_report');
    const call = { systemPrompt: String(args?.systemPrompt), userPrompt: String(args?.userPrompt) };
    calls.push(call);
    if (calls.length === 1) return REPORT as never;
    if (calls.length === 2) return check as never;
    return 'Werkgever [C001]: [P001] heeft somberheidsklachten en werkt 2 uur per dag.\n### Afspraken\nOver twee weken terug.' as never;
  });
  return calls;
}

describe('Report + Beleid Term Check', () => {
  it('ends with the report whose Beleid section is rewritten', async () => {
    const calls = fakeModel('- depressie → somberheidsklachten');
    const final = await run(pipeline, form);
    expect(calls).toHaveLength(3);
    // Step 1 sends the report prompts with codes only.
    expect(calls[0].userPrompt).toContain('[P001] vertelt over zijn werk bij [C001].');
    // Step 2 checks the report's section, not an empty input.
    expect(calls[1].userPrompt).toContain('Werkgever [C001]: [P001] heeft een depressie en werkt 2 uur per dag.');
    expect(calls[1].userPrompt).toContain('- depressie → somberheidsklachten');
    expect(calls[1].userPrompt).not.toContain('not found]');
    // Step 3 gets the section from the report and the flagged list from step 2.
    expect(calls[2].userPrompt).toContain(`## ${BELEID_SECTION}\nWerkgever [C001]: [P001] heeft een depressie`);
    expect(calls[2].userPrompt).toContain('Flagged terms and replacements:\n- depressie → somberheidsklachten');
    expect(final).toBe(
      [
        '# Verslag',
        '## Anamnese',
        'Jan Jansen heeft sinds januari klachten van depressie.',
        `## ${BELEID_SECTION}`,
        'Werkgever Bouw BV: Jan Jansen heeft somberheidsklachten en werkt 2 uur per dag.',
        '### Afspraken',
        'Over twee weken terug.',
        '## Conclusie',
        'Gedeeltelijk arbeidsgeschikt.',
      ].join('\n'),
    );
  });

  it('keeps the report unchanged when no term is found', async () => {
    const calls = fakeModel(NO_ISSUES);
    const final = await run(pipeline, form);
    expect(calls).toHaveLength(2);
    expect(final).toBe(REPORT.replaceAll('[P001]', 'Jan Jansen').replaceAll('[C001]', 'Bouw BV'));
  });

  it('carries the section on the last step and the stop marker on the check', () => {
    expect(pipeline.steps.map((s) => [s.id, s.name, s.stopIf, s.extractSection])).toEqual([
      ['generate', 'Generate Report', undefined, undefined],
      ['check-terms', 'Check Medical Terms', NO_ISSUES, undefined],
      ['rewrite', 'Rewrite Flagged Terms', undefined, BELEID_SECTION],
    ]);
    expect(pipeline.steps[1].userPromptTemplate).toContain(`{{section:${BELEID_SECTION}}}`);
    expect(pipeline.steps[2].userPromptTemplate).toContain('{{original}}');
    expect(pipeline.steps[2].userPromptTemplate).toContain('{{input}}');
  });
});

describe('step placeholders and sections', () => {
  const text = ['# Top', '## Beleid', 'a', '### Sub', 'b', '## Next', 'c'].join('\n');

  it.each([
    { template: '{{ SECTION: beleid }}', out: 'a\n### Sub\nb' },
    { template: '{{section:Missing}}', out: '[Section "Missing" not found]' },
    { template: '{{Input}}|{{ original }}|{{systemPrompt}}|{{USERPROMPT}}', out: `${text}|orig $&|S|U` },
  ])('fills $template', ({ template, out }) => {
    expect(fillStepPlaceholders(template, { input: text, original: 'orig $&', systemPrompt: 'S', userPrompt: 'U' })).toBe(out);
  });

  it('replaces a section body up to the next heading of its level', () => {
    expect(extractMarkdownSection(text, 'top')).toBe(text.split('\n').slice(1).join('\n'));
    expect(replaceMarkdownSection(text, ' beleid ', 'new')).toBe(['# Top', '## Beleid', 'new', '## Next', 'c'].join('\n'));
    expect(replaceMarkdownSection(text, 'gone', 'new')).toBe(text);
  });
});
