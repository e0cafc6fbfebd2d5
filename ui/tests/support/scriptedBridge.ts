// A bridge whose commands answer from a script, recording every call. A test
// file installs it with
//   vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: scriptedInvoke }));
export type Answer = (args: Record<string, unknown>) => unknown;

export const calls: { command: string; args: Record<string, unknown> }[] = [];
export const script: { answers: Record<string, Answer> } = { answers: {} };

export async function scriptedInvoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  calls.push({ command, args });
  const answer = script.answers[command];
  if (!answer) throw { type: 'FileNotFound', message: `no ${command}` };
  return answer(args);
}

/** The arguments of every call of one command, in order. */
export const sent = (command: string) => calls.filter((c) => c.command === command).map((c) => c.args);
