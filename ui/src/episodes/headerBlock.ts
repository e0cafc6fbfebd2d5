// The episode record as a header block above its free text, in the shared header form.
import { composeHeader as compose, EPISODE_SCHEMA, parseHeader as parse } from '../shared/sessionHeader';

export interface EpisodeHeader {
  first_day: string;
  preventative: boolean;
  company: string;
}

export interface ParsedHeader {
  /** Null when a fence is missing: the values stay as they were. */
  values: EpisodeHeader | null;
  body: string;
  errors: string[];
}

export const composeHeader = (v: EpisodeHeader, body: string): string => compose(EPISODE_SCHEMA, { ...v }, body);

/** Reads the block; a key whose line is invalid keeps its value from `previous`. */
export function parseHeader(text: string, previous: EpisodeHeader): ParsedHeader {
  const r = parse(text, EPISODE_SCHEMA, { ...previous });
  return { values: r.values && episodeHeaderOf(r.values), body: r.body, errors: r.errors };
}

export const episodeHeaderOf = (v: Record<string, string | boolean>): EpisodeHeader => ({
  first_day: String(v.first_day ?? ''),
  preventative: v.preventative === true,
  company: String(v.company ?? ''),
});
