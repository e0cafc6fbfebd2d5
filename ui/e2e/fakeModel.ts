// A model server on 127.0.0.1 for the end-to-end tests of every flow that
// asks a model: it speaks the chat API the back end's local provider calls
// (POST /api/chat, one JSON reply) and the completions API of the cloud's
// model service (POST /chat/completions), through which documents are read.
import { createServer, type Server } from 'node:http';

export interface ModelRequest {
  model: string;
  system: string;
  user: string;
  /** The document a request to read one carries: its media type and Base64 text. */
  document?: { mediaType: string; data: string };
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
  messages?: { role?: string; content?: unknown }[];
}

/** A message's text: the content itself, or its text parts joined. */
function textOf(content: unknown): string {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content.map((p: { type?: string; text?: string }) => (p?.type === 'text' ? (p.text ?? '') : '')).join('');
}

/** The first `data:` address among the message parts, as the document it carries. */
function documentOf(body: ChatBody): ModelRequest['document'] {
  const m = /data:([a-z]+\/[a-z0-9.+-]+);base64,([A-Za-z0-9+/=]+)/.exec(JSON.stringify(body.messages ?? []));
  return m ? { mediaType: m[1], data: m[2] } : undefined;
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
      const cloud = req.url === '/chat/completions';
      if (req.method !== 'POST' || (req.url !== '/api/chat' && !cloud)) {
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
      const text = (role: string) => textOf(body.messages?.find((m) => m.role === role)?.content);
      const request: ModelRequest = { model: body.model ?? '', system: text('system'), user: text('user'), document: documentOf(body), at: Date.now() };
      requests.push(request);
      arrivals.splice(0).forEach((wake) => wake());
      if (held) await new Promise<void>((go) => waiting.push(go));
      const content = await current(request);
      res.setHeader('Content-Type', 'application/json');
      const reply = cloud
        ? { model: request.model, choices: [{ message: { role: 'assistant', content } }] }
        : { model: request.model, message: { role: 'assistant', content }, done: true };
      res.end(JSON.stringify(reply));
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

/**
 * Model settings whose active profile is the cloud's model service; the back
 * end speaks to `base` when the server runs with ORVANE_SIDECAR_BASE set to it.
 */
export function cloudModelSettings(base: string) {
  return {
    activeProfileId: 'cloud-e2e',
    credentials: { 'orvane-cloud': { apiKey: 'cloud-test-key', endpoint: base } },
    profiles: [{ id: 'cloud-e2e', name: 'Cloud', provider: 'orvane-cloud', model: 'claude-e2e', maxTokens: 4096, temperature: 0 }],
  };
}
