import { useEffect, useState } from 'react';
import { invoke } from '../bridge';
import { ConfirmDialog, useConfirm } from '../shared/confirm';
import { ToastStack, useToasts } from '../shared/toasts';
import { UpdateBanners, useCheckErrorDismissal } from '../update/UpdateBanners';
import { useAppUpdate } from '../update/useAppUpdate';
import { Header } from './Header';
import { ModalHost } from './ModalHost';

export function AppRoot() {
  const update = useAppUpdate();
  const updateError = useCheckErrorDismissal(update.checkError);
  const [appVersion, setAppVersion] = useState<string | null>(null);
  const { toasts, dismissToast } = useToasts();
  const { dialogProps } = useConfirm();

  useEffect(() => {
    invoke<string>('plugin:app|version').then(setAppVersion, () => {});
  }, []);

  return (
    <div className="app">
      <Header appVersion={appVersion} />
      <UpdateBanners
        update={update}
        errorDismissed={updateError.dismissed}
        onDismissError={updateError.dismiss}
      />
      <main className="app-main">
        <div className="cw" />
      </main>
      <ToastStack toasts={toasts} onDismiss={dismissToast} />
      <ConfirmDialog {...dialogProps} />
      <ModalHost />
    </div>
  );
}
