// The organisation dialog and the new-company prompt over a scripted bridge that records what they send.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, configure, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { CompanyDetailDialog, type CompanyDetailDialogProps } from '../../src/companies/CompanyDetailDialog';
import { NewCompanyPrompt } from '../../src/companies/NewCompanyPrompt';
import type { CompanyMetadata } from '../../src/companies/types';

import { script } from '../scriptedBridge';

vi.mock('../../src/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/bridge')>()),
  invoke: (await import('../scriptedBridge')).script.invoke,
}));

const { calls, sent } = script;
// Answers arrive later on a loaded machine; waiting longer changes no outcome.
configure({ asyncUtilTimeout: 10_000 });
const order = () => calls.map((c) => c.command).filter((c) => c === 'ensure_organization_exists' || c === 'save_company_metadata');

afterEach(() => {
  cleanup();
  script.reset();
});

function open(company: string, record?: CompanyMetadata, over: Partial<CompanyDetailDialogProps> = {}) {
  script.answers = {
    get_organizations_by_type: () => ['ArboNed'],
    get_patients_by_company: () => ['Jansen, Piet (1970-01-01)'],
    get_all_persons_summary: () => [{ person_id: 'u1', name: 'Dr. Vries', professional_type: 'Psycholoog', big_registration: '99' }],
    get_company_metadata: () => record ?? { name: company },
    save_company_metadata: () => null,
    ensure_organization_exists: () => true,
    rename_company: () => null,
    ...script.answers,
  };
  const props = { isOpen: true, company, vaultPath: '/v', onClose: vi.fn(), onSave: vi.fn(), onRename: vi.fn(), professionTypes: ['Psycholoog'], activeProfile: () => null, ...over };
  render(<CompanyDetailDialog {...props} />);
  return props;
}

// Many keystrokes each: a loaded machine needs more than the default time, which measures nothing here.
describe('CompanyDetailDialog', () => {
  it('creates a client through an arbodienst: the arbodienst exists first, then the client is saved', async () => {
    const user = userEvent.setup({ delay: null });
    const props = open('');
    const create = screen.getByRole('button', { name: 'Create' });
    expect((create as HTMLButtonElement).disabled).toBe(true);
    await user.type(screen.getByPlaceholderText('Enter company name...'), 'Bakkerij Noord');
    await user.click(screen.getByLabelText('Via Arbodienst'));
    await user.type(screen.getByRole('combobox', { name: 'Arbodienst Name' }), 'Nieuwe Arbo');
    await user.click(screen.getByLabelText('Report Deadline (hours)'));
    await user.paste('2.7');
    await user.click(create);
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(order()).toEqual(['ensure_organization_exists', 'save_company_metadata']);
    expect(sent('ensure_organization_exists')[0]).toEqual({ name: 'Nieuwe Arbo', organizationType: 'arbodienst', vaultPath: '/v' });
    expect(sent('save_company_metadata')[0].metadata).toMatchObject({
      name: 'Bakkerij Noord', organization_type: 'client', referral_type: 'arbodienst', referral_agency_name: 'Nieuwe Arbo', deadline_hours: 2,
    });
    expect(props.onSave).toHaveBeenCalled();
  });

  it('saves over the loaded record: a kind change drops the healthcare fields, unknown keys stay', async () => {
    const user = userEvent.setup({ delay: null });
    const record: CompanyMetadata = {
      name: 'Zorg B.V.', organization_type: 'referral', care_types: ['Psycholoog'], average_wait_time_days: 10,
      contact: { city: 'Utrecht' }, crm_id: 'k-42',
    };
    const props = open('Zorg B.V.', record);
    await screen.findByText('Caregiver Information');
    expect(screen.getByText('People (1)')).toBeTruthy();
    await user.click(screen.getByLabelText('Client'));
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(order()).toEqual(['save_company_metadata']);
    expect(sent('save_company_metadata')[0].metadata).toMatchObject({
      name: 'Zorg B.V.', organization_type: 'client', crm_id: 'k-42', care_types: null, contact: null, average_wait_time_days: null,
    });
  });

  it('takes a whole wait time at the field and refuses a negative one', async () => {
    const user = userEvent.setup({ delay: null });
    const props = open('Zorg', { name: 'Zorg', organization_type: 'referral' });
    const wait = (await screen.findByLabelText('Wait Time (days)')) as HTMLInputElement;
    await user.click(wait);
    await user.paste('-3');
    expect(wait.value).toBe('');
    expect(screen.getByText('The wait time is a whole number of days, 0 or more.')).toBeTruthy();
    await user.paste('4.5');
    expect(wait.value).toBe('4');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(sent('save_company_metadata')[0].metadata).toMatchObject({ average_wait_time_days: 4 });
  });

  it('links a vault person as a professional and shows a failed save without closing', async () => {
    const user = userEvent.setup({ delay: null });
    script.answers = { save_company_metadata: () => Promise.reject({ type: 'ValidationError', message: 'disk full' }) };
    const props = open('Zorg', { name: 'Zorg', organization_type: 'referral' });
    await user.selectOptions(await screen.findByLabelText('Link an existing person from the vault…'), 'u1');
    expect(screen.getByText('Professionals (1)')).toBeTruthy();
    expect(screen.getByText('Linked')).toBeTruthy();
    expect(screen.queryByLabelText('Link an existing person from the vault…')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Failed to save company details: disk full');
    expect(props.onClose).not.toHaveBeenCalled();
    expect((sent('save_company_metadata')[0].metadata as CompanyMetadata).professionals).toMatchObject([
      { person_id: 'u1', name: 'Dr. Vries', title: 'Psycholoog', big_registration: '99', accepting_new_patients: true },
    ]);
  });

  it('offers the rename only while nothing else is changed, and renames to the trimmed name after confirmation', async () => {
    const user = userEvent.setup({ delay: null });
    open('Acme', { name: 'Acme' });
    const renameButton = (await screen.findByRole('button', { name: 'Rename company' })) as HTMLButtonElement;
    expect(renameButton.disabled).toBe(false);
    await user.click(screen.getByLabelText('Arbodienst'));
    expect(renameButton.disabled).toBe(true);
    cleanup();
    calls.length = 0;

    const again = open('Acme', { name: 'Acme' });
    await user.click(await screen.findByRole('button', { name: 'Rename company' }));
    const input = screen.getByDisplayValue('Acme');
    await user.type(input, '  {Enter}');
    expect(screen.queryByText('Rename Company?')).toBeNull();
    await user.clear(input);
    await user.type(input, ' Acme Holding {Enter}');
    await screen.findByText('Rename Company?');
    await user.click(screen.getByRole('button', { name: 'Rename' }));
    await waitFor(() => expect(again.onClose).toHaveBeenCalled());
    expect(sent('rename_company')).toEqual([{ oldName: 'Acme', newName: 'Acme Holding', vaultPath: '/v' }]);
    expect(again.onRename).toHaveBeenCalledWith('Acme', 'Acme Holding');
    expect(sent('save_company_metadata')).toEqual([]);
  });

  it('takes Escape on "Rename Company?" as its Cancel and leaves the dialog open', async () => {
    const user = userEvent.setup({ delay: null });
    const props = open('Acme', { name: 'Acme' });
    await user.click(await screen.findByRole('button', { name: 'Rename company' }));
    await user.type(screen.getByDisplayValue('Acme'), ' Holding{Enter}');
    const ask = await screen.findByRole('alertdialog', { name: 'Rename Company?' });
    expect(ask.contains(document.activeElement)).toBe(true);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog', { name: 'Rename Company?' })).toBeNull();
    expect(props.onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog').contains(document.activeElement)).toBe(true);
    expect(sent('rename_company')).toEqual([]);
  });

  it('shows a failed load and starts from a new form with the opened name', async () => {
    script.answers = { get_company_metadata: () => Promise.reject({ type: 'FileReadError', message: 'denied' }) };
    open('Ghost');
    await screen.findByText('Failed to load company details: denied');
    expect(screen.getByText('Ghost')).toBeTruthy();
  });
});

describe('NewCompanyPrompt', () => {
  it('ensures a client of the trimmed name, and stays open when that fails', async () => {
    const user = userEvent.setup({ delay: null });
    const onCreated = vi.fn();
    script.answers = { ensure_organization_exists: () => Promise.reject({ type: 'FileWriteError', message: 'no' }) };
    render(<NewCompanyPrompt vaultPath={null} onClose={() => {}} onCreated={onCreated} />);
    const create = screen.getByRole('button', { name: 'Create & Configure' }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    await user.type(screen.getByPlaceholderText('e.g. Acme Corp'), '  Acme  ');
    await user.click(create);
    await waitFor(() => expect(calls).toHaveLength(1));
    expect(onCreated).not.toHaveBeenCalled();
    script.answers = { ensure_organization_exists: () => false };
    await user.click(create);
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith('Acme'));
    expect(sent('ensure_organization_exists')[1]).toEqual({ name: 'Acme', organizationType: 'client', vaultPath: null });
  });
});
