import type { FormEvent, ReactNode } from 'react';
import { ClayButton } from './ClayButton';
import { ClayModal } from './ClayModal';

/**
 * A dialog around one form: its fields, and at the foot "Cancelar" and the button that sends the
 * form (`accion`), busy while `guardando`. The browser's own field checks are off: the form's
 * handler says what is missing.
 */
export function DialogoFormulario({
  open,
  onClose,
  title,
  description,
  formId,
  accion,
  deshabilitado,
  guardando,
  onSubmit,
  alinear = 'fin',
  children,
}: {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  /** The form's id, which the foot's send button points at. */
  formId: string;
  accion: string;
  deshabilitado?: boolean;
  guardando: boolean;
  onSubmit: (e: FormEvent) => unknown;
  /** Where the foot's buttons stand: at the end of the foot or after each other from its start. */
  alinear?: 'fin' | 'inicio';
  children: ReactNode;
}) {
  const botones = (
    <>
      <ClayButton type="button" variant="ghost" onClick={onClose}>
        Cancelar
      </ClayButton>
      <ClayButton type="submit" form={formId} disabled={deshabilitado} loading={guardando}>
        {accion}
      </ClayButton>
    </>
  );
  return (
    <ClayModal
      open={open}
      onClose={onClose}
      title={title}
      description={description}
      footer={alinear === 'fin' ? <div className="flex justify-end gap-2">{botones}</div> : botones}
    >
      <form id={formId} className="space-y-4" noValidate onSubmit={(e) => void onSubmit(e)}>
        {children}
      </form>
    </ClayModal>
  );
}
