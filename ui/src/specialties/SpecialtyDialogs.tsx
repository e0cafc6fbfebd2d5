// The picker dialogs of specialties, consultations and cases, hosted by ModalHost.
import { InputDialog } from '../shared/InputDialog';
import { addSpecialtyItems, caseSpecialtyItems } from './rules';
import type { SpecialtyDefinition } from './specialtyList';
import type { AddSpecialtyTarget, EpisodeRef, LinkToCaseTarget } from './targets';

export function AddSpecialtyDialog(props: {
  target: AddSpecialtyTarget;
  specialties: SpecialtyDefinition[];
  onClose: () => void;
  onConfirm: (patient: string, ids: string[]) => void;
}) {
  const { target, specialties, onClose, onConfirm } = props;
  return (
    <InputDialog
      isOpen
      onClose={onClose}
      title="Add Domain"
      description="Select one or more domains to add to this person's dossier."
      items={addSpecialtyItems(specialties, target.existing)}
      multiple
      confirmLabel="Add Selected"
      onConfirm={(ids) => onConfirm(target.patient, ids)}
    />
  );
}

export function NewConsultationDialog(props: {
  target: EpisodeRef;
  onClose: () => void;
  onConfirm: (target: EpisodeRef, date: string) => void;
}) {
  const { target, onClose, onConfirm } = props;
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
  target: { patient: string };
  specialties: SpecialtyDefinition[];
  onClose: () => void;
  onConfirm: (patient: string, name: string, specialties: string[]) => void;
}) {
  const { target, specialties, onClose, onConfirm } = props;
  return (
    <InputDialog
      isOpen
      onClose={onClose}
      title="New Case"
      description="Create a case to group related episodes across domains. Optionally select domains involved in this case."
      textInputLabel="Case name"
      textInputPlaceholder="e.g., Ankle fracture, Annual check-up"
      requireTextInput
      items={caseSpecialtyItems(specialties)}
      multiple
      confirmLabel="Create Case"
      onConfirmWithText={(text, ids) => onConfirm(target.patient, text, ids)}
    />
  );
}

export function LinkToCaseDialog(props: {
  target: LinkToCaseTarget;
  onClose: () => void;
  onConfirm: (target: LinkToCaseTarget, typedName: string, chosenId: string | undefined) => void;
}) {
  const { target, onClose, onConfirm } = props;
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
