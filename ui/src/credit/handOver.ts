// The account's proxy credential goes into the model settings under the cloud provider.
import { useEffect, useInsertionEffect, useRef } from 'react';
import type { LlmSettings } from '../defaults/productConfig';
import { applyCloudCredential, type CloudCredential } from '../settings/settingsState';

export function useCloudCredentialHandOver(
  credential: CloudCredential | null,
  store: { settings: { llm: LlmSettings }; setLlmSettings: (llm: LlmSettings) => void },
): void {
  const llm = useRef(store.settings.llm);
  useInsertionEffect(() => {
    llm.current = store.settings.llm;
  });
  const { setLlmSettings } = store;
  // Only a new credential writes: an equal one leaves the settings object alone.
  useEffect(() => {
    if (!credential) return;
    const next = applyCloudCredential(llm.current, credential);
    if (next !== llm.current) setLlmSettings(next);
  }, [credential, setLlmSettings]);
}
