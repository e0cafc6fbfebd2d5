// Which dossier a question is about, from the item it was asked on, and the
// root's holder of the open question.
import { useCallback, useState } from 'react';
import type { DossierScope } from '../privacy/dossier';
import { personName } from '../shared/names';
import { episodeFolderLabel, reportFileLabel } from '../vault/labels';

export interface QuestionContext {
  scope: DossierScope;
  scopeLabel: string;
}

/** An item of the sidebar's people tree that a question can be asked about. */
export type QuestionItem =
  | { kind: 'person'; patient: string }
  | { kind: 'specialty'; patient: string; specialty: string }
  | { kind: 'episode'; patient: string; specialty?: string; episode: string }
  | { kind: 'report'; patient: string; specialty?: string; episode: string; filename: string };

export function itemQuestion(item: QuestionItem, defaultSpecialty: string): QuestionContext {
  const { patient } = item;
  switch (item.kind) {
    case 'person':
      return { scope: { patient }, scopeLabel: patient };
    case 'specialty':
      return { scope: { patient, specialty: item.specialty }, scopeLabel: `${item.specialty} (${personName(patient)})` };
    case 'episode':
      return {
        scope: { patient, specialty: item.specialty || defaultSpecialty, episode: item.episode },
        scopeLabel: episodeFolderLabel(item.episode),
      };
    case 'report':
      return {
        scope: { patient, specialty: item.specialty || defaultSpecialty, episode: item.episode, filename: item.filename },
        scopeLabel: reportFileLabel(item.filename),
      };
  }
}

export const companyQuestion = (company: string): QuestionContext => ({ scope: { company }, scopeLabel: `Company: ${company}` });

export const departmentQuestion = (company: string, department: string): QuestionContext => ({
  scope: { company, department, includeSubDepartments: true },
  scopeLabel: `${company} / ${department}`,
});

/** The open question of the root: set by the "Ask Question" actions, cleared when the dialog closes. */
export function useQuestionContext(defaultSpecialty: string) {
  const [context, setContext] = useState<QuestionContext | null>(null);
  const askAbout = useCallback((scope: DossierScope, scopeLabel: string) => setContext({ scope, scopeLabel }), []);
  const askAboutItem = useCallback((item: QuestionItem) => setContext(itemQuestion(item, defaultSpecialty)), [defaultSpecialty]);
  const askAboutCompany = useCallback((company: string) => setContext(companyQuestion(company)), []);
  const askAboutDepartment = useCallback((company: string, department: string) => setContext(departmentQuestion(company, department)), []);
  const close = useCallback(() => setContext(null), []);
  return { context, askAbout, askAboutItem, askAboutCompany, askAboutDepartment, close };
}

export type QuestionContextState = ReturnType<typeof useQuestionContext>;
