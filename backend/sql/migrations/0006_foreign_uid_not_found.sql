-- A batch or save-request uid taken by another user is answered like any row the caller cannot see,
-- "not found", rather than telling that the uid exists. Only the message changes (still 42501);
-- CREATE OR REPLACE keeps the grants.
CREATE OR REPLACE FUNCTION public.create_linked_print_batch(p_batch_uid uuid, p_template_short_uid text,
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
                RAISE EXCEPTION 'print batch not found' USING ERRCODE = '42501';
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

CREATE OR REPLACE FUNCTION public.save_scan_page_with_answers(p_save_request_uid uuid, p_page_index integer,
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
                RAISE EXCEPTION 'save request not found' USING ERRCODE = '42501';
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

NOTIFY pgrst, 'reload schema';
