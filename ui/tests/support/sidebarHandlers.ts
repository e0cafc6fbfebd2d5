// Every handler the root gives the sidebar, each a mock, for tests that watch some of them.
import { vi } from 'vitest';
import type { VaultIndexSidebarProps } from '../../src/shell/VaultIndexSidebar';

type Handlers = Omit<
  VaultIndexSidebarProps,
  | 'filteredVaultIndex' | 'searchQuery' | 'expandedPersons' | 'expandedSpecialties' | 'expandedEpisodes' | 'expandedCases'
  | 'currentReport' | 'vaultPath' | 'todoCounts' | 'referralCounts' | 'vaultIndex' | 'memoryReloadKey'
>;

export function sidebarHandlers(): Handlers {
  return {
    setSearchQuery: vi.fn(), togglePerson: vi.fn(), toggleSpecialty: vi.fn(), toggleEpisode: vi.fn(), toggleCase: vi.fn(), collapseAll: vi.fn(),
    onRefresh: vi.fn(), onSelectVaultFolder: vi.fn(), onOpenSpecialty: vi.fn(), onOpenConsultation: vi.fn(), onOpenReport: vi.fn(),
    onAddSpecialty: vi.fn(), onCreateCase: vi.fn(), onNewConsultation: vi.fn(), onLinkToCase: vi.fn(), onOpenFolder: vi.fn(),
    onCreatePerson: vi.fn(), onOpenPersonDetail: vi.fn(), onOpenPersonOverview: vi.fn(), onEditCase: vi.fn(), onDeleteCase: vi.fn(),
    onAskCaseQuestion: vi.fn(), onAskQuestion: vi.fn(), onOpenCompanyDetail: vi.fn(), onAskQuestionCompany: vi.fn(),
    onAskQuestionDepartment: vi.fn(), onDeletePerson: vi.fn(), onNewEpisode: vi.fn(), onEditEpisode: vi.fn(), onAddCorrespondence: vi.fn(),
    onAddMedicalHistory: vi.fn(), onManageReferences: vi.fn(), onMoveEpisode: vi.fn(), onCloseEpisode: vi.fn(), onReopenEpisode: vi.fn(),
    onDeleteEpisode: vi.fn(), onRenameReport: vi.fn(), onMoveReport: vi.fn(), onDeleteReport: vi.fn(), onFillFromPerson: vi.fn(),
    onFillFromEpisode: vi.fn(), onTranscribeRecording: vi.fn(), onOpenTodoFile: vi.fn(), onSelectMemoryProposal: vi.fn(),
    inProgress: { credentials: {}, onOpenReport: vi.fn(), onRemoveReport: vi.fn(async () => false), onNotify: vi.fn() },
  };
}
