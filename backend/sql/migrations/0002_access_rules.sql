-- Internal helpers, the "User"-row trigger and the row-level security policies of the tables.
-- Every policy asks app_private.is_owner(), so that organisations of several accounts later
-- change one function.

-- No SET clause, so the planner inlines it: the caller's id becomes a per-statement constant and
-- the owner indexes stay usable. Every name in the body is schema-qualified instead.
CREATE FUNCTION app_private.is_owner(owner uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY INVOKER
AS $$
    SELECT owner OPERATOR(pg_catalog.=) auth.uid()
$$;

-- n characters of an alphabet without 0/1/I/O; one random byte per character (256 is a multiple
-- of 32, so every symbol is equally likely).
CREATE FUNCTION app_private.random_code(n integer) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY INVOKER
SET search_path = ''
AS $$
DECLARE
    alphabet constant text := '23456789ABCDEFGHJKLMNPQRSTUVWXYZ';
    result text := '';
    b integer;
BEGIN
    FOR i IN 1 .. n LOOP
        b := ('x' || substr(gen_random_uuid()::text, 1, 2))::bit(8)::integer;
        result := result || substr(alphabet, 1 + b % 32, 1);
    END LOOP;
    RETURN result;
END
$$;

-- Pages of a template: its QR placements when present, else one past its last question's page.
CREATE FUNCTION app_private.page_count(p_template_uid uuid) RETURNS integer
LANGUAGE sql STABLE SECURITY INVOKER
SET search_path = ''
AS $$
    SELECT CASE
               WHEN jsonb_typeof(t.qr_placements) = 'array' AND jsonb_array_length(t.qr_placements) > 0
                   THEN jsonb_array_length(t.qr_placements)
               ELSE (SELECT 1 + max(q.page_index) FROM public."Question" q WHERE q.template_uid = t.uid)
           END
    FROM public."Template" t
    WHERE t.uid = p_template_uid
$$;

-- True when the value is a number without a fractional part.
CREATE FUNCTION app_private.json_is_integer(v jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SECURITY INVOKER
SET search_path = ''
AS $$
    SELECT coalesce(jsonb_typeof(v) = 'number' AND (v #>> '{}')::numeric = trunc((v #>> '{}')::numeric), false)
$$;

-- A QR placement list: one object per page in page order, each box inside its page.
CREATE FUNCTION app_private.qr_placements_valid(p jsonb) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SECURITY INVOKER
SET search_path = ''
AS $$
DECLARE
    e jsonb;
    i integer := 0;
    k text;
    pw numeric; ph numeric; l numeric; t numeric; w numeric; h numeric;
BEGIN
    IF p IS NULL OR jsonb_typeof(p) <> 'array' OR jsonb_array_length(p) < 1 THEN
        RETURN false;
    END IF;
    FOR e IN SELECT x FROM jsonb_array_elements(p) WITH ORDINALITY AS a(x, n) ORDER BY n LOOP
        IF jsonb_typeof(e) <> 'object' OR NOT app_private.json_is_integer(e -> 'page_index')
           OR (e ->> 'page_index')::numeric <> i THEN
            RETURN false;
        END IF;
        FOREACH k IN ARRAY ARRAY['page_width_mm', 'page_height_mm', 'left_mm', 'top_mm', 'width_mm', 'height_mm'] LOOP
            IF jsonb_typeof(e -> k) IS DISTINCT FROM 'number' THEN
                RETURN false;
            END IF;
        END LOOP;
        pw := (e ->> 'page_width_mm')::numeric;
        ph := (e ->> 'page_height_mm')::numeric;
        l := (e ->> 'left_mm')::numeric;
        t := (e ->> 'top_mm')::numeric;
        w := (e ->> 'width_mm')::numeric;
        h := (e ->> 'height_mm')::numeric;
        IF NOT (pw > 0 AND ph > 0 AND l >= 0 AND t >= 0 AND w > 0 AND h > 0
                AND l + w <= pw + 0.000001 AND t + h <= ph + 0.000001) THEN
            RETURN false;
        END IF;
        i := i + 1;
    END LOOP;
    RETURN true;
END
$$;

-- Objects that a template or a stored page refers to may be neither replaced nor removed.
CREATE FUNCTION app_private.storage_path_in_use(p_bucket text, p_name text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = ''
AS $$
    SELECT p_bucket = 'TemplateFile'
       AND (EXISTS (SELECT 1 FROM public."Template" t WHERE t.file_path = p_name)
            OR EXISTS (SELECT 1 FROM public."ScanPage" s WHERE s.file_path = p_name))
$$;

CREATE FUNCTION app_private.short_uid_reserved_by_caller(p_short_uid text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = ''
AS $$
    SELECT EXISTS (SELECT 1 FROM app_private."TemplateShortUid" r
                   WHERE r.short_uid = p_short_uid AND r.owner_uid = (SELECT auth.uid()))
       AND NOT EXISTS (SELECT 1 FROM public."Template" t WHERE t.short_uid = p_short_uid)
$$;

-- Every account gets its organisation row, which the single-row reads need.
CREATE FUNCTION app_private.on_auth_user_created() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = ''
AS $$
BEGIN
    INSERT INTO public."User" (uid, name) VALUES (NEW.id, '') ON CONFLICT DO NOTHING;
    RETURN NEW;
END
$$;

CREATE TRIGGER on_auth_user_created
    AFTER INSERT ON auth.users
    FOR EACH ROW EXECUTE FUNCTION app_private.on_auth_user_created();

REVOKE EXECUTE ON FUNCTION app_private.is_owner(uuid), app_private.random_code(integer),
                           app_private.page_count(uuid), app_private.json_is_integer(jsonb),
                           app_private.qr_placements_valid(jsonb),
                           app_private.storage_path_in_use(text, text),
                           app_private.short_uid_reserved_by_caller(text),
                           app_private.on_auth_user_created()
    FROM PUBLIC, anon, authenticated;
GRANT USAGE ON SCHEMA app_private TO authenticated;
GRANT EXECUTE ON FUNCTION app_private.is_owner(uuid), app_private.storage_path_in_use(text, text),
                          app_private.short_uid_reserved_by_caller(text), app_private.page_count(uuid)
    TO authenticated;

-- Row-level security of the public tables. anon gets nothing anywhere.
CREATE POLICY "User: own row" ON public."User"
    FOR SELECT TO authenticated USING (app_private.is_owner(uid));
CREATE POLICY "User: rename own row" ON public."User"
    FOR UPDATE TO authenticated USING (app_private.is_owner(uid)) WITH CHECK (app_private.is_owner(uid));

CREATE POLICY "JOS: own units" ON public."JOS"
    FOR SELECT TO authenticated USING (app_private.is_owner(user_uid));

CREATE POLICY "Template: own templates" ON public."Template"
    FOR SELECT TO authenticated USING (app_private.is_owner(owner_uid));

CREATE POLICY "Question: of own templates" ON public."Question"
    FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM public."Template" t
                   WHERE t.uid = template_uid AND app_private.is_owner(t.owner_uid)));

CREATE POLICY "Answer: of own templates" ON public."Answer"
    FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM public."Question" q JOIN public."Template" t ON t.uid = q.template_uid
                   WHERE q.uid = question_uid AND app_private.is_owner(t.owner_uid)));

CREATE POLICY "ScanPage: own pages" ON public."ScanPage"
    FOR SELECT TO authenticated USING (app_private.is_owner(owner_uid));

CREATE POLICY "AnswerOnScan: on own pages" ON public."AnswerOnScan"
    FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM public."ScanPage" p
                   WHERE p.uid = scan_page_uid AND app_private.is_owner(p.owner_uid)));

CREATE POLICY "AnswerTag: read own" ON public."AnswerTag"
    FOR SELECT TO authenticated USING (app_private.is_owner(owner_uid));
CREATE POLICY "AnswerTag: create own" ON public."AnswerTag"
    FOR INSERT TO authenticated WITH CHECK (app_private.is_owner(owner_uid));
CREATE POLICY "AnswerTag: delete own" ON public."AnswerTag"
    FOR DELETE TO authenticated USING (app_private.is_owner(owner_uid));

CREATE POLICY "AnswerOnScanTag: read own" ON public."AnswerOnScanTag"
    FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM public."AnswerTag" g WHERE g.uid = tag_uid AND app_private.is_owner(g.owner_uid)));
-- Own label on an open answer of an own page.
CREATE POLICY "AnswerOnScanTag: assign own" ON public."AnswerOnScanTag"
    FOR INSERT TO authenticated
    WITH CHECK (EXISTS (SELECT 1 FROM public."AnswerTag" g WHERE g.uid = tag_uid AND app_private.is_owner(g.owner_uid))
                AND EXISTS (SELECT 1
                            FROM public."AnswerOnScan" a
                            JOIN public."ScanPage" p ON p.uid = a.scan_page_uid
                            JOIN public."Answer" n ON n.uid = a.answer_uid
                            JOIN public."Question" q ON q.uid = n.question_uid
                            WHERE a.uid = answer_on_scan_uid AND app_private.is_owner(p.owner_uid)
                              AND q.type = 'openAnswer'));
CREATE POLICY "AnswerOnScanTag: unassign own" ON public."AnswerOnScanTag"
    FOR DELETE TO authenticated
    USING (EXISTS (SELECT 1 FROM public."AnswerTag" g WHERE g.uid = tag_uid AND app_private.is_owner(g.owner_uid)));

NOTIFY pgrst, 'reload schema';
