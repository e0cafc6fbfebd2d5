// A stored report may carry the model's reasoning ahead of its text.

const BLOCK = /<(think|thinking)>([\s\S]*?)<\/\1>/gi;

export function splitReportThinking(text: string): { thinking: string; body: string } {
  if (text === '') return { thinking: '', body: '' };
  const first = new RegExp(BLOCK.source, 'i').exec(text);
  if (first) return { thinking: first[2].trim(), body: text.replace(BLOCK, '').trim() };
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
