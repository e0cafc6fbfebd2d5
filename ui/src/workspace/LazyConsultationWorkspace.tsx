// The consultation form loads after the shell has drawn; its recorder and
// prompt source are a chunk of their own.
import { loadOnUse } from '../shared/lazyView';
import type { ConsultationWorkspaceProps } from './ConsultationWorkspace';

export const LazyConsultationWorkspace = loadOnUse<ConsultationWorkspaceProps>(
  () => import('./ConsultationWorkspace').then((m) => m.ConsultationWorkspace),
  () => <div className="cw-loading" aria-busy="true" />,
);
