// The consultation form loads after the shell has drawn; its recorder and
// prompt source are a chunk of their own.
import { lazy, Suspense } from 'react';
import type { ConsultationWorkspaceProps } from './ConsultationWorkspace';

const View = lazy(() => import('./ConsultationWorkspace').then((m) => ({ default: m.ConsultationWorkspace })));

export function LazyConsultationWorkspace(props: ConsultationWorkspaceProps) {
  return (
    <Suspense fallback={<div className="cw-loading" aria-busy="true" />}>
      <View {...props} />
    </Suspense>
  );
}
