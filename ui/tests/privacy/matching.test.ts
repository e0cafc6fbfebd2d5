import { describe, expect, it } from 'vitest';
import { foldText } from '../../src/privacy/matching';

describe('foldText', () => {
  it.each([
    ['Jan de Vries', 'jan de vries'],
    ['JAN\tde\r\nVries', 'jan de vries'],
    ['Jan\u000b\u000c  de   Vries', 'jan de vries'],
    ['**Jan** _de_ `Vries`', 'jan de vries'],
    ['J. P. Jansen', 'j.p.jansen'],
    ['Jansen -\nde Boer', 'jansen-de boer'],
    ['Jansen - de Boer', 'jansen-de boer'],
    ["O'Brien", "o'brien"],
    ['O’Brien', "o'brien"],
    ['Çelik–Müller', 'celik-muller'],
    ['Straße 1', 'strasse 1'],
    ['Ĳzerman', 'ijzerman'],
    ['Jan\u00a0de\u2003Vries', 'jan de vries'],
    ['A\u00adB\u200bC', 'abc'],
  ])('folds %j as %j', (text, folded) => {
    expect(foldText(text).text).toBe(folded);
  });

  it('remembers where each folded character came from', () => {
    const f = foldText('**Ab**  -Ç');
    expect(f.text).toBe('ab-c');
    // The hyphen takes the place of the space before it, which covered both blanks.
    expect(f.from).toEqual([2, 3, 6, 9]);
    expect(f.to).toEqual([3, 4, 9, 10]);
  });
});
