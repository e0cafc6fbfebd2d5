// A bridge for component tests that answers from a script and records every call. A test file
// routes the real bridge's invoke here with
//   vi.mock('<path>/src/bridge', async (o) => ({ ...(await o()), invoke: (await import('<path>/tests/scriptedBridge')).script.invoke }));
type Answer = (args: Record<string, unknown>) => unknown;

export const script = {
  calls: [] as { command: string; args: Record<string, unknown> }[],
  answers: {} as Record<string, Answer>,
  /** An unscripted command fails as the back end's not-found error would. */
  async invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    script.calls.push({ command, args });
    const answer = script.answers[command];
    if (!answer) throw { type: 'FileNotFound', message: `no ${command}` };
    return answer(args);
  },
  /** The arguments of each call of one command, in order. */
  sent: (command: string) => script.calls.filter((c) => c.command === command).map((c) => c.args),
  reset() {
    script.calls.length = 0;
    script.answers = {};
  },
};
