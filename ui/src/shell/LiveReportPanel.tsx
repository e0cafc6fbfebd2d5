// The report panel as the window places it: busy while a foreground call runs,
// read from the call's own store, so that the call's progress redraws this
// panel and not the whole window.
import type { ComponentProps } from 'react';
import { useGenerating, type GenerationProgressStore } from '../generation/progress';
import { ReportPanelView } from './views';

type PanelProps = ComponentProps<typeof ReportPanelView>;

export interface LiveReportPanelProps extends Omit<PanelProps, 'loading'> {
  progress: GenerationProgressStore;
  pipelineRunning: boolean;
}

export function LiveReportPanel({ progress, pipelineRunning, ...panel }: LiveReportPanelProps) {
  return <ReportPanelView {...panel} loading={useGenerating(progress, pipelineRunning)} />;
}
