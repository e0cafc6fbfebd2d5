import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyVaultAnswers } from '../privacy/fakeVault';
import { calls, script, scriptedInvoke, sent } from '../support/scriptedBridge';
import type { LlmSettings } from '../../src/defaults/productConfig';
import { setPrivacyMode } from '../../src/privacy/guard';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));

const { extractWorkCapacity, extractWorkCapacityForReport, extractsWorkCapacity, maybeExtractWorkCapacity, parseWorkCapacity } = await import(
  '../../src/reports/workCapacity'
);

const llm: LlmSettings = {
  activeProfileId: 'p1',
  profiles: [{ id: 'p1', name: 'Snel', provider: 'ollama', model: 'llama3', maxTokens: 2000, temperature: 0.2 }],
  credentials: { ollama: { apiKey: 'http://127.0.0.1:11434' }, 'orvane-cloud': { apiKey: 'k', endpoint: 'https://proxy.example' } },
};
const report = { patient: 'Jan Jansen (1980-02-03)', specialty: 'Occupational Medicine', episode: 'Episode_2026-01-02', filename: '202603040900 Consultation.md' };

beforeEach(() => {
  calls.length = 0;
  script.answers = emptyVaultAnswers();
  setPrivacyMode('protected');
});
afterEach(() => setPrivacyMode('protected'));

describe('parseWorkCapacity', () => {
  const hours = { applies: true, hours_per_day: 4, hours_per_week: 20, reason: ' herstel ' };
  it.each([
    ['a blank reply', '  \n', null],
    ['text that is not JSON', 'Geen beperkingen.', null],
    ['a JSON list', '[]', null],
    ['a JSON text', '"{}"', null],
    ['JSON null', 'null', null],
    ['an object with nothing that survives', '{"hours_limitation": null, "work_resumption": null, "limitations": null}', {}],
    ['an empty object', '{}', {}],
    ['a fenced block with the word json', '```json\n{"limitations":[{"description":"Niet tillen"}]}\n```', { limitations: [{ description: 'Niet tillen' }] }],
    ['a fenced block without a word', '```\n{"limitations":[{"description":"x","reason":" "}]}\n```', { limitations: [{ description: 'x' }] }],
    ['applies false', JSON.stringify({ hours_limitation: { ...hours, applies: false } }), {}],
    ['applies as text', JSON.stringify({ hours_limitation: { ...hours, applies: 'true' } }), {}],
    ['hours clamped', JSON.stringify({ hours_limitation: { applies: true, hours_per_day: 30, hours_per_week: -5, reason: '' } }), { hours_limitation: { applies: true, hours_per_day: 24, hours_per_week: 0 } }],
    ['hours trimmed', JSON.stringify({ hours_limitation: hours }), { hours_limitation: { applies: true, hours_per_day: 4, hours_per_week: 20, reason: 'herstel' } }],
    ['an empty schedule with full-day hours', JSON.stringify({ work_resumption: { full_day_hours: 8, schedule: [] } }), {}],
    ['a schedule that is no list', JSON.stringify({ work_resumption: { full_day_hours: 8, schedule: { day: 'ma', hours: 2 } } }), {}],
    [
      'days with text hours or a blank day dropped',
      JSON.stringify({
        work_resumption: {
          full_day_hours: 30,
          reason: ' opbouw ',
          schedule: [{ day: 'ma', hours: '4' }, { day: ' ', hours: 2 }, { day: ' di ', hours: 26, note: ' ochtend ' }, { day: 'wo', hours: 2, note: '' }, 'vr'],
        },
      }),
      { work_resumption: { schedule: [{ day: 'di', hours: 24, note: 'ochtend' }, { day: 'wo', hours: 2 }], full_day_hours: 24, reason: 'opbouw' } },
    ],
    ['limitations without a description', JSON.stringify({ limitations: [{ description: ' ' }, { reason: 'x' }, 3] }), {}],
    [
      'all three',
      JSON.stringify({ hours_limitation: { applies: true }, work_resumption: { schedule: [{ day: 'ma', hours: 2 }] }, limitations: [{ description: 'Geen nachtdienst', reason: 'slaap' }] }),
      { hours_limitation: { applies: true }, work_resumption: { schedule: [{ day: 'ma', hours: 2 }] }, limitations: [{ description: 'Geen nachtdienst', reason: 'slaap' }] },
    ],
  ])('%s', (_name, reply, want) => {
    expect(parseWorkCapacity(reply)).toEqual(want);
  });
});

const SYSTEM = `You extract structured work-capacity facts from a Dutch occupational-health consultation report.

FACTS ONLY — extract only what is explicitly stated in the report; never infer, estimate, or complete a partial schedule. Anything not mentioned stays null.

Output STRICT JSON matching this schema:
{
  "hours_limitation": {
    "applies": boolean,
    "hours_per_day": number | null,
    "hours_per_week": number | null,
    "reason": string | null
  } | null,
  "work_resumption": {
    "full_day_hours": number | null,
    "reason": string | null,
    "schedule": [
      { "day": string, "hours": number, "note": string | null }
    ]
  } | null,
  "limitations": [
    { "description": string, "reason": string | null }
  ] | null
}

Rules:
- Use null for anything not mentioned in the report.
- "hours_limitation.applies" is true ONLY when a medische urenbeperking is explicitly stated. If none is stated, hours_limitation is null.
- Schedule days as lowercase Dutch abbreviations (ma/di/wo/do/vr) when the day is identifiable, otherwise use the report's own label verbatim.
- Keep reasons short and close to the report's own wording. Do not editorialise.
- Output JSON only: no code fences, no commentary, no explanation.`;

const TEXT = '---\ntype: consultation\n---\n\nJan Jansen werkt bij Acme BV; jan jansen start op ma met 2 uur.\n';

describe('extraction', () => {
  it.each([
    ['protected', 'REPORT:\n[P001] werkt bij [C001]; [P001] start op ma met 2 uur.'],
    ['open', 'REPORT:\nJan Jansen werkt bij Acme BV; jan jansen start op ma met 2 uur.'],
  ] as const)('sends the exact prompts in %s mode and stores what the reply names', async (mode, userPrompt) => {
    setPrivacyMode(mode);
    script.answers.generate_report = () => '```json\n{"limitations":[{"description":"Geen overleg met [C001]","reason":"[P001] is moe"}]}\n```';
    script.answers.update_report_work_capacity = () => null;
    await extractWorkCapacity({ llm, vaultPath: '/v' }, report, TEXT, 'Acme BV');
    expect(sent('generate_report')).toEqual([
      {
        provider: 'ollama', model: 'llama3', apiKey: 'http://127.0.0.1:11434', maxTokens: 2000, temperature: 0.2,
        systemPrompt: SYSTEM, userPrompt, thinking: null, effort: null, extendedContext: null,
        endpoint: 'https://proxy.example', promptId: null,
      },
    ]);
    const [stored] = sent('update_report_work_capacity');
    expect(stored).toMatchObject({
      patient: report.patient, episode: report.episode, specialty: report.specialty, filename: report.filename,
      hoursLimitation: null, workResumption: null,
      limitations: [{ description: 'Geen overleg met Acme BV', reason: 'Jan Jansen is moe' }],
      vaultPath: '/v', extractionModule: 'core', extractionModelProfile: 'Snel (ollama/llama3)',
    });
    expect(stored.extractionPromptHash).toMatch(/^sha256:[0-9a-f]{64}$/);
  });

  it('writes nothing for a reply that is not a JSON object, and clears only for a parsed one', async () => {
    script.answers.update_report_work_capacity = () => null;
    script.answers.generate_report = () => 'Sorry, ik kan dit niet.';
    expect(await extractWorkCapacity({ llm, vaultPath: null }, report, TEXT, '')).toBeNull();
    expect(sent('update_report_work_capacity')).toEqual([]);

    script.answers.generate_report = () => '{"hours_limitation":{"applies":false},"work_resumption":null,"limitations":[]}';
    await extractWorkCapacity({ llm, vaultPath: null }, report, TEXT, '');
    expect(sent('update_report_work_capacity')).toEqual([
      expect.objectContaining({ hoursLimitation: null, workResumption: null, limitations: null, vaultPath: null }),
    ]);
  });

  it('runs from the person overview on the stored text, failures going back', async () => {
    script.answers.get_report_content = () => 'Jan werkt.';
    script.answers.generate_report = () => '{}';
    script.answers.update_report_work_capacity = () => null;
    await extractWorkCapacityForReport({ llm, vaultPath: '/v' }, report, 'Acme BV');
    // The guard reads the person's record and the organisations (side by side) before the call.
    const order = calls.map((c) => c.command);
    expect(order[0]).toBe('get_report_content');
    expect(new Set(order.slice(1, 3))).toEqual(new Set(['get_patient_metadata', 'get_all_companies']));
    expect(order.slice(3)).toEqual(['generate_report', 'update_report_work_capacity']);
    expect(sent('get_report_content')).toEqual([{ ...report, vaultPath: '/v' }]);

    script.answers.generate_report = () => {
      throw { type: 'ApiError', message: 'down' };
    };
    await expect(extractWorkCapacityForReport({ llm, vaultPath: '/v' }, report, '')).rejects.toMatchObject({ message: 'down' });
  });

  it.each([
    [true, '202603040900 Consultation.md', 'tekst', true],
    [true, 'x_CONSULTATION_y.md', 'tekst', true],
    [false, '202603040900 Consultation.md', 'tekst', false],
    [true, '202603040900 Consultation.md', ' \n ', false],
    [true, 'Imported letter.md', 'tekst', false],
  ])('with tracking %s, file %s and text %j runs automatically: %s', (tracking, filename, text, runs) => {
    expect(extractsWorkCapacity(tracking, filename, text)).toBe(runs);
  });

  it('logs a failure of the automatic run and lets the caller go on', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    script.answers.generate_report = () => {
      throw { type: 'ApiError', message: 'down' };
    };
    maybeExtractWorkCapacity({ llm, vaultPath: null, sickLeaveTracking: true }, report, TEXT, '');
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Work-capacity extraction failed:', { type: 'ApiError', message: 'down' }));
    error.mockRestore();
  });
});
