// A stored report may carry the model's reasoning ahead of its text.

const BLOCK = /<(think|thinking)>([\s\S]*?)<\/\1>/gi;

/** The inner text of the first "<think>"/"<thinking>" block and the text without any of them; null without a block. */
export function splitThinkingBlocks(text: string): { thinking: string; body: string } | null {
  const first = new RegExp(BLOCK.source, 'i').exec(text);
  return first ? { thinking: first[2].trim(), body: text.replace(BLOCK, '').trim() } : null;
}

export function splitReportThinking(text: string): { thinking: string; body: string } {
  if (text === '') return { thinking: '', body: '' };
  const blocks = splitThinkingBlocks(text);
  if (blocks) return blocks;
  const lines = text.split('\n');
  const start = lines.findIndex((l) => l.trim() === '# Thinking');
  if (start < 0) return { thinking: '', body: text };
  let end = lines.findIndex((l, i) => i > start && /^#{1,2} /.test(l));
  if (end < 0) end = lines.length;
  return {
    thinking: lines.slice(start + 1, end).join('\n').trim(),
    body: [...lines.slice(0, start), ...lines.slice(end)].join('\n').trim(),
  };
}

/** A model's answer: its first thinking block apart, the text without any, trimmed. */
export function splitAnswerThinking(answer: string): { thinking: string; body: string } {
  return splitThinkingBlocks(answer) ?? { thinking: '', body: answer.trim() };
}

/** The answer without the model's thinking blocks. */
export function withoutThinking(answer: string): string {
  return answer.replace(/<(think|thinking)\b[^>]*>[\s\S]*?<\/\1>/gi, '').trim();
}
