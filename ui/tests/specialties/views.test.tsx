import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { CaseDefinition } from '../../src/specialties/api';
import { AddSpecialtyDialog, LinkToCaseDialog, NewCaseDialog, NewConsultationDialog } from '../../src/specialties/SpecialtyDialogs';
import type { SpecialtyDefinition } from '../../src/specialties/specialtyList';

afterEach(cleanup);

const d = (name: string, extra: Partial<SpecialtyDefinition> = {}): SpecialtyDefinition => ({ name, hasEpisodes: true, alwaysCreate: false, ...extra });
const confirmButton = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const item = (label: string) => screen.getByRole('button', { name: new RegExp(label) });

describe('Add Domain', () => {
  it('keeps confirm unavailable while every domain exists already', () => {
    render(<AddSpecialtyDialog target={{ patient: 'P', existing: ['Lab', 'ENT'] }} specialties={[d('Lab'), d('ENT')]} onClose={() => {}} onConfirm={() => {}} />);
    fireEvent.click(item('Lab'));
    expect(confirmButton('Add Selected').disabled).toBe(true);
    expect(screen.getAllByText('already exists')).toHaveLength(2);
  });

  it('hands over the chosen domains in the order they were picked', () => {
    const onConfirm = vi.fn();
    render(
      <AddSpecialtyDialog target={{ patient: 'P', existing: [] }} specialties={[d('Lab'), d('ENT'), d('Cardiology')]} onClose={() => {}} onConfirm={onConfirm} />,
    );
    fireEvent.click(item('Cardiology'));
    fireEvent.click(item('Lab'));
    fireEvent.click(confirmButton('Add Selected'));
    expect(onConfirm).toHaveBeenCalledWith('P', ['Cardiology', 'Lab']);
  });
});

describe('New Case', () => {
  it('needs a name, leaves out Occupational Medicine and passes the chosen domains', () => {
    const onConfirm = vi.fn();
    render(
      <NewCaseDialog
        target={{ patient: 'P' }}
        specialties={[d('Occupational Medicine'), d('Orthopaedics'), d('Physiotherapy')]}
        onClose={() => {}}
        onConfirm={onConfirm}
      />,
    );
    expect(screen.queryByText('Occupational Medicine')).toBeNull();
    expect(confirmButton('Create Case').disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('e.g., Ankle fracture, Annual check-up'), { target: { value: '   ' } });
    expect(confirmButton('Create Case').disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('e.g., Ankle fracture, Annual check-up'), { target: { value: ' Knee ' } });
    fireEvent.click(item('Orthopaedics'));
    fireEvent.click(item('Physiotherapy'));
    fireEvent.click(confirmButton('Create Case'));
    expect(onConfirm).toHaveBeenCalledWith('P', 'Knee', ['Orthopaedics', 'Physiotherapy']);
  });
});

describe('Link Episode to Case', () => {
  const ref = { patient: 'P', specialty: 'Lab', episode: 'Episode_2024-01-01' };
  const cases: CaseDefinition[] = [
    { id: 'case_b', label: 'Back', createdAt: 2, updatedAt: 2 },
    { id: 'case_a', label: 'Ankle', createdAt: 1, updatedAt: 1 },
  ];

  it('can be confirmed at once when the person has no cases', () => {
    const onConfirm = vi.fn();
    render(<LinkToCaseDialog target={{ ...ref, cases: [] }} onClose={() => {}} onConfirm={onConfirm} />);
    fireEvent.click(confirmButton('Link'));
    expect(onConfirm).toHaveBeenCalledWith(expect.objectContaining(ref), '', undefined);
  });

  it('waits for a chosen case and passes a typed name beside it', () => {
    const onConfirm = vi.fn();
    render(<LinkToCaseDialog target={{ ...ref, cases }} onClose={() => {}} onConfirm={onConfirm} />);
    expect(screen.getAllByRole('button').map((b) => b.textContent).filter((t) => t === 'Back' || t === 'Ankle')).toEqual(['Back', 'Ankle']);
    expect(confirmButton('Link').disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('e.g., Ankle fracture'), { target: { value: 'New one' } });
    expect(confirmButton('Link').disabled).toBe(true);
    fireEvent.click(item('Ankle'));
    fireEvent.click(confirmButton('Link'));
    expect(onConfirm).toHaveBeenCalledWith(expect.objectContaining(ref), 'New one', 'case_a');
  });
});

describe('New Session', () => {
  it('names the episode and needs a date', () => {
    const onConfirm = vi.fn();
    render(<NewConsultationDialog target={{ patient: 'P', specialty: 'Lab', episode: 'Episode_2024-01-01' }} onClose={() => {}} onConfirm={onConfirm} />);
    expect(screen.getByText('Add a session date for Lab > Episode 2024-01-01.')).toBeTruthy();
    expect(confirmButton('Create Session').disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Session date'), { target: { value: '2024-02-03' } });
    fireEvent.click(confirmButton('Create Session'));
    expect(onConfirm).toHaveBeenCalledWith(expect.objectContaining({ episode: 'Episode_2024-01-01' }), '2024-02-03');
  });
});
