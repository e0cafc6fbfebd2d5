import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { CompanyGroupList } from '../../src/companies/CompanyGroupList';
import { ORGANIZATION_TYPES } from '../../src/companies/types';

afterEach(cleanup);

describe('CompanyGroupList', () => {
  it('asks about a department by its whole path, as persons are linked to it', () => {
    const onAskQuestionDepartment = vi.fn();
    const onAskQuestionCompany = vi.fn();
    render(
      <CompanyGroupList
        groupedCompanies={{ client: [{ name: 'Bouw BV', departments: [{ name: 'Prod', children: [{ name: 'Lijn 1', children: [] }] }] }], arbodienst: [], referral: [] }}
        expandedSections={new Set(ORGANIZATION_TYPES)}
        onToggleSection={() => {}}
        patientCountByCompany={{}}
        onOpenCompanyDetail={() => {}}
        hasSearchQuery={false}
        onAskQuestionCompany={onAskQuestionCompany}
        onAskQuestionDepartment={onAskQuestionDepartment}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Expand Bouw BV' }));
    fireEvent.click(screen.getByRole('button', { name: 'Expand Prod' }));
    const menus = screen.getAllByRole('button', { name: 'Actions' });
    const ask = (i: number) => {
      fireEvent.click(menus[i]);
      fireEvent.click(screen.getByRole('menuitem', { name: 'Ask Question' }));
    };
    ask(0);
    expect(onAskQuestionCompany).toHaveBeenCalledWith('Bouw BV');
    ask(1);
    ask(2);
    expect(onAskQuestionDepartment.mock.calls).toEqual([
      ['Bouw BV', 'Prod'],
      ['Bouw BV', 'Prod/Lijn 1'],
    ]);
  });
});
