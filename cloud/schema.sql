-- The cloud side of QELO App accounts: the tables, keys and access rules the application expects of
-- its Supabase project. Run it once, whole, in the project's SQL editor (docs/build.md).
--
-- Who may do what (enforced by row-level security, never by the application):
--   * a person reads the companies they are a member of, and those companies' rows;
--   * members with the role admin, contador or cajero write a company's customers, products,
--     invoices and expenses; solo_lectura only reads;
--   * only a company's admin updates the company itself and manages its members;
--   * a super-administrator (perfil.es_superadmin) reads and writes everything; the flag is set by
--     the project's owner in the dashboard, never through the API.

create extension if not exists pgcrypto;

create table if not exists public.perfil (
    id uuid primary key references auth.users (id) on delete cascade,
    nombre text,
    email text,
    es_superadmin boolean not null default false,
    created_at timestamptz not null default now()
);

create table if not exists public.empresa (
    id uuid primary key default gen_random_uuid(),
    nombre text not null,
    nit text,
    tipo_negocio text not null default 'general',
    plan text not null default 'gratis',
    telefono text,
    email text,
    created_at timestamptz not null default now()
);

create table if not exists public.membership (
    id uuid primary key default gen_random_uuid(),
    perfil_id uuid not null references public.perfil (id) on delete cascade,
    empresa_id uuid not null references public.empresa (id) on delete cascade,
    rol text not null check (rol in ('admin', 'contador', 'cajero', 'solo_lectura')),
    created_at timestamptz not null default now(),
    unique (perfil_id, empresa_id)
);

-- The unique keys below are the conflict targets of the application's uploads.
create table if not exists public.cliente (
    id uuid primary key default gen_random_uuid(),
    empresa_id uuid not null references public.empresa (id) on delete cascade,
    tipo_documento text not null,
    numero_documento text not null,
    nombre text not null,
    email text,
    telefono text,
    created_at timestamptz not null default now(),
    updated_at timestamptz default now(),
    unique (empresa_id, tipo_documento, numero_documento)
);

create table if not exists public.producto (
    id uuid primary key default gen_random_uuid(),
    empresa_id uuid not null references public.empresa (id) on delete cascade,
    codigo text,
    nombre text not null,
    tipo text,
    precio_venta numeric,
    costo numeric,
    stock numeric,
    activo boolean not null default true,
    created_at timestamptz not null default now(),
    updated_at timestamptz default now(),
    unique (empresa_id, codigo)
);

create table if not exists public.factura (
    id uuid primary key default gen_random_uuid(),
    empresa_id uuid not null references public.empresa (id) on delete cascade,
    numero text not null,
    fecha text,
    cliente_nombre text,
    subtotal numeric,
    impuestos numeric,
    total numeric,
    estado text,
    medio_pago text,
    procedencia text,
    payload jsonb,
    created_at timestamptz not null default now(),
    unique (empresa_id, numero)
);

create table if not exists public.gasto (
    id uuid primary key default gen_random_uuid(),
    empresa_id uuid not null references public.empresa (id) on delete cascade,
    sync_uid text not null,
    fecha text,
    categoria text,
    descripcion text,
    subtotal numeric,
    iva_valor numeric,
    retencion numeric,
    total numeric,
    created_at timestamptz not null default now(),
    updated_at timestamptz default now(),
    unique (empresa_id, sync_uid)
);

-- When a row's data last changed, as the device that changed it tells: where two devices changed
-- the same data, the later change stays. Added to a project made before it without a time for the
-- rows it already holds (a row whose time nobody knows counts as the earlier one).
do $$
declare
    tabla text;
begin
    foreach tabla in array array['cliente', 'producto', 'gasto'] loop
        execute format('alter table public.%I add column if not exists updated_at timestamptz', tabla);
        execute format('alter table public.%I alter column updated_at set default now()', tabla);
    end loop;
end;
$$;

-- A profile for every account, made when the account is created.
create or replace function public.crear_perfil() returns trigger
language plpgsql security definer set search_path = public as $$
begin
    insert into public.perfil (id, email, nombre)
    values (new.id, new.email, coalesce(new.raw_user_meta_data ->> 'full_name', new.raw_user_meta_data ->> 'name'))
    on conflict (id) do nothing;
    return new;
end;
$$;

drop trigger if exists crear_perfil on auth.users;
create trigger crear_perfil after insert on auth.users for each row execute function public.crear_perfil();

-- Read through definer functions so the rules of membership do not recurse into themselves.
create or replace function public.es_superadmin() returns boolean
language sql stable security definer set search_path = public as $$
    select coalesce((select p.es_superadmin from public.perfil p where p.id = auth.uid()), false);
$$;

create or replace function public.rol_en(empresa uuid) returns text
language sql stable security definer set search_path = public as $$
    select m.rol from public.membership m where m.perfil_id = auth.uid() and m.empresa_id = empresa;
$$;

create or replace function public.puede_escribir(empresa uuid) returns boolean
language sql stable security definer set search_path = public as $$
    select public.es_superadmin() or coalesce(public.rol_en(empresa) in ('admin', 'contador', 'cajero'), false);
$$;

alter table public.perfil enable row level security;
alter table public.empresa enable row level security;
alter table public.membership enable row level security;
alter table public.cliente enable row level security;
alter table public.producto enable row level security;
alter table public.factura enable row level security;
alter table public.gasto enable row level security;

-- Nothing for anonymous callers; signed-in callers get the statements the rules then narrow.
revoke all on public.perfil, public.empresa, public.membership, public.cliente, public.producto,
    public.factura, public.gasto from anon;
grant select, insert, update, delete on public.empresa, public.membership, public.cliente,
    public.producto, public.factura, public.gasto to authenticated;
-- A person may rename their profile, never raise their own flag.
revoke all on public.perfil from authenticated;
grant select on public.perfil to authenticated;
grant update (nombre) on public.perfil to authenticated;

drop policy if exists perfil_leer on public.perfil;
create policy perfil_leer on public.perfil for select to authenticated
    using (id = auth.uid() or public.es_superadmin());
drop policy if exists perfil_editar on public.perfil;
create policy perfil_editar on public.perfil for update to authenticated
    using (id = auth.uid()) with check (id = auth.uid());

drop policy if exists empresa_leer on public.empresa;
create policy empresa_leer on public.empresa for select to authenticated
    using (public.es_superadmin() or public.rol_en(id) is not null);
drop policy if exists empresa_crear on public.empresa;
create policy empresa_crear on public.empresa for insert to authenticated
    with check (public.es_superadmin());
drop policy if exists empresa_editar on public.empresa;
create policy empresa_editar on public.empresa for update to authenticated
    using (public.es_superadmin() or public.rol_en(id) = 'admin')
    with check (public.es_superadmin() or public.rol_en(id) = 'admin');
drop policy if exists empresa_borrar on public.empresa;
create policy empresa_borrar on public.empresa for delete to authenticated
    using (public.es_superadmin());

drop policy if exists membership_leer on public.membership;
create policy membership_leer on public.membership for select to authenticated
    using (perfil_id = auth.uid() or public.es_superadmin() or public.rol_en(empresa_id) = 'admin');
drop policy if exists membership_gestionar on public.membership;
create policy membership_gestionar on public.membership for all to authenticated
    using (public.es_superadmin() or public.rol_en(empresa_id) = 'admin')
    with check (public.es_superadmin() or public.rol_en(empresa_id) = 'admin');

do $$
declare
    tabla text;
begin
    foreach tabla in array array['cliente', 'producto', 'factura', 'gasto'] loop
        execute format('drop policy if exists %1$s_leer on public.%1$I', tabla);
        execute format('create policy %1$s_leer on public.%1$I for select to authenticated
            using (public.es_superadmin() or public.rol_en(empresa_id) is not null)', tabla);
        execute format('drop policy if exists %1$s_crear on public.%1$I', tabla);
        execute format('create policy %1$s_crear on public.%1$I for insert to authenticated
            with check (public.puede_escribir(empresa_id))', tabla);
        execute format('drop policy if exists %1$s_editar on public.%1$I', tabla);
        execute format('create policy %1$s_editar on public.%1$I for update to authenticated
            using (public.puede_escribir(empresa_id)) with check (public.puede_escribir(empresa_id))', tabla);
        execute format('drop policy if exists %1$s_borrar on public.%1$I', tabla);
        execute format('create policy %1$s_borrar on public.%1$I for delete to authenticated
            using (public.es_superadmin() or public.rol_en(empresa_id) = ''admin'')', tabla);
    end loop;
end;
$$;
