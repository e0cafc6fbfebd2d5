import { useEffect, useState } from 'react';
import { invoke } from './bridge';

export function App() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    invoke<string>('plugin:app|version').then(setVersion, (e: unknown) => console.error('[app] version', e));
  }, []);
  return (
    <div className="app">
      <header className="app-header">
        <h1>Orvane Vault</h1>
        {version && <span className="app-version" data-testid="app-version">v{version}</span>}
      </header>
    </div>
  );
}
