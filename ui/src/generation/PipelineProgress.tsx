// A running pipeline: the step it is on, one bar per step.
import type { PipelineStatus } from '../pipelines/run';
import './generation.css';

export function PipelineProgress({ status }: { status: PipelineStatus }) {
  const { currentStep, totalSteps, currentStepName } = status;
  return (
    <div className="gen-progress" role="group" aria-label="Pipeline progress">
      <div className="gen-progress-head">
        <span className="gen-progress-title">
          Pipeline: Step {currentStep}/{totalSteps}
        </span>
      </div>
      <div aria-live="polite">{currentStepName}...</div>
      <div
        className="gen-bars"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={totalSteps}
        aria-valuenow={Math.max(0, currentStep - 1)}
        aria-label={`Step ${currentStep} of ${totalSteps}`}
      >
        {Array.from({ length: totalSteps }, (_, i) => (
          <span key={i} className="gen-bar" data-state={i + 1 < currentStep ? 'done' : i + 1 === currentStep ? 'current' : 'waiting'} />
        ))}
      </div>
    </div>
  );
}
