import { describe, expect, it } from 'vitest';
import { foldName, foldText, wholeWordStarts, wholeWordStartsOfAll } from '../../src/privacy/matching';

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
    // escapes, decoded
    ['jan%40acme.nl', 'jan@acme.nl'],
    ['jan%2540acme.nl', 'jan@acme.nl'],
    ['Caf%C3%A9', 'cafe'],
    ['jan&#64;acme&#x2E;nl &amp; co', 'jan@acme.nl & co'],
    ['jan&commat;acme.nl', 'jan@acme.nl'],
    ['jan\\u0040acme\\x2Enl \\u{40}', 'jan@acme.nl @'],
    // ... and what only looks like one left as written
    ['50% van 100%', '50% van 100%'],
    ['%zz %4 %C3 &foo; &#; \\q \\u12', '%zz %4 %c3 &foo; &#; \\q \\u12'],
  ])('folds %j as %j', (text, folded) => {
    expect(foldText(text).text).toBe(folded);
  });

  it('maps a decoded character to its whole escape', () => {
    const f = foldText('a%40b');
    expect(f.text).toBe('a@b');
    expect([f.from[1], f.to[1]]).toEqual([1, 4]);
  });

  it('remembers where each folded character came from', () => {
    const f = foldText('**Ab**  -Ç');
    expect(f.text).toBe('ab-c');
    // The hyphen takes the place of the space before it, which covered both blanks.
    expect(f.from).toEqual([2, 3, 6, 9]);
    expect(f.to).toEqual([3, 4, 9, 10]);
  });
});

describe('wholeWordStartsOfAll', () => {
  it('finds what a search of each name alone finds', () => {
    const text = foldText("Jan de Vries, J.P. de Vries-Jansen en 't Hart; jan.devries@acme.nl, A.J.P.M. en J.P (jp) en Jansens. Vries").text;
    const names = ['jan', 'de vries', 'vries', 'j.p.', 'j.p', "'t hart", 'jan.devries', 'acme.nl', 'jansen', 'jp', '@acme', 'nl', 'vries-jansen', 'x'].map(foldName);
    expect(wholeWordStartsOfAll(text, names)).toEqual(names.map((n) => wholeWordStarts(text, n)));
  });
});
