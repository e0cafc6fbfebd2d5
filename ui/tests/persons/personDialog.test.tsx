// The person dialog over a scripted bridge: what stops a save, the duplicate
// question, and the commands and records a save sends.
process.env.TZ = 'Europe/Amsterdam';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { PersonDialog } from '../../src/persons/PersonDialog';
import { calls, script, sent, type Answer } from '../support/scriptedBridge';

vi.mock('../../src/bridge', async (original) => ({
  ...(await original<typeof import('../../src/bridge')>()),
  invoke: (await import('../support/scriptedBridge')).scriptedInvoke,
}));

// Typing through user-event is slow on a loaded machine; no test here measures time.
vi.setConfig({ testTimeout: 30_000 });

const base: Record<string, Answer> = {
  get_all_companies: () => [],
  get_specialties_list: () => [{ name: 'Occupational Medicine' }],
  check_duplicate_person: () => [],
  save_patient_metadata: () => null,
  rename_patient: () => null,
};

beforeAll(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  // Just after midnight in Amsterdam: in UTC it is still 30 April.
  vi.setSystemTime(new Date('2024-05-01T00:30:00+02:00'));
});
afterAll(() => vi.useRealTimers());
afterEach(() => {
  cleanup();
  calls.length = 0;
});

// What the host hands every person dialog; a test that watches one passes its own after these.
const seams = { onSave: () => {}, professionTypes: [] as string[], onAddOrganisation: () => {}, confirmDiscard: async () => true };

const field = (label: string) => screen.getByLabelText(new RegExp(`^${label}`)) as HTMLInputElement;

async function createWith(values: Record<string, string>, roles: { client?: boolean; professional?: boolean } = {}) {
  const user = userEvent.setup();
  render(<PersonDialog {...seams} isOpen vaultPath="/v" onClose={() => {}} />);
  await screen.findByRole('heading', { name: 'Add Person' });
  for (const [label, v] of Object.entries(values)) await user.type(field(label), v);
  if (roles.professional) await user.click(screen.getByRole('checkbox', { name: 'Professional' }));
  if (roles.client === false) await user.click(screen.getByRole('checkbox', { name: 'Client' }));
  await user.click(screen.getByRole('button', { name: 'Create' }));
  return user;
}

describe('saving a new person', () => {
  it.each([
    ['no first name', { 'Last Name': 'Vries', 'Date of Birth': '1980-05-02' }, {}, 'First name and last name are required.'],
    ['a blank last name', { 'First Name': 'Jan', 'Last Name': '   ', 'Date of Birth': '1980-05-02' }, {}, 'First name and last name are required.'],
    ['a client without a date of birth', { 'First Name': 'Jan', 'Last Name': 'Vries' }, {}, 'Date of birth is required for clients.'],
  ])('stops for %s', async (_w, values, roles, message) => {
    script.answers = { ...base, create_patient: () => 'x' };
    await createWith(values, roles);
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(sent('check_duplicate_person')).toEqual([]);
    expect(sent('create_patient')).toEqual([]);
  });

  it.each([
    ['Cancel', 0],
    ['Continue', 1],
  ])('asks about a possible duplicate; %s', async (choice, creates) => {
    script.answers = {
      ...base,
      check_duplicate_person: () => ['Vries, Jan (1980-05-02)', 'J. Vries (1980-05-02)'],
      create_patient: () => 'Jan de Vries (1980-05-02)',
      get_patient_metadata: () => ({ person_id: 'uuid-1', name: 'Jan de Vries', date_of_birth: '1980-05-02', created_at: 9, companies: [] }),
    };
    const user = await createWith({ 'First Name': 'Jan', Prefix: 'de', 'Last Name': ' Vries ', 'Date of Birth': '1980-05-02' });
    const ask = await screen.findByRole('alertdialog', { name: 'Possible Duplicate' });
    expect(within(ask).getByText(/A person with the same/).textContent).toBe(
      'A person with the same last name and date of birth already exists:\n\n  - Vries, Jan (1980-05-02)\n  - J. Vries (1980-05-02)\n\nDo you want to continue anyway?',
    );
    expect(sent('check_duplicate_person')).toEqual([{ lastName: 'Vries', dateOfBirth: '1980-05-02', excludePatient: null, vaultPath: '/v' }]);
    await user.click(within(ask).getByRole('button', { name: choice }));
    await waitFor(() => expect(sent('create_patient')).toHaveLength(creates));
    if (creates) {
      expect(sent('create_patient')[0]).toEqual({
        name: 'Jan de Vries', dateOfBirth: '1980-05-02', companyName: null, department: null, personRoles: ['client'], bigRegistration: null, vaultPath: '/v',
      });
      await screen.findByRole('heading', { name: 'Person Details' });
    } else {
      expect(screen.getByRole('heading', { name: 'Add Person' })).toBeTruthy();
    }
  });

  it('names the folder of a professional without a date of birth by the UTC day, and keeps the record without one', async () => {
    script.answers = {
      ...base,
      create_patient: (a) => `${a.name} (${a.dateOfBirth})`,
      get_patient_metadata: () => ({ person_id: 'uuid-2', name: 'Eva Smit', date_of_birth: '2024-04-30', created_at: 5, companies: [{ name: 'Acme', active: true }] }),
    };
    await createWith({ 'First Name': 'Eva', 'Last Name': 'Smit', City: 'Utrecht' }, { professional: true, client: false });
    await waitFor(() => expect(sent('save_patient_metadata')).toHaveLength(1));
    expect(sent('check_duplicate_person')).toEqual([]);
    expect(sent('create_patient')[0]).toMatchObject({ name: 'Eva Smit', dateOfBirth: '2024-04-30', personRoles: ['professional'] });
    const saved = sent('save_patient_metadata')[0];
    expect(saved.patient).toBe('Eva Smit (2024-04-30)');
    expect(saved.metadata).toMatchObject({ person_id: 'uuid-2', name: 'Eva Smit', date_of_birth: '', created_at: 5, city: 'Utrecht', person_roles: ['professional'] });
    expect((saved.metadata as { companies: unknown[] }).companies).toEqual([{ name: 'Acme', active: true }]);
  });
});

describe('editing a person', () => {
  const record = { person_id: 'uuid-3', name: 'Jan de Vries', date_of_birth: '1980-05-02', first_name: 'Jan', prefix: 'de', last_name: 'Vries', city: 'Delft', person_roles: ['client'] };

  async function edit(change: (user: ReturnType<typeof userEvent.setup>) => Promise<void>, folder = 'Jan de Vries (1980-05-02)') {
    script.answers = { ...base, get_patient_metadata: () => ({ ...record }) };
    const onSave = vi.fn();
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<PersonDialog {...seams} isOpen patient={folder} vaultPath="/v" onClose={onClose} onSave={onSave} />);
    await screen.findByDisplayValue('Delft');
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    await change(user);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    return { onSave, onClose };
  }

  it('saves a changed field without a rename, and leaves a cleared field out', async () => {
    const { onSave, onClose } = await edit(async (user) => {
      await user.clear(field('City'));
      await user.type(field('Mobile'), '0612');
    });
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onSave).toHaveBeenCalled();
    expect(sent('rename_patient')).toEqual([]);
    expect(sent('check_duplicate_person')[0]).toMatchObject({ excludePatient: 'Jan de Vries (1980-05-02)' });
    const m = sent('save_patient_metadata')[0].metadata as Record<string, unknown>;
    expect('city' in m).toBe(false);
    expect(m.mobile).toBe('0612');
  });

  it('renames the folder before saving when the last name changes', async () => {
    const { onClose } = await edit(async (user) => {
      await user.clear(field('Last Name'));
      await user.type(field('Last Name'), 'Berg');
    });
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(sent('rename_patient')).toEqual([{ oldName: 'Jan de Vries (1980-05-02)', newName: 'Jan de Berg (1980-05-02)', vaultPath: '/v' }]);
    const names = calls.map((c) => c.command).filter((c) => c === 'rename_patient' || c === 'save_patient_metadata');
    expect(names).toEqual(['rename_patient', 'save_patient_metadata']);
    expect(sent('save_patient_metadata')[0]).toMatchObject({ patient: 'Jan de Berg (1980-05-02)', metadata: { name: 'Jan de Berg', date_of_birth: '1980-05-02' } });
  });

  it('reads the date of birth from the folder; without one a client cannot be saved', async () => {
    await edit(async (user) => {
      await user.type(field('Mobile'), '1');
    }, 'Jan de Vries');
    expect((await screen.findByRole('alert')).textContent).toBe('Date of birth is required for clients.');
    expect(sent('save_patient_metadata')).toEqual([]);
  });

  it('shows a failed save with the error text and stays open', async () => {
    script.answers = { ...base, get_patient_metadata: () => ({ ...record }), save_patient_metadata: () => Promise.reject({ type: 'FileReadError', message: 'disk full' }) };
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<PersonDialog {...seams} isOpen patient="Jan de Vries (1980-05-02)" vaultPath="/v" onClose={onClose} />);
    await user.type(await screen.findByDisplayValue('Delft'), 'x');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to save person details: disk full');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('keeps one role ticked at all times', async () => {
    script.answers = { ...base, get_patient_metadata: () => ({ ...record }) };
    const user = userEvent.setup();
    render(<PersonDialog {...seams} isOpen patient="Jan de Vries (1980-05-02)" vaultPath="/v" onClose={() => {}} />);
    await screen.findByDisplayValue('Delft');
    const client = screen.getByRole('checkbox', { name: 'Client' }) as HTMLInputElement;
    await user.click(client);
    expect(client.checked).toBe(true);
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('closing and the seams to other dialogs', () => {
  it.each([
    { how: 'Cancel', close: (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('button', { name: 'Cancel' })) },
    { how: 'Escape', close: (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}') },
  ])('$how asks before what was typed in "Add Person" is dropped, and drops it only on yes', async ({ close }) => {
    script.answers = { ...base };
    const onClose = vi.fn();
    const answers = [false, true];
    const confirmDiscard = vi.fn(async () => answers.shift()!);
    const user = userEvent.setup();
    render(<PersonDialog {...seams} isOpen vaultPath="/v" onClose={onClose} confirmDiscard={confirmDiscard} />);
    await user.type(await screen.findByLabelText(/^First Name/), 'Ja');
    await close(user);
    await waitFor(() => expect(confirmDiscard).toHaveBeenCalledTimes(1));
    expect(onClose).not.toHaveBeenCalled();
    await close(user);
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
  });

  it('closes at once while nothing was typed', async () => {
    script.answers = { ...base };
    const onClose = vi.fn();
    const confirmDiscard = vi.fn(async () => false);
    const user = userEvent.setup();
    render(<PersonDialog {...seams} isOpen vaultPath="/v" onClose={onClose} confirmDiscard={confirmDiscard} />);
    await screen.findByLabelText(/^First Name/);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(confirmDiscard).not.toHaveBeenCalled();
  });

  it('shows the notes full screen under "Notes (Fullscreen)"; Escape there closes only the full screen', async () => {
    script.answers = { ...base };
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<PersonDialog {...seams} isOpen vaultPath="/v" onClose={onClose} />);
    // The notes' own button, beside the editors' fullscreen toggles of the same name.
    const expand = () => screen.getByText('Expand to fullscreen').closest('button')!;
    await screen.findByText('Expand to fullscreen');
    await user.click(expand());
    const full = screen.getByRole('dialog', { name: 'Notes (Fullscreen)' });
    expect(full.contains(document.activeElement)).toBe(true);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Notes (Fullscreen)' })).toBeNull();
    expect(document.activeElement).toBe(expand());
    await user.click(expand());
    await user.click(within(screen.getByRole('dialog', { name: 'Notes (Fullscreen)' })).getByRole('button', { name: 'Close fullscreen' }));
    expect(screen.getByRole('dialog', { name: 'Add Person' })).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('"New organisation" opens the organisation dialog and reloads the organisations once it saved', async () => {
    let organisations = [{ name: 'Acme', organization_type: 'client' }];
    script.answers = { ...base, get_all_companies: () => organisations };
    const onAddOrganisation = vi.fn();
    const user = userEvent.setup();
    render(<PersonDialog {...seams} isOpen vaultPath="/v" onClose={() => {}} onAddOrganisation={onAddOrganisation} />);
    await screen.findByRole('option', { name: 'Acme (client)' });
    await user.click(screen.getByRole('button', { name: 'New organisation' }));
    expect(onAddOrganisation).toHaveBeenCalledTimes(1);
    organisations = [...organisations, { name: 'Zorg Oost', organization_type: 'referral' }];
    onAddOrganisation.mock.calls[0][0]();
    await screen.findByRole('option', { name: 'Zorg Oost (referral)' });
  });
});
