// What the prompt preview shows of a generation before it is sent.

export interface SessionDocumentPreview {
  label: string;
  userPrompt: string;
  reportType: string;
}

export interface PreviewData {
  summary: string;
  route: string;
  serverPromptId?: string;
  serverPromptModel?: string;
  unmappedVariables?: string[];
  systemPrompt?: string;
  userPrompt?: string;
  variables?: string;
  sessionDocuments?: SessionDocumentPreview[];
  pipeline?: { name: string; stepCount: number } | null;
}

/** The preview's dialog entry: the data, whether it can be sent, and its "Confirm & Send". */
export type GenerationModal = { kind: 'preview'; preview: PreviewData; canSend: boolean; onGenerateReport: () => void };
