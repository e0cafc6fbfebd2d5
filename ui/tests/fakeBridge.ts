// A stand-in for the back end in unit tests: each command answers from `answers`; a missing one fails
// as the back end fails. Used with
//   vi.mock('../../src/bridge', async (orig) => ({ ...(await orig<object>()), invoke: (await import('../fakeBridge')).invoke }));
export const calls: { command: string; args: Record<string, unknown> }[] = [];
export const answers: Record<string, (args: Record<string, unknown>) => unknown> = {};

export async function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  calls.push({ command, args });
  const answer = answers[command];
  if (!answer) throw { type: 'FileNotFound', message: `no ${command}` };
  return answer(args);
}

/** The arguments of every call of one command, in order. */
export const sent = (command: string) => calls.filter((c) => c.command === command).map((c) => c.args);

export function resetBridge(): void {
  calls.length = 0;
  for (const k of Object.keys(answers)) delete answers[k];
}
