// The question dialog as the root shows it: loaded on first use, with the
// settings' profiles and keys and the library's lists.
import type { LlmSettings } from '../defaults/productConfig';
import type { LibraryValues } from '../library/libraryState';
import { lazyView } from '../shared/lazyView';
import type { QuestionContextState } from './targets';

const DossierQuestionDialog = lazyView(() => import('./DossierQuestionDialog').then((m) => m.DossierQuestionDialog));

export interface QuestionHostProps {
  questions: QuestionContextState;
  vaultPath: string | null;
  llm: LlmSettings;
  library: Pick<LibraryValues, 'dossierQaPrompt' | 'templates' | 'categories' | 'pipelines' | 'snippets'>;
}

export function QuestionHost({ questions, vaultPath, llm, library }: QuestionHostProps) {
  const open = questions.context;
  if (!open) return null;
  return (
    <DossierQuestionDialog
      key={JSON.stringify(open)}
      isOpen
      onClose={questions.close}
      scope={open.scope}
      scopeLabel={open.scopeLabel}
      vaultPath={vaultPath}
      profiles={llm.profiles}
      activeProfileId={llm.activeProfileId}
      credentials={llm.credentials}
      dossierQaPrompt={library.dossierQaPrompt}
      templates={library.templates}
      categories={library.categories}
      pipelines={library.pipelines}
      snippets={library.snippets}
    />
  );
}
