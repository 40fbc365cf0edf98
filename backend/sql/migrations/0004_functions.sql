-- The database functions the app calls as remote procedures. One function per name (no overloads):
-- the REST layer matches a call by name and parameter names.
-- Writing functions run as their owner (SECURITY DEFINER) and check the caller themselves; reading
-- functions run as the caller, so row-level security applies, and filter on the owner as well.
-- A raised error always means nothing was stored: each call is one transaction.

-- The signed-in caller, or 'not authenticated' (42501). Every remote procedure starts with it.
CREATE FUNCTION app_private.caller_uid() RETURNS uuid
LANGUAGE plpgsql STABLE
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := auth.uid();
BEGIN
    IF v_uid IS NULL THEN
        RAISE EXCEPTION 'not authenticated' USING ERRCODE = '42501';
    END IF;
    RETURN v_uid;
END
$$;

-- Reserves a new, never used template short uid for the caller.
CREATE FUNCTION public.get_next_short_uid() RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := app_private.caller_uid();
    v_code text;
    v_rows integer;
BEGIN
    FOR attempt IN 1 .. 20 LOOP
        v_code := app_private.random_code(6);
        INSERT INTO app_private."TemplateShortUid" (short_uid, owner_uid) VALUES (v_code, v_uid)
            ON CONFLICT DO NOTHING;
        GET DIAGNOSTICS v_rows = ROW_COUNT;
        IF v_rows = 1 THEN
            RETURN v_code;
        END IF;
    END LOOP;
    RAISE EXCEPTION 'could not allocate a template short uid' USING ERRCODE = 'P0001';
END
$$;

CREATE FUNCTION app_private.template_refused(p_reason text) RETURNS jsonb
LANGUAGE sql IMMUTABLE
SET search_path = ''
AS $$
    SELECT jsonb_build_object('success', false, 'template_uid', NULL, 'questions_count', 0,
                              'answers_count', 0, 'markers_count', 0, 'error_message', p_reason)
$$;

-- Publishes a template with its questions and answers in one step. Every validation or ownership
-- problem is a refusal (success false), so the client removes the PDF it uploaded.
CREATE FUNCTION public.insert_template_complete(p_template jsonb, p_questions jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := app_private.caller_uid();
    v_short text;
    v_path text;
    v_pages integer;
    v_q jsonb;
    v_a jsonb;
    v_qn integer := 0;
    v_an integer := 0;
    v_page integer;
    v_type text;
    v_count integer;
    v_w numeric;
    v_h numeric;
    v_template_uid uuid;
    v_question_uid uuid;
    v_numbers integer[] := '{}';
    v_answer_numbers integer[];
    v_pages_used boolean[];
BEGIN

    IF p_template IS NULL OR jsonb_typeof(p_template) <> 'object' THEN
        RETURN app_private.template_refused('template must be an object');
    END IF;
    IF p_questions IS NULL OR jsonb_typeof(p_questions) <> 'array' OR jsonb_array_length(p_questions) = 0 THEN
        RETURN app_private.template_refused('questions must be a non-empty array');
    END IF;
    IF jsonb_array_length(p_questions) > 500 THEN
        RETURN app_private.template_refused('too many questions (at most 500)');
    END IF;
    IF EXISTS (SELECT 1 FROM jsonb_array_elements(p_questions) q WHERE jsonb_typeof(q) <> 'object') THEN
        RETURN app_private.template_refused('every question must be an object');
    END IF;

    IF jsonb_typeof(p_template -> 'title') IS DISTINCT FROM 'string' OR (p_template ->> 'title') !~ '\S' THEN
        RETURN app_private.template_refused('title must be a non-blank text');
    END IF;
    IF char_length(p_template ->> 'title') > 2000 THEN
        RETURN app_private.template_refused('title is too long (at most 2000 characters)');
    END IF;
    IF jsonb_typeof(p_template -> 'description') IS DISTINCT FROM 'string' THEN
        RETURN app_private.template_refused('description must be a text');
    END IF;
    IF char_length(p_template ->> 'description') > 10000 THEN
        RETURN app_private.template_refused('description is too long (at most 10000 characters)');
    END IF;
    IF jsonb_typeof(p_template -> 'is_activate') IS DISTINCT FROM 'boolean' THEN
        RETURN app_private.template_refused('is_activate must be a boolean');
    END IF;
    IF jsonb_typeof(p_template -> 'survey_type') IS DISTINCT FROM 'string'
       OR (p_template ->> 'survey_type') NOT IN ('standard', 'linkedPages') THEN
        RETURN app_private.template_refused('survey_type must be standard or linkedPages');
    END IF;

    IF jsonb_typeof(p_template -> 'short_uid') IS DISTINCT FROM 'string' THEN
        RETURN app_private.template_refused('short uid is not reserved by this user');
    END IF;
    v_short := p_template ->> 'short_uid';
    PERFORM 1 FROM app_private."TemplateShortUid" r
        WHERE r.short_uid = v_short AND r.owner_uid = v_uid
        FOR UPDATE;
    IF NOT FOUND THEN
        RETURN app_private.template_refused('short uid is not reserved by this user');
    END IF;
    IF EXISTS (SELECT 1 FROM public."Template" t WHERE t.short_uid = v_short) THEN
        RETURN app_private.template_refused('short uid already used');
    END IF;

    v_path := 'templates/' || v_uid::text || '/' || v_short || '/template.pdf';
    IF (p_template ->> 'file_path') IS DISTINCT FROM v_path
       OR jsonb_typeof(p_template -> 'file_path') IS DISTINCT FROM 'string' THEN
        RETURN app_private.template_refused('file_path must be ' || v_path);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM storage.objects o WHERE o.bucket_id = 'TemplateFile' AND o.name = v_path) THEN
        RETURN app_private.template_refused('PDF not uploaded');
    END IF;

    IF NOT app_private.qr_placements_valid(p_template -> 'qr_placements') THEN
        RETURN app_private.template_refused('qr_placements is not a valid list of page placements');
    END IF;
    v_pages := jsonb_array_length(p_template -> 'qr_placements');
    v_pages_used := array_fill(false, ARRAY[v_pages]);

    FOR v_q IN SELECT q FROM jsonb_array_elements(p_questions) WITH ORDINALITY AS e(q, n) ORDER BY n LOOP
        v_qn := v_qn + 1;
        IF jsonb_typeof(v_q -> 'content') IS DISTINCT FROM 'string' THEN
            RETURN app_private.template_refused(format('question %s: content must be a text', v_qn));
        END IF;
        IF NOT app_private.json_is_integer(v_q -> 'page_index')
           OR (v_q ->> 'page_index')::numeric < 0 OR (v_q ->> 'page_index')::numeric >= v_pages THEN
            RETURN app_private.template_refused(format('question %s: page_index must be an integer from 0 to %s',
                                                       v_qn, v_pages - 1));
        END IF;
        v_page := (v_q ->> 'page_index')::numeric::integer;
        IF NOT app_private.json_is_integer(v_q -> 'question_number')
           OR (v_q ->> 'question_number')::numeric < 0 OR (v_q ->> 'question_number')::numeric > 2147483647 THEN
            RETURN app_private.template_refused(format('question %s: question_number must be an integer from 0', v_qn));
        END IF;
        IF (v_q ->> 'question_number')::numeric::integer = ANY (v_numbers) THEN
            RETURN app_private.template_refused(format('question %s: question_number %s is used twice',
                                                       v_qn, v_q ->> 'question_number'));
        END IF;
        v_numbers := v_numbers || (v_q ->> 'question_number')::numeric::integer;
        v_type := v_q ->> 'type';
        IF jsonb_typeof(v_q -> 'type') IS DISTINCT FROM 'string'
           OR v_type NOT IN ('openAnswer', 'multiNumeric', 'multiLabelWithCode') THEN
            RETURN app_private.template_refused(format('question %s: unknown type', v_qn));
        END IF;
        IF jsonb_typeof(v_q -> 'answers') IS DISTINCT FROM 'array'
           OR jsonb_array_length(v_q -> 'answers') NOT BETWEEN 1 AND 62 THEN
            RETURN app_private.template_refused(format('question %s: answers must be an array of 1 to 62 answers', v_qn));
        END IF;
        v_count := jsonb_array_length(v_q -> 'answers');
        IF v_type = 'openAnswer' AND v_count <> 1 THEN
            RETURN app_private.template_refused(format('question %s: an open question has exactly one answer', v_qn));
        END IF;

        v_w := ((p_template -> 'qr_placements' -> v_page ->> 'page_width_mm')::numeric) * 300 / 25.4;
        v_h := ((p_template -> 'qr_placements' -> v_page ->> 'page_height_mm')::numeric) * 300 / 25.4;
        v_answer_numbers := '{}';
        FOR v_a IN SELECT a FROM jsonb_array_elements(v_q -> 'answers') AS e(a) LOOP
            IF jsonb_typeof(v_a) <> 'object' OR jsonb_typeof(v_a -> 'content') IS DISTINCT FROM 'string' THEN
                RETURN app_private.template_refused(format('question %s: every answer needs a content text', v_qn));
            END IF;
            IF NOT app_private.json_is_integer(v_a -> 'answer_number')
               OR (v_a ->> 'answer_number')::numeric NOT BETWEEN 1 AND v_count THEN
                RETURN app_private.template_refused(format('question %s: answer numbers must be 1 to %s', v_qn, v_count));
            END IF;
            v_answer_numbers := v_answer_numbers || (v_a ->> 'answer_number')::numeric::integer;
            IF v_type = 'openAnswer' THEN
                IF jsonb_typeof(v_a -> 'assigned_value') IS DISTINCT FROM 'null' AND (v_a -> 'assigned_value') IS NOT NULL THEN
                    RETURN app_private.template_refused(format('question %s: an open answer has no value', v_qn));
                END IF;
            ELSIF jsonb_typeof(v_a -> 'assigned_value') IS DISTINCT FROM 'number'
                  OR abs((v_a ->> 'assigned_value')::numeric) > 1e9 THEN
                RETURN app_private.template_refused(format('question %s: every answer needs a numeric value', v_qn));
            END IF;
            IF jsonb_typeof(v_a -> 'x1') IS DISTINCT FROM 'number' OR jsonb_typeof(v_a -> 'y1') IS DISTINCT FROM 'number'
               OR jsonb_typeof(v_a -> 'x2') IS DISTINCT FROM 'number' OR jsonb_typeof(v_a -> 'y2') IS DISTINCT FROM 'number'
               OR NOT (0 <= (v_a ->> 'x1')::numeric AND (v_a ->> 'x1')::numeric < (v_a ->> 'x2')::numeric
                       AND (v_a ->> 'x2')::numeric <= least(v_w + 1, 100000)
                       AND 0 <= (v_a ->> 'y1')::numeric AND (v_a ->> 'y1')::numeric < (v_a ->> 'y2')::numeric
                       AND (v_a ->> 'y2')::numeric <= least(v_h + 1, 100000)) THEN
                RETURN app_private.template_refused(format('question %s: answer box outside its page', v_qn));
            END IF;
        END LOOP;
        IF (SELECT count(DISTINCT x) FROM unnest(v_answer_numbers) x) <> v_count THEN
            RETURN app_private.template_refused(format('question %s: answer numbers must be 1 to %s', v_qn, v_count));
        END IF;
        v_pages_used[v_page + 1] := true;
    END LOOP;

    FOR i IN 1 .. v_pages LOOP
        IF NOT v_pages_used[i] THEN
            RETURN app_private.template_refused(format('page %s carries no answer fields', i));
        END IF;
    END LOOP;

    INSERT INTO public."Template" (owner_uid, short_uid, title, description, created_at, is_activate,
                                   survey_type, file_path, qr_placements)
    VALUES (v_uid, v_short, p_template ->> 'title', p_template ->> 'description', now(),
            (p_template ->> 'is_activate')::boolean, p_template ->> 'survey_type', v_path,
            p_template -> 'qr_placements')
    RETURNING uid INTO v_template_uid;

    v_qn := 0;
    FOR v_q IN SELECT q FROM jsonb_array_elements(p_questions) WITH ORDINALITY AS e(q, n) ORDER BY n LOOP
        INSERT INTO public."Question" (template_uid, content, page_index, question_number, type)
        VALUES (v_template_uid, v_q ->> 'content', (v_q ->> 'page_index')::numeric::integer,
                (v_q ->> 'question_number')::numeric::integer, v_q ->> 'type')
        RETURNING uid INTO v_question_uid;
        v_qn := v_qn + 1;
        INSERT INTO public."Answer" (question_uid, content, assigned_value, answer_number, x1, y1, x2, y2)
        SELECT v_question_uid, a ->> 'content', (a ->> 'assigned_value')::double precision,
               (a ->> 'answer_number')::numeric::integer, (a ->> 'x1')::double precision, (a ->> 'y1')::double precision,
               (a ->> 'x2')::double precision, (a ->> 'y2')::double precision
        FROM jsonb_array_elements(v_q -> 'answers') AS e(a);
        GET DIAGNOSTICS v_count = ROW_COUNT;
        v_an := v_an + v_count;
    END LOOP;

    RETURN jsonb_build_object('success', true, 'template_uid', v_template_uid, 'questions_count', v_qn,
                              'answers_count', v_an, 'markers_count', v_pages, 'error_message', NULL);
END
$$;

CREATE FUNCTION app_private.print_batch_reply(p_batch_uid uuid) RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = ''
AS $$
    SELECT jsonb_build_object(
               'uid', b.uid,
               'template_short_uid', t.short_uid,
               'copies_count', b.copies_count,
               'copies', (SELECT coalesce(jsonb_agg(jsonb_build_object('uid', c.uid, 'copy_index', c.copy_index)
                                                    ORDER BY c.copy_index), '[]'::jsonb)
                          FROM app_private."SurveyCopy" c WHERE c.batch_uid = b.uid))
    FROM app_private."PrintBatch" b
    JOIN public."Template" t ON t.uid = b.template_uid
    WHERE b.uid = p_batch_uid
$$;

-- Creates the printed copies of a linked-pages template; a replay of the same batch returns the
-- same copies, so an interrupted print run resumes with the same copy identities.
CREATE FUNCTION public.create_linked_print_batch(p_batch_uid uuid, p_template_short_uid text,
                                                 p_copies_count integer) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := app_private.caller_uid();
    v_batch app_private."PrintBatch";
    v_template public."Template";
BEGIN
    IF p_batch_uid IS NULL OR p_template_short_uid IS NULL OR p_copies_count IS NULL THEN
        RAISE EXCEPTION 'p_batch_uid, p_template_short_uid and p_copies_count are required' USING ERRCODE = '22023';
    END IF;
    IF p_copies_count NOT BETWEEN 1 AND 999 THEN
        RAISE EXCEPTION 'p_copies_count must be between 1 and 999' USING ERRCODE = '22023';
    END IF;

    FOR attempt IN 1 .. 3 LOOP
        SELECT * INTO v_batch FROM app_private."PrintBatch" b WHERE b.uid = p_batch_uid FOR UPDATE;
        IF FOUND THEN
            IF v_batch.owner_uid <> v_uid THEN
                RAISE EXCEPTION 'print batch belongs to another user' USING ERRCODE = '42501';
            END IF;
            IF NOT EXISTS (SELECT 1 FROM public."Template" t
                           WHERE t.uid = v_batch.template_uid AND t.short_uid = p_template_short_uid)
               OR v_batch.copies_count <> p_copies_count THEN
                RAISE EXCEPTION 'batch uid reused with other data' USING ERRCODE = '22023';
            END IF;
            RETURN app_private.print_batch_reply(p_batch_uid);
        END IF;

        SELECT * INTO v_template FROM public."Template" t WHERE t.short_uid = p_template_short_uid;
        IF NOT FOUND OR v_template.owner_uid <> v_uid THEN
            RAISE EXCEPTION 'template not found' USING ERRCODE = '42501';
        END IF;
        IF v_template.survey_type <> 'linkedPages' THEN
            RAISE EXCEPTION 'template is not a linked-pages template' USING ERRCODE = '22023';
        END IF;
        IF NOT v_template.is_activate THEN
            RAISE EXCEPTION 'template is not active' USING ERRCODE = '22023';
        END IF;

        BEGIN
            INSERT INTO app_private."PrintBatch" (uid, owner_uid, template_uid, copies_count)
            VALUES (p_batch_uid, v_uid, v_template.uid, p_copies_count);
            INSERT INTO app_private."SurveyCopy" (batch_uid, copy_index)
            SELECT p_batch_uid, i FROM generate_series(0, p_copies_count - 1) AS i;
            RETURN app_private.print_batch_reply(p_batch_uid);
        EXCEPTION WHEN unique_violation THEN
            -- A concurrent call created the same batch first: answer as a replay.
            NULL;
        END;
    END LOOP;
    RAISE EXCEPTION 'print batch could not be created' USING ERRCODE = '40001';
END
$$;

-- Stores one scanned page with its answer fields. Idempotent by p_save_request_uid: the same
-- request again returns the stored page; the same uid with other data is CS004.
CREATE FUNCTION public.save_scan_page_with_answers(p_save_request_uid uuid, p_page_index integer,
                                                   p_survey_copy_uid uuid, p_jos text,
                                                   p_template_short_uid text, p_file_path text,
                                                   p_answers jsonb,
                                                   p_completion_date timestamp without time zone)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := app_private.caller_uid();
    v_req jsonb;
    v_page_owner uuid;
    v_page_path text;
    v_stored jsonb;
    v_template public."Template";
    v_prefix text;
    v_batch_owner uuid;
    v_batch_template uuid;
    v_pages integer;
    v_expected uuid[];
    v_given uuid[];
    v_missing integer;
    v_unexpected integer;
    v_page_uid uuid;
    v_constraint text;
BEGIN
    IF p_save_request_uid IS NULL OR p_page_index IS NULL OR p_jos IS NULL OR p_template_short_uid IS NULL
       OR p_file_path IS NULL OR p_answers IS NULL THEN
        RAISE EXCEPTION 'p_save_request_uid, p_page_index, p_jos, p_template_short_uid, p_file_path and p_answers are required'
            USING ERRCODE = '22023';
    END IF;
    IF p_page_index < 0 THEN
        RAISE EXCEPTION 'p_page_index must not be negative' USING ERRCODE = '22023';
    END IF;
    IF jsonb_typeof(p_answers) <> 'array' THEN
        RAISE EXCEPTION 'p_answers must be an array' USING ERRCODE = '22023';
    END IF;

    -- The request as first sent; answers sorted so the order of the template's reply never matters.
    v_req := jsonb_build_object(
        'page_index', p_page_index,
        'survey_copy_uid', p_survey_copy_uid,
        'jos', p_jos,
        'template_short_uid', p_template_short_uid,
        'completion_date', to_jsonb(p_completion_date),
        'answers', (SELECT coalesce(jsonb_agg(x.a ORDER BY x.k, x.n), '[]'::jsonb)
                    FROM (SELECT jsonb_build_object('answer_uid', lower(e ->> 'answer_uid'),
                                                    'x1', e -> 'x1', 'y1', e -> 'y1', 'x2', e -> 'x2', 'y2', e -> 'y2',
                                                    'is_mark', coalesce(e -> 'is_mark', 'null'::jsonb)) AS a,
                                 lower(e ->> 'answer_uid') AS k, n
                          FROM jsonb_array_elements(p_answers) WITH ORDINALITY AS el(e, n)) x));

    FOR attempt IN 1 .. 3 LOOP
        -- Replay check, before every other check.
        SELECT p.uid, p.owner_uid, p.file_path, r.request INTO v_page_uid, v_page_owner, v_page_path, v_stored
        FROM public."ScanPage" p
        JOIN app_private."ScanSaveRequest" r ON r.save_request_uid = p.save_request_uid
        WHERE p.save_request_uid = p_save_request_uid;
        IF FOUND THEN
            IF v_page_owner <> v_uid THEN
                RAISE EXCEPTION 'save request belongs to another user' USING ERRCODE = '42501';
            END IF;
            IF v_stored = v_req THEN
                RETURN jsonb_build_object('uid', v_page_uid, 'file_path', v_page_path);
            END IF;
            RAISE EXCEPTION 'save request uid reused with other data' USING ERRCODE = 'CS004';
        END IF;

        SELECT * INTO v_template FROM public."Template" t WHERE t.short_uid = p_template_short_uid;
        IF NOT FOUND OR v_template.owner_uid <> v_uid THEN
            RAISE EXCEPTION 'template not found' USING ERRCODE = '42501';
        END IF;

        v_prefix := 'templates_copies/' || v_uid::text || '/';
        IF left(p_file_path, length(v_prefix)) <> v_prefix THEN
            RAISE EXCEPTION 'page image must lie in the caller''s folder' USING ERRCODE = '42501';
        END IF;
        IF substr(p_file_path, length(v_prefix) + 1)
           !~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.png$' THEN
            RAISE EXCEPTION 'page image name must be <uuid>.png' USING ERRCODE = '22023';
        END IF;
        IF NOT EXISTS (SELECT 1 FROM storage.objects o WHERE o.bucket_id = 'TemplateFile' AND o.name = p_file_path) THEN
            RAISE EXCEPTION 'page image not found in storage' USING ERRCODE = '22023';
        END IF;

        IF NOT EXISTS (SELECT 1 FROM public."JOS" j WHERE j.short_uid = p_jos AND j.user_uid = v_uid) THEN
            RAISE EXCEPTION 'unit not found' USING ERRCODE = '42501';
        END IF;

        IF v_template.survey_type = 'standard' THEN
            IF p_survey_copy_uid IS NOT NULL THEN
                RAISE EXCEPTION 'A standard template cannot accept a copy identity' USING ERRCODE = 'CS005';
            END IF;
        ELSE
            IF p_survey_copy_uid IS NULL THEN
                RAISE EXCEPTION 'a page of a linked-pages template needs its copy identity' USING ERRCODE = 'CS001';
            END IF;
            -- Serialises the saves of one copy.
            SELECT b.owner_uid, b.template_uid INTO v_batch_owner, v_batch_template
            FROM app_private."SurveyCopy" c
            JOIN app_private."PrintBatch" b ON b.uid = c.batch_uid
            WHERE c.uid = p_survey_copy_uid
            FOR UPDATE OF c;
            IF NOT FOUND OR v_batch_owner <> v_uid OR v_batch_template <> v_template.uid THEN
                RAISE EXCEPTION 'copy % is not a printed copy of template %', p_survey_copy_uid, p_template_short_uid
                    USING ERRCODE = 'CS001';
            END IF;
            -- A concurrent save of this same request may have committed while we waited for the lock.
            IF EXISTS (SELECT 1 FROM public."ScanPage" p WHERE p.save_request_uid = p_save_request_uid) THEN
                CONTINUE;
            END IF;
            IF EXISTS (SELECT 1 FROM public."ScanPage" p
                       WHERE p.survey_copy_uid = p_survey_copy_uid AND p.page_index = p_page_index) THEN
                RAISE EXCEPTION 'page % of copy % is already saved', p_page_index + 1, p_survey_copy_uid
                    USING ERRCODE = 'CS002';
            END IF;
            IF EXISTS (SELECT 1 FROM public."ScanPage" p
                       WHERE p.survey_copy_uid = p_survey_copy_uid AND p.jos_short_uid <> p_jos) THEN
                RAISE EXCEPTION 'another page of copy % is stored with another unit', p_survey_copy_uid
                    USING ERRCODE = 'CS003';
            END IF;
        END IF;

        v_pages := app_private.page_count(v_template.uid);
        IF v_pages IS NULL OR p_page_index >= v_pages THEN
            RAISE EXCEPTION 'page % is outside template % (% pages)', p_page_index + 1, p_template_short_uid,
                coalesce(v_pages, 0) USING ERRCODE = 'CS005';
        END IF;
        SELECT array_agg(a.uid) INTO v_expected
        FROM public."Answer" a JOIN public."Question" q ON q.uid = a.question_uid
        WHERE q.template_uid = v_template.uid AND q.page_index = p_page_index;
        IF v_expected IS NULL THEN
            RAISE EXCEPTION 'template % has no answers on page %', p_template_short_uid, p_page_index + 1
                USING ERRCODE = 'CS005';
        END IF;

        IF EXISTS (SELECT 1 FROM jsonb_array_elements(p_answers) e
                   WHERE jsonb_typeof(e) <> 'object'
                      OR jsonb_typeof(e -> 'answer_uid') IS DISTINCT FROM 'string'
                      OR (e ->> 'answer_uid') !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                      OR jsonb_typeof(e -> 'x1') IS DISTINCT FROM 'number'
                      OR jsonb_typeof(e -> 'y1') IS DISTINCT FROM 'number'
                      OR jsonb_typeof(e -> 'x2') IS DISTINCT FROM 'number'
                      OR jsonb_typeof(e -> 'y2') IS DISTINCT FROM 'number'
                      OR abs((e ->> 'x1')::numeric) > 100000 OR abs((e ->> 'y1')::numeric) > 100000
                      OR abs((e ->> 'x2')::numeric) > 100000 OR abs((e ->> 'y2')::numeric) > 100000
                      OR coalesce(jsonb_typeof(e -> 'is_mark'), 'null') NOT IN ('boolean', 'null')) THEN
            RAISE EXCEPTION 'every answer needs answer_uid, x1, y1, x2, y2 within 100000 and is_mark true, false or null'
                USING ERRCODE = '22023';
        END IF;
        SELECT array_agg((e ->> 'answer_uid')::uuid) INTO v_given FROM jsonb_array_elements(p_answers) e;
        v_given := coalesce(v_given, '{}');
        IF cardinality(v_given) <> (SELECT count(DISTINCT g) FROM unnest(v_given) g) THEN
            RAISE EXCEPTION 'answers of page % of template % hold an answer twice', p_page_index + 1, p_template_short_uid
                USING ERRCODE = 'CS005';
        END IF;
        SELECT count(*) INTO v_missing FROM unnest(v_expected) x WHERE x <> ALL (v_given);
        SELECT count(*) INTO v_unexpected FROM unnest(v_given) g WHERE g <> ALL (v_expected);
        IF v_missing > 0 OR v_unexpected > 0 THEN
            RAISE EXCEPTION 'answers do not match page % of template %: % missing, % unexpected',
                p_page_index + 1, p_template_short_uid, v_missing, v_unexpected USING ERRCODE = 'CS005';
        END IF;
        IF EXISTS (SELECT 1 FROM jsonb_array_elements(p_answers) e
                   JOIN public."Answer" a ON a.uid = (e ->> 'answer_uid')::uuid
                   JOIN public."Question" q ON q.uid = a.question_uid
                   WHERE q.type = 'openAnswer' AND jsonb_typeof(e -> 'is_mark') = 'boolean') THEN
            RAISE EXCEPTION 'an open answer of page % of template % cannot carry a mark', p_page_index + 1,
                p_template_short_uid USING ERRCODE = 'CS005';
        END IF;

        BEGIN
            INSERT INTO public."ScanPage" (save_request_uid, owner_uid, template_short_uid, page_index,
                                           survey_copy_uid, jos_short_uid, file_path, measurement_at)
            VALUES (p_save_request_uid, v_uid, p_template_short_uid, p_page_index, p_survey_copy_uid, p_jos,
                    p_file_path, p_completion_date)
            RETURNING uid INTO v_page_uid;
            INSERT INTO public."AnswerOnScan" (scan_page_uid, answer_uid, x1, y1, x2, y2, is_mark, omr_is_mark,
                                               omr_original_known, manually_corrected)
            SELECT v_page_uid, (e ->> 'answer_uid')::uuid, (e ->> 'x1')::double precision,
                   (e ->> 'y1')::double precision, (e ->> 'x2')::double precision, (e ->> 'y2')::double precision,
                   (e ->> 'is_mark')::boolean, (e ->> 'is_mark')::boolean, true, false
            FROM jsonb_array_elements(p_answers) e;
            INSERT INTO app_private."ScanSaveRequest" (save_request_uid, request) VALUES (p_save_request_uid, v_req);
            RETURN jsonb_build_object('uid', v_page_uid, 'file_path', p_file_path);
        EXCEPTION WHEN unique_violation THEN
            GET STACKED DIAGNOSTICS v_constraint = CONSTRAINT_NAME;
            IF v_constraint = 'ScanPage_copy_page_key' THEN
                RAISE EXCEPTION 'page % of copy % is already saved', p_page_index + 1, p_survey_copy_uid
                    USING ERRCODE = 'CS002';
            ELSIF v_constraint = 'ScanPage_file_path_key' THEN
                RAISE EXCEPTION 'page image is already used by another page' USING ERRCODE = '22023';
            ELSIF v_constraint NOT IN ('ScanPage_save_request_uid_key', 'ScanSaveRequest_pkey') THEN
                RAISE;
            END IF;
            -- The same request committed concurrently: answer it as a replay.
        END;
    END LOOP;
    RAISE EXCEPTION 'scan page could not be saved' USING ERRCODE = '40001';
END
$$;

-- Sets a mark by hand, or restores the engine's original value.
CREATE FUNCTION public.correct_scan_answer(p_save_request_uid uuid, p_answer_uid uuid, p_is_mark boolean,
                                           p_restore_original boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := app_private.caller_uid();
    v_page_uid uuid;
    v_row public."AnswerOnScan";
    v_type text;
BEGIN
    IF p_save_request_uid IS NULL OR p_answer_uid IS NULL OR p_restore_original IS NULL THEN
        RAISE EXCEPTION 'p_save_request_uid, p_answer_uid and p_restore_original are required' USING ERRCODE = '22023';
    END IF;
    IF NOT p_restore_original AND p_is_mark IS NULL THEN
        RAISE EXCEPTION 'p_is_mark is required unless restoring' USING ERRCODE = '22023';
    END IF;

    SELECT p.uid INTO v_page_uid FROM public."ScanPage" p
    WHERE p.save_request_uid = p_save_request_uid AND p.owner_uid = v_uid;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'scan page not found' USING ERRCODE = '42501';
    END IF;

    SELECT a.* INTO v_row FROM public."AnswerOnScan" a
    WHERE a.scan_page_uid = v_page_uid AND a.answer_uid = p_answer_uid
    FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'answer is not on this page' USING ERRCODE = '22023';
    END IF;
    SELECT q.type INTO v_type FROM public."Answer" a JOIN public."Question" q ON q.uid = a.question_uid
    WHERE a.uid = p_answer_uid;
    IF v_type = 'openAnswer' THEN
        RAISE EXCEPTION 'open answers cannot be corrected' USING ERRCODE = '22023';
    END IF;

    IF p_restore_original THEN
        IF NOT v_row.omr_original_known THEN
            RAISE EXCEPTION 'the original value of this answer is unknown' USING ERRCODE = 'CA003';
        END IF;
        UPDATE public."AnswerOnScan" a
        SET is_mark = a.omr_is_mark, manually_corrected = false, corrected_at = NULL, corrected_by = NULL
        WHERE a.uid = v_row.uid
        RETURNING a.* INTO v_row;
    ELSE
        -- Stays "corrected" even when equal to the original: the restore menu depends on it.
        UPDATE public."AnswerOnScan" a
        SET is_mark = p_is_mark, manually_corrected = true, corrected_at = now(), corrected_by = v_uid
        WHERE a.uid = v_row.uid
        RETURNING a.* INTO v_row;
    END IF;

    RETURN jsonb_build_object('is_mark', v_row.is_mark, 'omr_is_mark', v_row.omr_is_mark,
                              'omr_original_known', v_row.omr_original_known,
                              'manually_corrected', v_row.manually_corrected,
                              'corrected_at', v_row.corrected_at, 'corrected_by', v_row.corrected_by);
END
$$;

-- Marks per answer and calendar quarter over dated pages; both date bounds are inclusive days.
CREATE FUNCTION public.get_answer_marks_by_period(p_question_uid uuid, p_smoothing_type text,
                                                  p_jos_short_uids text[] DEFAULT NULL,
                                                  p_date_start date DEFAULT NULL, p_date_end date DEFAULT NULL)
RETURNS TABLE (answer_uid uuid, answer_content text, answer_position integer, marked_ct integer,
               smoothed_date text)
LANGUAGE plpgsql STABLE SECURITY INVOKER
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := app_private.caller_uid();
BEGIN
    IF p_smoothing_type IS DISTINCT FROM 'Q' THEN
        RAISE EXCEPTION 'p_smoothing_type must be Q' USING ERRCODE = '22023';
    END IF;
    RETURN QUERY
    SELECT a.uid, a.content, a.answer_number,
           (count(*) FILTER (WHERE s.is_mark IS TRUE))::integer,
           to_char(p.measurement_at, 'YYYY') || '-Q' || to_char(p.measurement_at, 'Q') AS bucket
    FROM public."Question" q
    JOIN public."Template" t ON t.uid = q.template_uid AND t.owner_uid = v_uid
    JOIN public."Answer" a ON a.question_uid = q.uid
    JOIN public."AnswerOnScan" s ON s.answer_uid = a.uid
    JOIN public."ScanPage" p ON p.uid = s.scan_page_uid
    WHERE q.uid = p_question_uid
      AND p.owner_uid = v_uid
      AND p.template_short_uid = t.short_uid
      AND p.measurement_at IS NOT NULL
      AND (p_date_start IS NULL OR p.measurement_at::date >= p_date_start)
      AND (p_date_end IS NULL OR p.measurement_at::date <= p_date_end)
      AND (p_jos_short_uids IS NULL OR p.jos_short_uid = ANY (p_jos_short_uids))
    GROUP BY a.uid, a.content, a.answer_number, bucket
    ORDER BY bucket, a.answer_number, a.uid;
END
$$;

-- Creates a unit of the caller. Names are stored trimmed and unique regardless of case.
CREATE FUNCTION public.insert_jos(p_user_uid uuid, p_name text) RETURNS SETOF public."JOS"
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := app_private.caller_uid();
    v_name text;
    v_row public."JOS";
    v_constraint text;
BEGIN
    IF p_user_uid IS DISTINCT FROM v_uid THEN
        RAISE EXCEPTION 'p_user_uid must be the caller' USING ERRCODE = '42501';
    END IF;
    v_name := regexp_replace(p_name, '^\s+|\s+$', '', 'g');
    IF v_name IS NULL OR v_name = '' THEN
        RAISE EXCEPTION 'unit name must not be empty' USING ERRCODE = '22023';
    END IF;
    IF char_length(v_name) > 200 THEN
        RAISE EXCEPTION 'unit name is too long (at most 200 characters)' USING ERRCODE = '22023';
    END IF;
    IF EXISTS (SELECT 1 FROM public."JOS" j WHERE j.user_uid = v_uid AND lower(j.name) = lower(v_name)) THEN
        RAISE EXCEPTION 'JOS "%" already exists', v_name USING ERRCODE = 'P0001';
    END IF;
    FOR attempt IN 1 .. 20 LOOP
        BEGIN
            INSERT INTO public."JOS" (short_uid, user_uid, name)
            VALUES (app_private.random_code(8), v_uid, v_name)
            RETURNING * INTO v_row;
            RETURN NEXT v_row;
            RETURN;
        EXCEPTION WHEN unique_violation THEN
            GET STACKED DIAGNOSTICS v_constraint = CONSTRAINT_NAME;
            IF v_constraint = 'JOS_user_name_key' THEN
                RAISE EXCEPTION 'JOS "%" already exists', v_name USING ERRCODE = 'P0001';
            ELSIF v_constraint <> 'JOS_short_uid_key' THEN
                RAISE;
            END IF;
        END;
    END LOOP;
    RAISE EXCEPTION 'could not allocate a unit short uid' USING ERRCODE = 'P0001';
END
$$;

-- The caller's units that hold at least one stored page of the template.
CREATE FUNCTION public.list_jos_for_template(p_template_short_uid text)
RETURNS TABLE (jos_short_uid text, jos_name text)
LANGUAGE plpgsql STABLE SECURITY INVOKER
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := app_private.caller_uid();
BEGIN
    RETURN QUERY
    SELECT j.short_uid, j.name
    FROM public."JOS" j
    WHERE j.user_uid = v_uid
      AND EXISTS (SELECT 1 FROM public."ScanPage" p
                  JOIN public."Template" t ON t.short_uid = p.template_short_uid AND t.owner_uid = v_uid
                  WHERE p.jos_short_uid = j.short_uid AND p.owner_uid = v_uid
                    AND p.template_short_uid = p_template_short_uid)
    ORDER BY j.name, j.short_uid;
END
$$;

-- Dated stored pages per template of the caller, calendar year and quarter.
CREATE FUNCTION public.get_template_scan_counts_by_year_quarter()
RETURNS TABLE (template_uid uuid, template_title text, year integer, quarter integer, scan_count integer)
LANGUAGE plpgsql STABLE SECURITY INVOKER
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := app_private.caller_uid();
BEGIN
    RETURN QUERY
    SELECT t.uid, t.title, extract(year FROM p.measurement_at)::integer AS y,
           extract(quarter FROM p.measurement_at)::integer AS qu, count(*)::integer
    FROM public."Template" t
    JOIN public."ScanPage" p ON p.template_short_uid = t.short_uid AND p.owner_uid = v_uid
    WHERE t.owner_uid = v_uid AND p.measurement_at IS NOT NULL
    GROUP BY t.uid, t.title, y, qu
    ORDER BY y, qu, t.title, t.uid;
END
$$;

-- Structure of a template and the stored pages of the export period. A linked-pages copy with one
-- page in the period comes whole; every page says whether it lies in the period itself.
CREATE FUNCTION public.get_survey_export_manifest(p_template_uid uuid, p_date_start date DEFAULT NULL,
                                                  p_date_end_exclusive date DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY INVOKER
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := app_private.caller_uid();
    v_template public."Template";
    v_questions jsonb;
    v_pages jsonb;
BEGIN
    IF p_template_uid IS NULL THEN
        RAISE EXCEPTION 'p_template_uid is required' USING ERRCODE = '22023';
    END IF;
    SELECT * INTO v_template FROM public."Template" t WHERE t.uid = p_template_uid AND t.owner_uid = v_uid;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'template not found' USING ERRCODE = '42501';
    END IF;

    SELECT coalesce(jsonb_agg(jsonb_build_object(
               'uid', q.uid, 'number', q.question_number, 'page_index', q.page_index, 'content', q.content,
               'is_open', q.type = 'openAnswer',
               'answers', (SELECT coalesce(jsonb_agg(jsonb_build_object(
                                   'uid', a.uid, 'number', a.answer_number, 'content', a.content,
                                   'assigned_value', a.assigned_value) ORDER BY a.answer_number), '[]'::jsonb)
                           FROM public."Answer" a WHERE a.question_uid = q.uid))
           ORDER BY q.page_index, q.question_number, q.uid), '[]'::jsonb)
    INTO v_questions
    FROM public."Question" q WHERE q.template_uid = v_template.uid;

    WITH pages AS (
        SELECT p.*,
               ((p_date_start IS NULL AND p_date_end_exclusive IS NULL)
                OR (p.measurement_at IS NOT NULL
                    AND (p_date_start IS NULL OR p.measurement_at::date >= p_date_start)
                    AND (p_date_end_exclusive IS NULL OR p.measurement_at::date < p_date_end_exclusive))) AS in_period
        FROM public."ScanPage" p
        WHERE p.template_short_uid = v_template.short_uid AND p.owner_uid = v_uid
    ), chosen AS (
        SELECT pg.* FROM pages pg
        WHERE CASE WHEN v_template.survey_type = 'linkedPages' AND pg.survey_copy_uid IS NOT NULL
                   THEN EXISTS (SELECT 1 FROM pages o WHERE o.survey_copy_uid = pg.survey_copy_uid AND o.in_period)
                   ELSE pg.in_period END
    )
    SELECT coalesce(jsonb_agg(jsonb_build_object(
               'uid', c.uid, 'copy_uid', c.survey_copy_uid, 'page_index', c.page_index, 'jos', j.name,
               'measured_at', to_char(c.measurement_at, 'YYYY-MM-DD"T"HH24:MI:SS'),
               'in_selected_period', c.in_period) ORDER BY c.uid), '[]'::jsonb)
    INTO v_pages
    FROM chosen c JOIN public."JOS" j ON j.short_uid = c.jos_short_uid;

    RETURN jsonb_build_object('template_uid', v_template.uid, 'short_uid', v_template.short_uid,
                              'title', v_template.title, 'survey_type', v_template.survey_type,
                              'page_count', app_private.page_count(v_template.uid),
                              'questions', v_questions, 'pages', v_pages);
END
$$;

-- Marks and the caller's labels of the listed pages, one row per stored answer field.
CREATE FUNCTION public.get_survey_export_page_answers(p_template_uid uuid, p_page_uids uuid[])
RETURNS TABLE (scan_page_uid uuid, answer_uid uuid, is_marked boolean, tags jsonb)
LANGUAGE plpgsql STABLE SECURITY INVOKER
SET search_path = ''
AS $$
DECLARE
    v_uid uuid := app_private.caller_uid();
    v_short text;
BEGIN
    IF p_template_uid IS NULL OR p_page_uids IS NULL THEN
        RAISE EXCEPTION 'p_template_uid and p_page_uids are required' USING ERRCODE = '22023';
    END IF;
    IF cardinality(p_page_uids) > 1000 THEN
        RAISE EXCEPTION 'at most 1000 page uids per call' USING ERRCODE = '22023';
    END IF;
    SELECT t.short_uid INTO v_short FROM public."Template" t WHERE t.uid = p_template_uid AND t.owner_uid = v_uid;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'template not found' USING ERRCODE = '42501';
    END IF;
    IF EXISTS (SELECT 1 FROM unnest(p_page_uids) u
               WHERE NOT EXISTS (SELECT 1 FROM public."ScanPage" p
                                 WHERE p.uid = u AND p.template_short_uid = v_short AND p.owner_uid = v_uid)) THEN
        RAISE EXCEPTION 'page not found' USING ERRCODE = '42501';
    END IF;
    RETURN QUERY
    SELECT s.scan_page_uid, s.answer_uid, s.is_mark,
           (SELECT coalesce(jsonb_agg(jsonb_build_object('uid', g.uid, 'name', g.name) ORDER BY g.name, g.uid),
                            '[]'::jsonb)
            FROM public."AnswerOnScanTag" x JOIN public."AnswerTag" g ON g.uid = x.tag_uid
            WHERE x.answer_on_scan_uid = s.uid AND g.owner_uid = v_uid)
    FROM public."AnswerOnScan" s
    WHERE s.scan_page_uid IN (SELECT DISTINCT u FROM unnest(p_page_uids) u)
    ORDER BY s.scan_page_uid, s.answer_uid;
END
$$;

REVOKE EXECUTE ON FUNCTION
    public.get_next_short_uid(),
    public.insert_template_complete(jsonb, jsonb),
    public.create_linked_print_batch(uuid, text, integer),
    public.save_scan_page_with_answers(uuid, integer, uuid, text, text, text, jsonb, timestamp without time zone),
    public.correct_scan_answer(uuid, uuid, boolean, boolean),
    public.get_answer_marks_by_period(uuid, text, text[], date, date),
    public.insert_jos(uuid, text),
    public.list_jos_for_template(text),
    public.get_template_scan_counts_by_year_quarter(),
    public.get_survey_export_manifest(uuid, date, date),
    public.get_survey_export_page_answers(uuid, uuid[])
    FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION
    public.get_next_short_uid(),
    public.insert_template_complete(jsonb, jsonb),
    public.create_linked_print_batch(uuid, text, integer),
    public.save_scan_page_with_answers(uuid, integer, uuid, text, text, text, jsonb, timestamp without time zone),
    public.correct_scan_answer(uuid, uuid, boolean, boolean),
    public.get_answer_marks_by_period(uuid, text, text[], date, date),
    public.insert_jos(uuid, text),
    public.list_jos_for_template(text),
    public.get_template_scan_counts_by_year_quarter(),
    public.get_survey_export_manifest(uuid, date, date),
    public.get_survey_export_page_answers(uuid, uuid[])
    TO authenticated;
REVOKE EXECUTE ON FUNCTION app_private.template_refused(text), app_private.print_batch_reply(uuid)
    FROM PUBLIC, anon, authenticated;
-- Reading functions run as the caller and call it too.
REVOKE EXECUTE ON FUNCTION app_private.caller_uid() FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION app_private.caller_uid() TO authenticated;

NOTIFY pgrst, 'reload schema';
