import type { FormEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { ClayInput, ClaySelect, useToast } from '../../components';
import { DialogoFormulario } from '../../components/DialogoFormulario';
import { useFormularioDialogo } from '../../components/formularioDialogo';
import {
  FALTA_NOMBRE,
  TIPOS_DOCUMENTO_CLIENTE,
  clavesClientes,
  crearCliente,
  type TipoDocumentoCliente,
} from '../../domain/clientes/clientes';
import { contextoActual } from '../../state/contexto';

interface Form {
  nombre: string;
  tipo_documento: TipoDocumentoCliente;
  numero_documento: string;
  telefono: string;
  email: string;
}

const FORM_INICIAL: Form = { nombre: '', tipo_documento: 'CC', numero_documento: '', telefono: '', email: '' };

export function NuevoClienteDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const toast = useToast();
  const queryClient = useQueryClient();
  const { form, cambiar, guardando, setGuardando } = useFormularioDialogo<Form>(open, () => FORM_INICIAL);

  async function crear(e?: FormEvent) {
    e?.preventDefault();
    const ctx = contextoActual();
    const nombre = form.nombre.trim();
    if (ctx.empresaId == null || nombre === '') {
      toast.error(FALTA_NOMBRE, '');
      return;
    }
    setGuardando(true);
    try {
      await crearCliente(ctx, form);
      toast.success('Cliente creado', nombre);
      await queryClient.invalidateQueries({ queryKey: clavesClientes.lista(ctx.empresaId) });
      onClose();
    } catch (error) {
      toast.error('No se pudo crear', error);
    } finally {
      setGuardando(false);
    }
  }

  return (
    <DialogoFormulario
      open={open}
      onClose={onClose}
      title="Nuevo cliente"
      formId="nuevo-cliente"
      accion="Crear"
      deshabilitado={form.nombre.trim() === ''}
      guardando={guardando}
      onSubmit={crear}
      alinear="inicio"
    >
      <ClayInput
        name="cliente_nombre"
        label="Nombre"
        placeholder="Nombre del cliente"
        value={form.nombre}
        onChange={(e) => cambiar({ nombre: e.target.value })}
      />
      <div className="grid grid-cols-[8rem_1fr] gap-3">
        <ClaySelect
          name="cliente_tipo_documento"
          label="Tipo doc."
          value={form.tipo_documento}
          onChange={(e) => cambiar({ tipo_documento: e.target.value as TipoDocumentoCliente })}
        >
          {TIPOS_DOCUMENTO_CLIENTE.map((t) => (
            <option key={t} value={t}>
              {t}
            </option>
          ))}
        </ClaySelect>
        <ClayInput
          name="cliente_documento"
          label="Documento"
          inputMode="numeric"
          placeholder="Opcional"
          value={form.numero_documento}
          onChange={(e) => cambiar({ numero_documento: e.target.value })}
        />
      </div>
      <ClayInput
        name="cliente_telefono"
        label="Celular"
        type="tel"
        inputMode="tel"
        placeholder="300 123 4567"
        value={form.telefono}
        onChange={(e) => cambiar({ telefono: e.target.value })}
      />
      <ClayInput
        name="cliente_email"
        label="Email"
        type="email"
        inputMode="email"
        placeholder="cliente@correo.com"
        value={form.email}
        onChange={(e) => cambiar({ email: e.target.value })}
      />
    </DialogoFormulario>
  );
}
