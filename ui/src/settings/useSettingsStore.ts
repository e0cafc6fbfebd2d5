// The one settings state of the interface, created by the root view.
import { useCallback, useEffect, useInsertionEffect, useMemo, useRef, useState } from 'react';
import { invoke, listen } from '../bridge';
import type { LlmSettings } from '../defaults/productConfig';
import { setPrivacyMode, type PrivacyMode } from '../privacy/guard';
import { logger } from '../shared/logger';
import { getCloudCredential, loadProviderKeys, moveKeysToKeyring, storeChangedKeys, withKeys } from './providerKeys';
import {
  activeApiKey,
  activeProfile,
  applyCloudCredential,
  applyVaultSettings,
  initialSettings,
  mergeVaultLlm,
  settingsDocument,
  withoutSecrets,
  type CloudCredential,
  type SettingsValues,
} from './settingsState';
import { browserStore, Keys, removeKey, writeJson, writeText, type KeyStore } from './storage';


export const loadSettingsFile = (vaultPath: string) => invoke<string | null>('load_settings', { vaultPath });
/** The default vault goes as null. */
export const saveSettingsFile = (settingsData: string, vaultPath: string | null) => invoke<null>('save_settings', { settingsData, vaultPath });

export interface SettingsStoreOptions {
  /** The chosen vault, shared with the sidebar's vault button. */
  vaultPath: string | null;
  setVaultPath: (path: string | null) => void;
  /** Told when a key could not be stored in the keyring. */
  onKeyringError?: (message: string) => void;
  store?: KeyStore | null;
}

export interface SettingsStore {
  settings: SettingsValues & { activeProfile: ReturnType<typeof activeProfile>; activeApiKey: string };
  /** True while the settings of a newly chosen vault are loading; Save waits for it. */
  loading: boolean;
  /** The cloud entry comes from the installation's account and is not edited here. */
  cloudKnown: boolean;
  saveSettings: (values: SettingsValues) => Promise<boolean>;
  switchActiveProfile: (id: string) => void;
  applyPrivacyModeSetting: (mode: PrivacyMode) => void;
  setLlmSettings: (llm: LlmSettings) => void;
}

export function useSettingsStore({ vaultPath, setVaultPath, onKeyringError, store: given }: SettingsStoreOptions): SettingsStore {
  const store = given === undefined ? browserStore() : given;
  const [start] = useState(() => initialSettings(store));
  const [values, setValues] = useState<SettingsValues>(start.values);
  const [loading, setLoading] = useState(false);
  // Until the keyring has answered, a save would take the missing keys for cleared ones.
  const [keysReady, setKeysReady] = useState(false);
  // The keyring's keys once read: a vault file read later holds blanks in their place.
  const keyringKeys = useRef<Record<string, string>>({});
  const current = useRef(values);
  useInsertionEffect(() => {
    current.current = values;
  });
  const keyringError = useRef(onKeyringError);
  useInsertionEffect(() => {
    keyringError.current = onKeyringError;
  });

  const writeLlm = useCallback((llm: LlmSettings) => writeJson(store, Keys.LLM_SETTINGS, withoutSecrets(llm)), [store]);

  // Keys: older ones leave web storage for the keyring, then the keyring's fill the settings.
  useEffect(() => {
    let live = true;
    (async () => {
      const stray = start.strayKeys;
      if (Object.keys(stray).length > 0 && (await moveKeysToKeyring(stray))) {
        removeKey(store, Keys.API_KEY);
        removeKey(store, Keys.API_KEYS);
        writeLlm(start.values.llm);
      }
      const keys = await loadProviderKeys();
      keyringKeys.current = { ...stray, ...keys };
      if (live) setValues((v) => ({ ...v, llm: withKeys(v.llm, keyringKeys.current) }));
    })().finally(() => {
      if (live) setKeysReady(true);
    });
    return () => {
      live = false;
    };
  }, [start, store, writeLlm]);

  // The cloud entry is the installation's credential whenever one is known,
  // whatever web storage, the keyring or a vault file say.
  const [cloud, setCloud] = useState<CloudCredential | null>(null);
  useEffect(() => {
    let live = true;
    const fetch = () =>
      getCloudCredential().then(
        (cred) => {
          if (live && cred) setCloud(cred);
        },
        () => {},
      );
    fetch();
    const stop = listen('cloud-ready', fetch);
    return () => {
      live = false;
      stop();
    };
  }, []);
  const cloudRef = useRef(cloud);
  useInsertionEffect(() => {
    cloudRef.current = cloud;
  });

  // Every vault change reloads the settings from that vault; the mode is "protected" until it answers.
  const path = vaultPath ?? '';
  const loadToken = useRef(0);
  useEffect(() => {
    const token = ++loadToken.current;
    setPrivacyMode('protected');
    // A vault without settings of its own gets those of web storage, not the last vault's.
    const fromStorage = () =>
      setValues((v) => {
        const local = initialSettings(store).values;
        return { ...local, llm: mergeVaultLlm({ llm: local.llm }, v.llm) ?? v.llm, vaultPath: path, privacyMode: 'protected' };
      });
    if (!path) {
      if (token > 1) fromStorage();
      else setValues((v) => ({ ...v, vaultPath: path, privacyMode: 'protected' }));
      setLoading(false);
      return;
    }
    setValues((v) => ({ ...v, vaultPath: path, privacyMode: 'protected' }));
    setLoading(true);
    loadSettingsFile(path).then(
      (text) => {
        if (token !== loadToken.current) return;
        if (typeof text === 'string') {
          const merged = applyVaultSettings(text, { ...current.current, vaultPath: path });
          const next = merged && { ...merged, llm: withKeys(merged.llm, keyringKeys.current) };
          if (next) {
            setPrivacyMode(next.privacyMode);
            setValues(next);
          }
        } else if (token > 1) {
          fromStorage();
        }
        setLoading(false);
      },
      (e) => {
        if (token !== loadToken.current) return;
        logger.warn('[Settings] Could not load from vault file:', e);
        setLoading(false);
      },
    );
  }, [path, store]);

  const shown = (llm: LlmSettings) => (cloudRef.current ? applyCloudCredential(llm, cloudRef.current) : llm);
  const loadingRef = useRef(loading || !keysReady);
  useInsertionEffect(() => {
    loadingRef.current = loading || !keysReady;
  });

  const saveSettings = useCallback(
    async (given: SettingsValues): Promise<boolean> => {
      let next = given;
      if (loadingRef.current) return false;
      const cred = cloudRef.current;
      if (cred) next = { ...next, llm: applyCloudCredential(next.llm, cred) };
      const failed = await storeChangedKeys(next.llm, shown(current.current.llm));
      if (failed.length > 0) keyringError.current?.(`Couldn't store the API key of ${failed.join(', ')} in the keyring.`);
      // The default vault is a vault: its settings file is written like a chosen one's.
      try {
        await saveSettingsFile(JSON.stringify(settingsDocument(next)), next.vaultPath || null);
      } catch (e) {
        logger.error('[Settings] Failed to save to vault file:', e);
      }
      setPrivacyMode(next.privacyMode);
      setValues({ ...next });
      writeLlm(next.llm);
      writeText(store, Keys.TRANSCRIPTION_PROVIDER, next.transcriptionProvider);
      writeText(store, Keys.TRANSCRIPTION_MODEL, next.transcriptionModel);
      writeText(store, Keys.MAX_FILE_SIZE, String(next.transcriptionMaxFileSize));
      writeText(store, Keys.USE_CASE_MEMORY, next.useCaseMemory ? 'true' : 'false');
      if ((next.vaultPath || '') !== path) setVaultPath(next.vaultPath || null);
      return true;
    },
    [path, setVaultPath, store, writeLlm],
  );
  const switchActiveProfile = useCallback(
    (id: string) => {
      const v = current.current;
      if (!v.llm.profiles.some((p) => p.id === id)) return;
      const llm = { ...v.llm, activeProfileId: id };
      setValues({ ...v, llm });
      writeLlm(llm);
      saveSettingsFile(JSON.stringify(settingsDocument({ ...v, llm })), v.vaultPath || null).catch((e) =>
        logger.error('[Settings] Failed to persist profile switch:', e),
      );
    },
    [writeLlm],
  );

  const applyPrivacyModeSetting = useCallback((mode: PrivacyMode) => {
    setPrivacyMode(mode);
    setValues((v) => ({ ...v, privacyMode: mode }));
  }, []);
  const setLlmSettings = useCallback((llm: LlmSettings) => setValues((v) => ({ ...v, llm })), []);

  const settings = useMemo(() => {
    const llm = cloud ? applyCloudCredential(values.llm, cloud) : values.llm;
    return { ...values, llm, activeProfile: activeProfile(llm), activeApiKey: activeApiKey(llm) };
  }, [values, cloud]);
  return { settings, loading: loading || !keysReady, cloudKnown: cloud !== null, saveSettings, switchActiveProfile, applyPrivacyModeSetting, setLlmSettings };
}
