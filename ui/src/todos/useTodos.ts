// The root's side of the to-do files: the sidebar's counters, the two dialogs
// and todo.md in the report editor.
import { useCallback, useEffect, useInsertionEffect, useMemo, useRef, useState } from 'react';
import type { FormData } from '../prompts/formData';
import type { VaultPath } from '../specialties/api';
import type { CurrentReport } from '../vault/types';
import { countOpenReferrals, countOpenTodos } from './api';
import { dialogPersonFolder, dialogSource, insertReferralIntoReport, TODO_FILE } from './rules';
import { followAppend, insertQuickTodoIntoText, isTodoOnScreen, loadTodoFile, saveTodoFileChecked } from './todoFile';

type Counts = Readonly<Record<string, number>>;

const withCount = (counts: Counts, person: string, n: number): Counts => {
  const next = { ...counts };
  if (n > 0) next[person] = n;
  else delete next[person];
  return next;
};

/**
 * The sidebar's open to-do and referral counts, and the editor's save of a
 * person's todo.md (which recounts that person). The report's update flow
 * saves through it, the to-do dialogs recount through it.
 */
export function useTodoCounts(vaultPath: VaultPath, persons: readonly string[]) {
  const [todoCounts, setTodoCounts] = useState<Counts>({});
  const [referralCounts, setReferralCounts] = useState<Counts>({});

  // A full recount, person after person, whenever the person list or the vault changes.
  const personsKey = useMemo(() => persons.join('\u0000'), [persons]);
  useEffect(() => {
    let live = true;
    const list = personsKey === '' ? [] : personsKey.split('\u0000');
    (async () => {
      let todos: Counts = {};
      let referrals: Counts = {};
      for (const p of list) {
        const [t, r] = await Promise.all([countOpenTodos(p, vaultPath).catch(() => 0), countOpenReferrals(p, vaultPath).catch(() => 0)]);
        if (!live) return;
        todos = withCount(todos, p, Number(t) || 0);
        referrals = withCount(referrals, p, Number(r) || 0);
      }
      if (!live) return;
      setTodoCounts(todos);
      setReferralCounts(referrals);
    })();
    return () => {
      live = false;
    };
  }, [personsKey, vaultPath]);

  const refreshTodoCount = useCallback(
    (p: string) => countOpenTodos(p, vaultPath).then((n) => setTodoCounts((c) => withCount(c, p, Number(n) || 0)), () => {}),
    [vaultPath],
  );
  const refreshReferralCount = useCallback(
    (p: string) => countOpenReferrals(p, vaultPath).then((n) => setReferralCounts((c) => withCount(c, p, Number(n) || 0)), () => {}),
    [vaultPath],
  );

  /** The update flow's save of todo.md: refused when the file changed meanwhile, then both counts. */
  const saveTodoFile = useCallback(
    async (patient: string, content: string) => {
      await saveTodoFileChecked(patient, content, vaultPath);
      void refreshTodoCount(patient);
      void refreshReferralCount(patient);
    },
    [vaultPath, refreshTodoCount, refreshReferralCount],
  );

  return { todoCounts, referralCounts, refreshTodoCount, refreshReferralCount, saveTodoFile };
}

export type TodoCounts = ReturnType<typeof useTodoCounts>;

export interface TodoFeatureOptions {
  vaultPath: VaultPath;
  counts: TodoCounts;
  currentReport: CurrentReport | null;
  setCurrentReport: (r: CurrentReport | null) => void;
  /** The text on screen and its setter. */
  screenText: string;
  setScreenText: (text: string) => void;
  /** Shows a document as a freshly opened report: no thinking, no stamp, generation "done". */
  showDocument: (text: string) => void;
  /** The consultation form: the dialogs' person and source when no report is open. */
  form: FormData;
  onWarning: (message: string) => void;
}

export function useTodoFeature(o: TodoFeatureOptions) {
  const { vaultPath, counts, currentReport, setCurrentReport, setScreenText, showDocument, onWarning } = o;
  const { refreshTodoCount, refreshReferralCount } = counts;
  const screen = useRef(o.screenText);
  useInsertionEffect(() => {
    screen.current = o.screenText;
  });

  const onOpenTodoFile = useCallback(
    async (folder: string) => {
      try {
        const text = await loadTodoFile(folder, vaultPath);
        showDocument(text);
        setCurrentReport({ patient: folder, specialty: '', episode: '', filename: TODO_FILE });
      } catch (e) {
        console.error('Failed to load todo.md:', e);
      }
    },
    [vaultPath, showDocument, setCurrentReport],
  );

  const [todoOpen, setTodoOpen] = useState(false);
  const [referralOpen, setReferralOpen] = useState(false);
  const patientFolderName = dialogPersonFolder(currentReport, o.form);
  const source = dialogSource(currentReport, o.form);

  const onTodoAdded = useCallback(
    async (folder: string, text: string) => {
      void refreshTodoCount(folder);
      if (!isTodoOnScreen(currentReport, folder)) return;
      const line = `- [ ] ${text}${source ? ` *(from: ${source})*` : ''}`;
      try {
        setScreenText(await followAppend(folder, vaultPath, screen.current, (s) => insertQuickTodoIntoText(s, line)));
      } catch {
        /* the screen keeps its text; a save compares with the file first */
      }
    },
    [currentReport, source, vaultPath, setScreenText, refreshTodoCount],
  );

  const onReferralConfirm = useCallback(
    async (bullet: string, written: boolean) => {
      const withBullet = insertReferralIntoReport(screen.current, bullet);
      setScreenText(withBullet);
      if (!patientFolderName) return;
      void refreshReferralCount(patientFolderName);
      if (!written || !isTodoOnScreen(currentReport, patientFolderName)) return;
      try {
        setScreenText(await followAppend(patientFolderName, vaultPath, screen.current, () => withBullet));
      } catch {
        /* as above */
      }
    },
    [patientFolderName, currentReport, vaultPath, setScreenText, refreshReferralCount],
  );

  const dialogs = useMemo(
    () => ({
      todo: {
        isOpen: todoOpen,
        vaultPath,
        patientFolderName,
        source,
        onClose: () => setTodoOpen(false),
        onAdded: (folder: string, text: string) => void onTodoAdded(folder, text),
      },
      referral: {
        isOpen: referralOpen,
        vaultPath,
        patientFolderName,
        source,
        onClose: () => setReferralOpen(false),
        onConfirm: (bullet: string, written: boolean) => void onReferralConfirm(bullet, written),
        onWarning,
      },
    }),
    [todoOpen, referralOpen, vaultPath, patientFolderName, source, onTodoAdded, onReferralConfirm, onWarning],
  );

  return {
    todoCounts: counts.todoCounts,
    referralCounts: counts.referralCounts,
    onOpenTodoFile,
    onAddTodo: useCallback(() => setTodoOpen(true), []),
    onAddReferral: useCallback(() => setReferralOpen(true), []),
    dialogs,
  };
}
