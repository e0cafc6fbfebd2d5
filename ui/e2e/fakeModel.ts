// A local model server on 127.0.0.1 that speaks the chat API the back end's
// local provider calls (POST /api/chat, one JSON reply), for the end-to-end
// tests of every flow that asks a model.
import { createServer, type Server } from 'node:http';

export interface ModelRequest {
  model: string;
  system: string;
  user: string;
  at: number;
}

export type Answer = (request: ModelRequest) => string | Promise<string>;

export interface FakeModel {
  /** The server address, also the local provider's key in the settings. */
  base: string;
  requests: ModelRequest[];
  /** Replies wait until `release` is called; for a test that looks at a call in flight. */
  hold(): void;
  release(): void;
  /** Resolves once `n` requests arrived. */
  waitForRequests(n: number, timeoutMs?: number): Promise<void>;
  setAnswer(answer: Answer): void;
  stop(): Promise<void>;
}

interface ChatBody {
  model?: string;
  messages?: { role?: string; content?: string }[];
}

export async function startFakeModel(answer: Answer = () => 'A model answer.'): Promise<FakeModel> {
  const requests: ModelRequest[] = [];
  const waiting: (() => void)[] = [];
  let held = false;
  let current = answer;
  const arrivals: (() => void)[] = [];
  const server: Server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', async () => {
      if (req.method !== 'POST' || req.url !== '/api/chat') {
        res.statusCode = 404;
        res.end('{"error":"not found"}');
        return;
      }
      let body: ChatBody;
      try {
        body = JSON.parse(Buffer.concat(chunks).toString('utf8')) as ChatBody;
      } catch {
        res.statusCode = 400;
        res.end('{"error":"bad json"}');
        return;
      }
      const text = (role: string) => body.messages?.find((m) => m.role === role)?.content ?? '';
      const request = { model: body.model ?? '', system: text('system'), user: text('user'), at: Date.now() };
      requests.push(request);
      arrivals.splice(0).forEach((wake) => wake());
      if (held) await new Promise<void>((go) => waiting.push(go));
      const content = await current(request);
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({ model: request.model, message: { role: 'assistant', content }, done: true }));
    });
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  return {
    base,
    requests,
    hold: () => {
      held = true;
    },
    release: () => {
      held = false;
      waiting.splice(0).forEach((go) => go());
    },
    waitForRequests: async (n, timeoutMs = 20_000) => {
      const until = Date.now() + timeoutMs;
      while (requests.length < n) {
        if (Date.now() > until) throw new Error(`the model server got ${requests.length} of ${n} requests`);
        await new Promise<void>((wake) => {
          arrivals.push(wake);
          setTimeout(wake, 200);
        });
      }
    },
    setAnswer: (a) => {
      current = a;
    },
    stop: () =>
      new Promise<void>((done) => {
        held = false;
        waiting.splice(0).forEach((go) => go());
        server.close(() => done());
        server.closeAllConnections();
      }),
  };
}

/**
 * Model settings whose active profile is the local provider at `base`; the
 * page reads them from `ov_llm_settings` (its address is that provider's key).
 */
export function localModelSettings(base: string, model = 'llama-e2e') {
  return {
    activeProfileId: 'local-e2e',
    credentials: { ollama: { apiKey: base } },
    profiles: [{ id: 'local-e2e', name: 'Local model', provider: 'ollama', model, maxTokens: 4096, temperature: 0.2 }],
  };
}
