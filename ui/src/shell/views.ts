// The views the window opens on demand, each fetched as a chunk of its own.
import { lazyView } from '../shared/lazyView';

export const ModalHostView = lazyView(() => import('./ModalHost').then((m) => m.ModalHost));
export const AppointmentCalendarView = lazyView(() => import('../calendar/AppointmentCalendar').then((m) => m.AppointmentCalendar));
export const PersonOverviewView = lazyView(() => import('../persons/PersonOverview').then((m) => m.PersonOverview));
export const HealthTrackingView = lazyView(() => import('../tracking/HealthTrackingDialog').then((m) => m.HealthTrackingDialog));
export const TimeTrackingView = lazyView(() => import('../tracking/TimeTrackingDialog').then((m) => m.TimeTrackingDialog));
export const FolderFilesViewLazy = lazyView(() => import('../specialties/FolderFilesView').then((m) => m.FolderFilesView));
export const DocumentImportView = lazyView(() => import('../specialties/DocumentImportDialog').then((m) => m.DocumentImportDialog));
export const MemoryReviewView = lazyView(() => import('../memory/MemoryReviewDialog').then((m) => m.MemoryReviewDialog));
export const AddTodoView = lazyView(() => import('../todos/AddTodoDialog').then((m) => m.AddTodoDialog));
export const ReferralView = lazyView(() => import('../todos/ReferralDialog').then((m) => m.ReferralDialog));
// On the first screen too, but drawn a moment after the header: the sidebar and
// the report panel are fetched beside the consultation form.
export const VaultIndexSidebarView = lazyView(() => import('./VaultIndexSidebar').then((m) => m.VaultIndexSidebar));
export const ReportPanelView = lazyView(() => import('../reports/ReportPanel').then((m) => m.ReportPanel));
