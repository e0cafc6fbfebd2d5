// What a fresh page does for the first time when Generate is clicked, done
// once ahead at idle moments instead: the status panel's first layout, and
// the first run (and so the compiling) of the guard's and the prompts' code.
// The call itself then no longer waits for either.
import { useEffect, useState } from 'react';
import { pseudonymiseFormData, warmUpGuard } from '../privacy/guard';
import { buildPrompts } from '../prompts/build';
import { freshFormData } from '../prompts/formData';
import { whenIdle } from '../shared/idle';
import { GenerationStatus } from './GenerationStatus';

const SAMPLE_TEMPLATE = {
  name: 'Voorbeeld',
  content: '## Verslag {{patient_name}} ({{company_name}}), {{date}}\n\n{{Inleiding}}\n\n{{transcription}}',
};
const SAMPLE_SNIPPETS = [{ id: 'voorbeeld', name: 'Inleiding', content: 'Consult op {{date}}.' }];

/** Fills made-up prompts from a made-up form with the consultation's own keys; nothing is read or sent. */
function warmUpGeneration(): void {
  warmUpGuard();
  const form = { ...freshFormData(new Date(), undefined), patient_name: 'Anna de Wit-Jansen', company_name: 'Voorbeeld B.V.' };
  buildPrompts('Je schrijft een verslag. {{Inleiding}}', SAMPLE_TEMPLATE, SAMPLE_SNIPPETS, pseudonymiseFormData(form));
}

let warmedUp = false;

/**
 * At the first idle moment after the form is shown: the panel drawn offscreen
 * and the code run; at the next the panel is taken away. Once per page.
 */
export function GenerationWarmUp() {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    if (warmedUp) return;
    return whenIdle(() => {
      if (drawn) warmedUp = true;
      else warmUpGeneration();
      setDrawn(!drawn);
    });
  }, [drawn]);
  if (!drawn) return null;
  return (
    <div className="gen-warmup" aria-hidden="true">
      <GenerationStatus status="sending" startedAt={null} />
    </div>
  );
}
