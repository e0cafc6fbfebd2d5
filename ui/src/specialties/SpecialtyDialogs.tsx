// The picker dialogs of domains, sessions and cases, hosted by ModalHost.
import { InputDialog } from '../shared/InputDialog';
import type { Domain } from './domainList';
import { addDomainItems, caseDomainItems } from './rules';
import type { AddSpecialtyTarget, EpisodeRef, LinkToCaseTarget } from './useSpecialtyViews';

export function AddDomainDialog(props: {
  target: AddSpecialtyTarget | null;
  domains: Domain[];
  onClose: () => void;
  onConfirm: (patient: string, ids: string[]) => void;
}) {
  const { target, domains, onClose, onConfirm } = props;
  if (!target) return null;
  return (
    <InputDialog
      isOpen
      onClose={onClose}
      title="Add Domain"
      description="Select one or more domains to add to this person's dossier."
      items={addDomainItems(domains, target.existing)}
      multiple
      confirmLabel="Add Selected"
      onConfirm={(ids) => onConfirm(target.patient, ids)}
    />
  );
}

export function NewSessionDialog(props: {
  target: EpisodeRef | null;
  onClose: () => void;
  onConfirm: (target: EpisodeRef, date: string) => void;
}) {
  const { target, onClose, onConfirm } = props;
  if (!target) return null;
  return (
    <InputDialog
      isOpen
      onClose={onClose}
      title="New Session"
      description={`Add a session date for ${target.specialty} > ${target.episode.replace('Episode_', 'Episode ')}.`}
      textInputLabel="Session date"
      textInputType="date"
      requireTextInput
      confirmLabel="Create Session"
      onConfirmWithText={(text) => onConfirm(target, text)}
    />
  );
}

export function NewCaseDialog(props: {
  target: { patient: string } | null;
  domains: Domain[];
  onClose: () => void;
  onConfirm: (patient: string, name: string, domains: string[]) => void;
}) {
  const { target, domains, onClose, onConfirm } = props;
  if (!target) return null;
  return (
    <InputDialog
      isOpen
      onClose={onClose}
      title="New Case"
      description="Create a case to group related episodes across domains. Optionally select domains involved in this case."
      textInputLabel="Case name"
      textInputPlaceholder="e.g., Ankle fracture, Annual check-up"
      requireTextInput
      items={caseDomainItems(domains)}
      multiple
      confirmLabel="Create Case"
      onConfirmWithText={(text, ids) => onConfirm(target.patient, text, ids)}
    />
  );
}

export function LinkToCaseDialog(props: {
  target: LinkToCaseTarget | null;
  onClose: () => void;
  onConfirm: (target: LinkToCaseTarget, typedName: string, chosenId: string | undefined) => void;
}) {
  const { target, onClose, onConfirm } = props;
  if (!target) return null;
  return (
    <InputDialog
      isOpen
      onClose={onClose}
      title="Link Episode to Case"
      description="Link this episode to an existing case, or create a new one."
      items={target.cases.map((c) => ({ id: c.id, label: c.label }))}
      textInputLabel="Or create new case"
      textInputPlaceholder="e.g., Ankle fracture"
      confirmLabel="Link"
      onConfirmWithText={(text, ids) => onConfirm(target, text, ids[0])}
    />
  );
}
