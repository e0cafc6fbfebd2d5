import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { Header } from '../../src/shell/Header';
import { showVersionInShell } from '../../src/shell/staticShell';

const page = readFileSync(resolve(__dirname, '../../index.html'), 'utf8');
const pending = new Promise<string>(() => {});
// How the app begins to draw before its settings and version are in.
const frame = renderToStaticMarkup(
  <div className="app">
    <Header versionRequest={pending} controls={null} />
    <main className="app-main" />
  </div>,
);

/** The page's own frame: what sits in its root before any script runs. */
function pageRoot(): string {
  const root = /<div id="root">([\s\S]*?)<\/div>\s*<div id="cm-portal-root">/.exec(page);
  if (!root) throw new Error('index.html has no root with the frame in it');
  return root[1].trim();
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe("the page's own frame", () => {
  it('is the frame React draws, so taking the page over changes nothing on screen', () => {
    expect(pageRoot().replace(' data-static-shell=""', '')).toBe(frame);
  });

  it('names no vault before the app knows which one is open', () => {
    document.body.innerHTML = `<div id="root">${pageRoot()}</div>`;
    expect(document.querySelector('[data-testid="vault-label"]')?.textContent).toBe('');
  });

  it('shows the version once, in the header', () => {
    document.body.innerHTML = `<div id="root">${pageRoot()}</div>`;
    showVersionInShell('1.2.3');
    showVersionInShell('1.2.3');
    const shown = document.querySelectorAll('[data-testid="app-version"]');
    expect([...shown].map((el) => [el.textContent, el.previousElementSibling?.className])).toEqual([['v1.2.3', 'app-title']]);
  });

  it('leaves a page React has taken over alone', () => {
    document.body.innerHTML = `<div id="root">${frame}</div>`;
    showVersionInShell('1.2.3');
    expect(document.querySelector('[data-testid="app-version"]')).toBeNull();
  });
});
