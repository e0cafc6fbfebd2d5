import { describe, expect, it } from 'vitest';
import { servedApp } from '../../e2e/harness';

describe('session token of the served interface', () => {
  const app = servedApp();

  it('leaves the address, sets no cookie, and survives a reload', async () => {
    const context = await app.browser.newContext();
    const page = await context.newPage();
    await page.goto(app.server.url);
    await expect.poll(() => page.getByTestId('app-version').textContent()).toBe('v0.3.11');
    expect(new URL(page.url()).searchParams.has('token')).toBe(false);
    expect(await context.cookies()).toEqual([]);

    await page.reload();
    await expect.poll(() => page.getByTestId('app-version').textContent()).toBe('v0.3.11');
    await context.close();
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
