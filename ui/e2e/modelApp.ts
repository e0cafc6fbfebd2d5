// The app served on a vault whose active model profile is a local model server.
import type { Browser } from 'playwright-core';
import { localModelSettings, type FakeModel } from './fakeModel';
import { openApp, startServer, type Served } from './harness';

/** Starts `orvane serve` on `vault` (added to `servers` for the caller to stop) and opens the page on it. */
export async function openWithModel(browser: Browser, vault: string, model: FakeModel, servers: Served[]) {
  const server = await startServer({ vault });
  servers.push(server);
  return openApp(browser, server.url, {
    ov_vault_path: vault,
    ov_show_vault: 'true',
    ov_llm_settings: JSON.stringify(localModelSettings(model.base)),
  });
}
