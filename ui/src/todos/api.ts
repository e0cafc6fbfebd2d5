// The to-do commands of one person's todo.md and of the whole vault.
import { invoke } from '../bridge';
import type { VaultPath } from '../specialties/api';

export interface OpenTodoItem {
  patientFolder: string;
  patientName: string;
  line: string;
  text: string;
  date: string | null;
  isReferral: boolean;
}

const vault = (vaultPath: VaultPath) => vaultPath || null;

export const saveTodoFile = (patientName: string, content: string, vaultPath: VaultPath) =>
  invoke<null>('save_todo_file', { patientName, content, vaultPath });

export const appendTodoToFile = (patientName: string, text: string, source: string | null, vaultPath: VaultPath) =>
  invoke<null>('append_todo_to_file', { patientName, text, source, vaultPath: vault(vaultPath) });

export const appendReferralToTodo = (patientName: string, bullet: string, source: string | null, vaultPath: VaultPath) =>
  invoke<null>('append_referral_to_todo', { patientName, bullet, source, vaultPath: vault(vaultPath) });

export const countOpenTodos = (patientName: string, vaultPath: VaultPath) =>
  invoke<number>('count_open_todos', { patientName, vaultPath: vault(vaultPath) });

export const countOpenReferrals = (patientName: string, vaultPath: VaultPath) =>
  invoke<number>('count_open_referrals', { patientName, vaultPath: vault(vaultPath) });

export const readTodoFile = (patientName: string, vaultPath: VaultPath) =>
  invoke<string | null>('read_todo_file', { patientName, vaultPath: vault(vaultPath) });

export const scanAllOpenTodos = (vaultPath: VaultPath) => invoke<OpenTodoItem[]>('scan_all_open_todos', { vaultPath: vault(vaultPath) });

export const bulkCompleteTodos = (items: { patientFolder: string; line: string }[], vaultPath: VaultPath) =>
  invoke<number>('bulk_complete_todos', { items, vaultPath: vault(vaultPath) });
