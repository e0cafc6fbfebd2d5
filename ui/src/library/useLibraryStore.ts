// The one library state of the interface, created by the root view: the saved
// library, the dialog's working copy, and their mirror in the vault.
import { useCallback, useEffect, useInsertionEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { logger } from '../shared/logger';
import { browserStore, Keys, readText, writeJson, writeText, type KeyStore } from '../settings/storage';
import { domainListErrors } from '../specialties/domainName';
import { saveLibrarySpecialties } from '../specialties/librarySpecialties';
import * as ops from './libraryOps';
import type { Working } from './libraryOps';
import {
  applyVaultLibrary,
  initialLibrary,
  libraryDocument,
  processedForSave,
  selectedTemplate,
  storeLibrary,
  type LibraryValues,
} from './libraryState';

export const loadLibraryFile = (vaultPath: string) => invoke<string | null>('load_library', { vaultPath });
/** The default vault goes as null. */
export const saveLibraryFile = (libraryData: string, vaultPath: string | null) => invoke<null>('save_library', { libraryData, vaultPath });

export interface ImportResult {
  type: 'success' | 'error';
  message: string;
}

const toWorking = (v: LibraryValues): Working => ({ ...v, editingSnippetId: null, editingTemplateId: null, editingPipelineId: null });
const valuesOf = ({ editingSnippetId: _a, editingTemplateId: _b, editingPipelineId: _c, ...v }: Working): LibraryValues => v;

type Op<A extends unknown[]> = (w: Working, ...args: A) => Working;

export function useLibraryStore({ vaultPath, store: given }: { vaultPath: string | null; store?: KeyStore | null }) {
  const store = given === undefined ? browserStore() : given;
  const [library, setLibrary] = useState<LibraryValues>(() => initialLibrary(store));
  const [tempLibrary, setTemp] = useState<Working>(() => toWorking(library));
  const [lastImportResult, setLastImportResult] = useState<ImportResult | null>(null);
  const [selectedCategoryFilter, setSelectedCategoryFilter] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const saved = useRef(library);
  useInsertionEffect(() => {
    saved.current = library;
  });
  const loadingRef = useRef(false);

  // Every vault change reloads the library from that vault, working copy included,
  // so that no save of the last vault's library sweeps the new vault's items.
  const path = vaultPath ?? '';
  const token = useRef(0);
  useEffect(() => {
    const mine = ++token.current;
    const base = mine === 1 ? saved.current : initialLibrary(store);
    const settle = (v: LibraryValues) => {
      setLibrary(v);
      setTemp(toWorking(v));
      loadingRef.current = false;
      setLoading(false);
    };
    if (!path) {
      if (mine > 1) settle(base);
      return;
    }
    loadingRef.current = true;
    setLoading(true);
    loadLibraryFile(path).then(
      (text) => {
        if (mine !== token.current) return;
        const selectionStored = Boolean(readText(store, Keys.SELECTED_TEMPLATE));
        settle(typeof text === 'string' ? (applyVaultLibrary(text, base, selectionStored) ?? base) : base);
      },
      (e) => {
        if (mine !== token.current) return;
        logger.warn('[Library] Could not load from vault file:', e);
        settle(base);
      },
    );
  }, [path, store]);

  const openLibrary = useCallback(() => setTemp(toWorking(saved.current)), []);

  /**
   * Commits the working copy into the chosen vault or the default one;
   * refused while the vault's library is loading or a domain's name fails
   * its check.
   */
  const tempRef = useRef(tempLibrary);
  useInsertionEffect(() => {
    tempRef.current = tempLibrary;
  });

  const saveLibrary = useCallback(() => {
    if (loadingRef.current) return false;
    if (domainListErrors(tempRef.current.specialties.map((d) => d.name)).some((e) => e !== null)) return false;
    const v = processedForSave(valuesOf(tempRef.current));
    setTemp((w) => ({ ...w, ...v }));
    storeLibrary(store, v);
    setLibrary(v);
    saveLibraryFile(JSON.stringify(libraryDocument(v)), path || null).catch((e) => logger.error('[Library] Failed to save to vault file:', e));
    void saveLibrarySpecialties(v.specialties, path || null);
    return true;
  }, [path, store]);

  const toggleStar = useCallback(
    (key: 'templates' | 'pipelines' | 'snippets', id: string) => {
      const flip = <T extends { id: string; starred?: boolean }>(list: T[]) => list.map((i) => (i.id === id ? { ...i, starred: !i.starred } : i));
      const v = { ...saved.current, [key]: flip(saved.current[key] as { id: string }[]) } as LibraryValues;
      setLibrary(v);
      setTemp((w) => ({ ...w, [key]: flip(w[key] as { id: string }[]) }));
      writeJson(store, Keys.TEMPLATES, v.templates);
      writeJson(store, Keys.PIPELINES, v.pipelines);
      writeJson(store, Keys.SNIPPETS, v.snippets);
      if (!loadingRef.current)
        saveLibraryFile(JSON.stringify(libraryDocument(v)), path || null).catch((e) =>
          logger.error('[Library] Failed to persist favourites to vault:', e),
        );
    },
    [path, store],
  );

  const bind = useCallback(<A extends unknown[]>(op: Op<A>) => (...args: A) => setTemp((w) => op(w, ...args)), []);
  const actions = useMemo(
    () => ({
      addSnippet: bind(ops.addSnippet),
      deleteSnippet: bind(ops.deleteSnippet),
      updateSnippet: bind(ops.updateSnippet),
      copySnippet: bind(ops.copySnippet),
      toggleSnippetCategory: bind(ops.toggleSnippetCategory),
      addTemplate: bind(ops.addTemplate),
      deleteTemplate: bind(ops.deleteTemplate),
      updateTemplate: bind(ops.updateTemplate),
      copyTemplate: bind(ops.copyTemplate),
      toggleTemplateCategory: bind(ops.toggleTemplateCategory),
      addCategory: bind(ops.addCategory),
      renameCategory: bind(ops.renameCategory),
      deleteCategory: bind(ops.deleteCategory),
      updateCategoryDescription: bind(ops.updateCategoryDescription),
      addProfessionType: bind(ops.addProfessionType),
      renameProfessionType: bind(ops.renameProfessionType),
      deleteProfessionType: bind(ops.deleteProfessionType),
      addInputTemplate: bind(ops.addInputTemplate),
      deleteInputTemplate: bind(ops.deleteInputTemplate),
      updateInputTemplate: bind(ops.updateInputTemplate),
      setDefaultInputTemplate: bind(ops.setDefaultInputTemplate),
      addPipeline: bind(ops.addPipeline),
      deletePipeline: bind(ops.deletePipeline),
      updatePipeline: bind(ops.updatePipeline),
      copyPipeline: bind(ops.copyPipeline),
      addPipelineStep: bind(ops.addPipelineStep),
      deletePipelineStep: bind(ops.deletePipelineStep),
      updatePipelineStep: bind(ops.updatePipelineStep),
      movePipelineStep: bind(ops.movePipelineStep),
      togglePipelineCategory: bind(ops.togglePipelineCategory),
      addSpecialty: bind(ops.addSpecialty),
      updateSpecialty: bind(ops.updateSpecialty),
      toggleSpecialtyStar: bind(ops.toggleSpecialtyStar),
      setPrimarySpecialty: bind(ops.setPrimarySpecialty),
      deleteSpecialty: bind(ops.deleteSpecialty),
      resetSpecialties: bind(ops.resetSpecialties),
      updatePrompt: bind(ops.updatePrompt),
      resetPrompt: bind(ops.resetPrompt),
      applyImport: bind(ops.applyLibraryImport),
      setEditingSnippetId: (id: string | null) => setTemp((w) => ({ ...w, editingSnippetId: id })),
      setEditingTemplateId: (id: string | null) => setTemp((w) => ({ ...w, editingTemplateId: id })),
      setEditingPipelineId: (id: string | null) => setTemp((w) => ({ ...w, editingPipelineId: id })),
      setTempSelectedTemplateId: (id: string) => setTemp((w) => ({ ...w, selectedTemplateId: id })),
    }),
    [bind],
  );

  const setSelectedTemplateId = useCallback(
    (id: string) => {
      setLibrary((v) => ({ ...v, selectedTemplateId: id }));
      writeText(store, Keys.SELECTED_TEMPLATE, id);
    },
    [store],
  );

  return {
    library: useMemo(() => ({ ...library, selectedTemplate: selectedTemplate(library) }), [library]),
    tempLibrary,
    loading,
    lastImportResult,
    setLastImportResult,
    selectedCategoryFilter,
    setSelectedCategoryFilter,
    openLibrary,
    saveLibrary,
    toggleTemplateStarred: (id: string) => toggleStar('templates', id),
    togglePipelineStarred: (id: string) => toggleStar('pipelines', id),
    toggleSnippetStarred: (id: string) => toggleStar('snippets', id),
    setSelectedTemplateId,
    ...actions,
  };
}

export type LibraryStore = ReturnType<typeof useLibraryStore>;
