import { afterEach, describe, expect, it, vi } from 'vitest';
import { builtInLibrary, defaultLibrary, genericDefaults } from '../../src/library/defaultLibrary';
import { DefaultProfiles, freshLlmSettings, ProductConfig } from '../../src/defaults/productConfig';
import { applyFrontmatterCategories, libraryBody } from '../../src/prompts/frontmatter';
import { freshFormData } from '../../src/prompts/formData';
import { findUnrecognisedPlaceholders, hydratePrompt, KNOWN_PLACEHOLDERS } from '../../src/prompts/hydrate';

afterEach(() => vi.restoreAllMocks());

describe('a fresh installation', () => {
  const lib = builtInLibrary();

  it('offers ten templates with the standard report selected, the primary domain and two pipelines', () => {
    expect(lib.templates).toHaveLength(10);
    expect(lib.templates.find((t) => t.id === lib.selectedTemplateId)?.name).toBe('Standard Report');
    expect(lib.specialties).toHaveLength(20);
    expect(lib.specialties.filter((d) => d.isPrimary).map((d) => d.name)).toEqual(['Occupational Medicine']);
    expect(lib.specialties.every((d) => d.hasEpisodes)).toBe(true);
    expect(lib.specialties.filter((d) => d.alwaysCreate).map((d) => d.name)).toEqual(['Occupational Medicine', 'Lab']);
    expect(lib.pipelines.map((p) => p.name)).toEqual(['Report + Beleid Term Check', 'Q&A + Term Check']);
    expect(lib.pipelines.flatMap((p) => p.steps).every((s) => s.type === 'llm' && s.modelProfileId === undefined)).toBe(true);
    expect(lib.categories).toEqual(['report', 'uwv_form', 'letter', 'referral', 'qa']);
    expect(lib.professionTypes).toHaveLength(11);
    expect(lib.version).toBe('1.0');
  });

  it('gives every template but the first its category in front matter, and placeholders the hydration knows', () => {
    const [first, ...rest] = lib.templates;
    expect(libraryBody(first.content)).toBe(first.content);
    for (const t of rest) {
      const parsed = applyFrontmatterCategories({ ...t, categories: [] });
      expect(parsed.categories).toEqual(t.categories);
      expect(typeof parsed.frontmatter?.description).toBe('string');
    }
    for (const t of lib.templates) expect(findUnrecognisedPlaceholders(t.content, KNOWN_PLACEHOLDERS, [], [])).toEqual([]);
  });

  it('lists the forbidden terms', () => {
    const lines = lib.snippets[0].content!.split('\n');
    expect(lines[0]).toBe('Forbidden medical terms and their plain-language replacements:');
    expect(lines).toHaveLength(36);
    expect(lines[1]).toBe('- depressie → somberheidsklachten');
    expect(lines[35]).toBe('- maligniteit → ernstige aandoening');
  });

  it('fills the standard report, with the preventive first sick day', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const form = {
      ...freshFormData(new Date(2026, 1, 3, 10, 0), undefined),
      patient_name: '[P001]',
      first_sick_day_date: '2026-01-01',
      is_preventative: true,
      patient_details: lib.inputTemplates[0].content.replace('## Work\n', '## Work\nmagazijn\n'),
    };
    const out = hydratePrompt(libraryBody(lib.templates[0].content), lib.snippets, form, lib.templates, 'Standard Report');
    expect(out).toContain('- **Name:** [P001]');
    expect(out).toContain('- **First Sick Day:** N.v.t. (Preventief)');
    expect(out).toContain('- **Work:** magazijn');
    expect(out.endsWith('*Report generated in Dutch*')).toBe(true);
    expect(warn).not.toHaveBeenCalled();
  });

  it('starts with the visible providers profiles, the cloud one active', () => {
    const settings = freshLlmSettings();
    expect(settings.profiles.map((p) => p.id)).toEqual(['default-ollama', 'default-orvane-cloud']);
    expect(settings.activeProfileId).toBe(ProductConfig.llm.defaultActiveProfileId);
    expect(settings.credentials.ollama.apiKey).toMatch(/^http:\/\/127\.0\.0\.1:11434$/);
    expect(settings.credentials['orvane-cloud']).toEqual({ apiKey: '', endpoint: '' });
    settings.profiles[0].name = 'changed';
    expect(DefaultProfiles[3].name).toBe('Llama 3 (Local)');
  });
});

describe('generic defaults', () => {
  it('are what the reset buttons restore', () => {
    const generic = genericDefaults();
    expect(generic.systemPrompt.startsWith('You are a highly professional report-writing assistant.')).toBe(true);
    expect(generic.specialties.map((d) => [d.name, d.isPrimary === true])).toEqual([
      ['General', true],
      ['Admin', false],
    ]);
    expect(generic.pipelines).toEqual([]);
    expect(generic.templates.map((t) => t.name)).toEqual(['Standard Report']);
  });

  it('serve only where the built-in library has nothing', () => {
    const merged = defaultLibrary();
    expect(merged.systemPrompt).toBe(builtInLibrary().systemPrompt);
    expect(merged.templates).toHaveLength(10);
  });
});
