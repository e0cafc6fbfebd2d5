// Which specialty or consultation folder the workspace's file view shows.
import { useCallback, useState } from 'react';
import type { EpisodeRef, FolderTarget } from './targets';

export function useFolderView() {
  const [folderView, setFolderView] = useState<FolderTarget | null>(null);
  const openSpecialtyFiles = useCallback((patient: string, specialty: string) => {
    setFolderView({ type: 'specialty', patient, specialty });
  }, []);
  const openConsultationFiles = useCallback((ref: EpisodeRef, consultation: string) => {
    setFolderView({ type: 'episode_files', ...ref, consultation });
  }, []);
  const closeFolderView = useCallback(() => setFolderView(null), []);
  const onConsultationRenamed = useCallback((consultation: string) => {
    setFolderView((t) => (t && t.type === 'episode_files' ? { ...t, consultation } : t));
  }, []);
  return { folderView, openSpecialtyFiles, openConsultationFiles, closeFolderView, onConsultationRenamed };
}
