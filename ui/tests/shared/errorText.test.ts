import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorText, failureText } from '../../src/shared/errorText';
import { logger } from '../../src/shared/logger';

const cyclic: Record<string, unknown> = { a: 1 };
cyclic.self = cyclic;

describe('errorText', () => {
  it.each([
    { shape: 'bridge refusal text', value: 'Command plugin:updater|check not found', text: 'Command plugin:updater|check not found' },
    { shape: 'one-text variant', value: { type: 'FileNotFound', message: 'x' }, text: 'x' },
    { shape: 'empty one-text payload', value: { type: 'ValidationError', message: '' }, text: '' },
    {
      shape: 'ApiError',
      value: { message: { message: 'rate limited', provider: 'groq', status: 429 }, type: 'ApiError' },
      text: 'rate limited',
    },
    {
      shape: 'FrontmatterInvalidYaml',
      value: { message: { message: 'bad indent', path: '/v/r.md' }, type: 'FrontmatterInvalidYaml' },
      text: 'bad indent',
    },
    {
      shape: 'FrontmatterSchemaMismatch',
      value: { message: { field: 'status', path: '/v/r.md' }, type: 'FrontmatterSchemaMismatch' },
      text: '{"message":{"field":"status","path":"/v/r.md"},"type":"FrontmatterSchemaMismatch"}',
    },
    { shape: 'exception', value: new TypeError('boom'), text: 'boom' },
    { shape: 'object without message', value: { code: 7 }, text: '{"code":7}' },
    { shape: 'cyclic object', value: cyclic, text: '[unknown error]' },
    { shape: 'null', value: null, text: 'null' },
    { shape: 'undefined', value: undefined, text: 'undefined' },
    { shape: 'number', value: 42, text: '42' },
    { shape: 'boolean', value: false, text: 'false' },
  ])('$shape', ({ value, text }) => {
    expect(errorText(value)).toBe(text);
  });

  it('builds the failed-action text', () => {
    expect(failureText('delete the case', { type: 'DeleteError', message: 'busy' })).toBe("Couldn't delete the case — busy");
  });
});

describe('logger', () => {
  afterEach(() => vi.restoreAllMocks());

  it('prints warnings and errors only', () => {
    const spies = {
      debug: vi.spyOn(console, 'debug').mockImplementation(() => {}),
      info: vi.spyOn(console, 'info').mockImplementation(() => {}),
      warn: vi.spyOn(console, 'warn').mockImplementation(() => {}),
      error: vi.spyOn(console, 'error').mockImplementation(() => {}),
    };
    logger.debug('d');
    logger.info('i');
    logger.warn('[Settings] w', 1);
    logger.error('e');
    expect(spies.debug).not.toHaveBeenCalled();
    expect(spies.info).not.toHaveBeenCalled();
    expect(spies.warn).toHaveBeenCalledWith('[Settings] w', 1);
    expect(spies.error).toHaveBeenCalledWith('e');
  });
});
