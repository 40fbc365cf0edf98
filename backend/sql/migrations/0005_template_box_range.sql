-- insert_template_complete: an answer box beyond the stored coordinate range (0..100000 px) is
-- refused like any other box outside its page. On a page wide enough for such a box to pass the
-- page check, the insert would otherwise fail on the column check with a raised error, and the
-- client would keep the uploaded PDF instead of removing it.

-- Publishes a template with its questions and answers in one step. Every validation or ownership
-- problem is a refusal (success false), so the client removes the PDF it uploaded.
CREATE OR REPLACE FUNCTION public.insert_template_complete(p_template jsonb, p_questions jsonb) RETURNS jsonb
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

NOTIFY pgrst, 'reload schema';
