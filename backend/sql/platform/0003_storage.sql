-- Local-only platform shim, part 3: schema storage (bucket and object metadata, as the hosted
-- backend has them) and the bytes of the objects, which only the gateway's login role reads.

CREATE SCHEMA storage;
REVOKE ALL ON SCHEMA storage FROM PUBLIC;
GRANT USAGE ON SCHEMA storage TO anon, authenticated, authenticator;

CREATE TABLE storage.buckets (
    id                  text PRIMARY KEY,
    name                text NOT NULL UNIQUE,
    owner               uuid,
    public              boolean NOT NULL DEFAULT false,
    file_size_limit     bigint,
    allowed_mime_types  text[],
    created_at          timestamptz NOT NULL DEFAULT now(),
    updated_at          timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE storage.objects (
    id                uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    bucket_id         text NOT NULL REFERENCES storage.buckets (id),
    name              text NOT NULL,
    owner             uuid DEFAULT auth.uid(),
    created_at        timestamptz NOT NULL DEFAULT now(),
    updated_at        timestamptz NOT NULL DEFAULT now(),
    last_accessed_at  timestamptz NOT NULL DEFAULT now(),
    metadata          jsonb,
    path_tokens       text[] GENERATED ALWAYS AS (string_to_array(name, '/')) STORED,
    version           text,
    CONSTRAINT objects_bucket_id_name_key UNIQUE (bucket_id, name)
);
ALTER TABLE storage.objects ENABLE ROW LEVEL SECURITY;

REVOKE ALL ON storage.buckets, storage.objects FROM PUBLIC, anon, authenticated;
-- The app's policies on storage.objects decide what a signed-in caller may do.
GRANT SELECT, INSERT, UPDATE, DELETE ON storage.objects TO authenticated;
-- The gateway checks size and MIME limits and serves public buckets as itself.
GRANT SELECT ON storage.buckets TO authenticator;
GRANT SELECT ON storage.objects TO authenticator;
CREATE POLICY "gateway reads public buckets" ON storage.objects
    FOR SELECT TO authenticator
    USING (bucket_id IN (SELECT b.id FROM storage.buckets b WHERE b.public));

-- All segments of an object name but the last.
CREATE FUNCTION storage.foldername(name text) RETURNS text[]
LANGUAGE sql IMMUTABLE
AS $$
    SELECT (string_to_array(name, '/'))[1:greatest(cardinality(string_to_array(name, '/')) - 1, 0)]
$$;
GRANT EXECUTE ON FUNCTION storage.foldername(text) TO anon, authenticated, authenticator;

CREATE SCHEMA local_gateway;
REVOKE ALL ON SCHEMA local_gateway FROM PUBLIC;
GRANT USAGE ON SCHEMA local_gateway TO authenticator;

-- The bytes, written and read by the gateway after the metadata statement (run under the
-- caller's role, so the policies decide) returned the object's id; both commit together.
CREATE TABLE local_gateway.object_data (
    object_id  uuid PRIMARY KEY REFERENCES storage.objects (id) ON DELETE CASCADE,
    data       bytea NOT NULL
);
REVOKE ALL ON local_gateway.object_data FROM PUBLIC, anon, authenticated;
GRANT SELECT, INSERT, UPDATE, DELETE ON local_gateway.object_data TO authenticator;
