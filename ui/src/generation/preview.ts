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

/** The open preview as its dialog shows it: the data, whether it can be sent, its two buttons. */
export interface OpenPreview {
  preview: PreviewData;
  canSend: boolean;
  onGenerateReport: () => void;
  onClose: () => void;
}
