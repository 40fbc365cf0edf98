-- Local-only platform shim, part 1: the roles the hosted backend already has.
-- Never applied on the hosted backend. Roles are cluster-wide, so this file tolerates
-- a second database in the same cluster (tests clone databases).

DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'anon') THEN
        CREATE ROLE anon NOLOGIN NOINHERIT;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticated') THEN
        CREATE ROLE authenticated NOLOGIN NOINHERIT;
    END IF;
    -- Exists so that SQL written for the hosted backend finds it; nothing local switches to it.
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'service_role') THEN
        CREATE ROLE service_role NOLOGIN NOINHERIT BYPASSRLS;
    END IF;
    -- The gateway's login role: it owns no rights of its own beyond the platform tables and
    -- switches to anon or authenticated for every request.
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticator') THEN
        CREATE ROLE authenticator LOGIN NOINHERIT NOSUPERUSER NOCREATEDB NOCREATEROLE;
    END IF;
END
$$;

GRANT anon, authenticated TO authenticator;

-- Dates are compared as UTC days and timestamptz leaves the server with a +00:00 offset.
DO $$
BEGIN
    EXECUTE format('ALTER DATABASE %I SET timezone = %L', current_database(), 'UTC');
END
$$;
SET timezone = 'UTC';

-- Crypto functions for the local auth service (bcrypt). Kept out of schema public so they are
-- never reachable as remote procedures.
CREATE SCHEMA IF NOT EXISTS extensions;
CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA extensions;
REVOKE ALL ON SCHEMA extensions FROM PUBLIC;
GRANT USAGE ON SCHEMA extensions TO authenticator;

-- The hosted backend exposes schema public to the API roles.
GRANT USAGE ON SCHEMA public TO anon, authenticated;
