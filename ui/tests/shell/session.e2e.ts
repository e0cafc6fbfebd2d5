import { describe, expect, it } from 'vitest';
import { servedApp } from '../../e2e/harness';

describe('session token of the served interface', () => {
  const app = servedApp();

  it('trades the address code for the token, sets no cookie, and survives a reload', async () => {
    const address = app.server.url;
    expect(address).not.toContain(app.server.token);
    const context = await app.browser.newContext();
    const page = await context.newPage();
    await page.goto(address);
    await expect.poll(() => page.getByTestId('app-version').textContent()).toBe('v0.3.11');
    expect(new URL(page.url()).searchParams.has('code')).toBe(false);
    expect(await page.evaluate(() => sessionStorage.getItem('ov_token'))).toBe(app.server.token);
    expect(await context.cookies()).toEqual([]);

    await page.reload();
    await expect.poll(() => page.getByTestId('app-version').textContent()).toBe('v0.3.11');
    await context.close();
  });

  it('refuses an address whose code was used', async () => {
    const address = app.server.url;
    const first = await app.browser.newContext();
    const opened = await first.newPage();
    await opened.goto(address);
    await expect.poll(() => opened.getByTestId('app-version').textContent()).toBe('v0.3.11');

    // The same address from the history of another browser gets no token.
    const second = await app.browser.newContext();
    const page = await second.newPage();
    const trade = page.waitForResponse((r) => new URL(r.url()).pathname === '/session');
    await page.goto(address);
    expect((await trade).status()).toBe(403);
    expect(await page.evaluate(() => sessionStorage.getItem('ov_token'))).toBeNull();
    await first.close();
    await second.close();
  });

  it('opens the event stream only with the token in its address', async () => {
    const page = await app.browser.newPage();
    await page.goto(app.server.url);
    await page.getByTestId('app-version').waitFor();
    const opens = (address: string) =>
      page.evaluate(
        (a) =>
          new Promise<boolean>((done) => {
            const s = new EventSource(a);
            s.onopen = () => (s.close(), done(true));
            s.onerror = () => (s.close(), done(false));
          }),
        address,
      );
    expect(await opens(`/events?token=${app.server.token}`)).toBe(true);
    expect(await opens('/events')).toBe(false);
  });
});
