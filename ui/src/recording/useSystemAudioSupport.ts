import { useEffect, useState } from 'react';
import { systemAudioSupport, type SystemAudioSupport } from './api';

/** Whether meetings can be recorded here, asked once when the recorder mounts. */
export function useSystemAudioSupport(): SystemAudioSupport {
  const [support, setSupport] = useState<SystemAudioSupport>({ supported: false, reason: null });
  useEffect(() => {
    let live = true;
    systemAudioSupport()
      .then((s) => live && setSupport({ supported: !!s?.supported, reason: s?.reason ?? null }))
      .catch(() => live && setSupport({ supported: false, reason: 'Could not determine system-audio support.' }));
    return () => {
      live = false;
    };
  }, []);
  return support;
}
