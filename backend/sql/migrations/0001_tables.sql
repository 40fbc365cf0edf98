-- Tables, constraints and indexes of the app, with row-level security switched on everywhere.
-- Deploys on the hosted backend as well: it creates nothing in schemas auth and storage.

CREATE SCHEMA app_private;
REVOKE ALL ON SCHEMA app_private FROM PUBLIC;

-- One row per account; the account is the organisation and name is its (hospital) name.
CREATE TABLE public."User" (
    uid         uuid PRIMARY KEY,
    name        text NOT NULL DEFAULT '' CHECK (char_length(name) <= 300),
    created_at  timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "User_uid_fkey" FOREIGN KEY (uid) REFERENCES auth.users (id) ON DELETE CASCADE
);

-- Every template short uid ever handed out, so that none is reused.
CREATE TABLE app_private."TemplateShortUid" (
    short_uid    text PRIMARY KEY CHECK (short_uid ~ '^[0-9A-Z]{4,12}$'),
    owner_uid    uuid,
    reserved_at  timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "TemplateShortUid_owner_uid_fkey" FOREIGN KEY (owner_uid)
        REFERENCES public."User" (uid) ON DELETE SET NULL
);

CREATE TABLE public."JOS" (
    uid         uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    short_uid   text NOT NULL CHECK (short_uid ~ '^[0-9A-Z]{4,12}$'),
    user_uid    uuid NOT NULL,
    name        text NOT NULL CHECK (name <> '' AND name !~ '^\s' AND name !~ '\s$' AND char_length(name) <= 200),
    created_at  timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "JOS_short_uid_key" UNIQUE (short_uid),
    CONSTRAINT "JOS_user_uid_fkey" FOREIGN KEY (user_uid) REFERENCES public."User" (uid) ON DELETE CASCADE
);
-- Unit names are unique per account regardless of case (the duplicate rule of insert_jos).
CREATE UNIQUE INDEX "JOS_user_name_key" ON public."JOS" (user_uid, lower(name));

CREATE TABLE public."Template" (
    uid            uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_uid      uuid NOT NULL,
    short_uid      text NOT NULL CHECK (short_uid ~ '^[0-9A-Z]{4,12}$'),
    title          text NOT NULL CHECK (btrim(title) <> ''),
    description    text NOT NULL DEFAULT '',
    created_at     timestamptz NOT NULL DEFAULT now(),
    is_activate    boolean NOT NULL DEFAULT true,
    survey_type    text NOT NULL CHECK (survey_type IN ('standard', 'linkedPages')),
    file_path      text CHECK (file_path IS NULL OR (file_path !~ '^/' AND file_path !~ '//'
                                                     AND file_path !~ '(^|/)\.\.?(/|$)')),
    qr_placements  jsonb CHECK (qr_placements IS NULL OR jsonb_typeof(qr_placements) = 'array'),
    CONSTRAINT "Template_short_uid_key" UNIQUE (short_uid),
    CONSTRAINT "Template_owner_uid_fkey" FOREIGN KEY (owner_uid) REFERENCES public."User" (uid) ON DELETE CASCADE,
    CONSTRAINT "Template_short_uid_fkey" FOREIGN KEY (short_uid) REFERENCES app_private."TemplateShortUid" (short_uid)
);
CREATE INDEX "Template_owner_uid_idx" ON public."Template" (owner_uid);

CREATE TABLE public."Question" (
    uid              uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    template_uid     uuid NOT NULL,
    content          text NOT NULL,
    page_index       integer NOT NULL CHECK (page_index >= 0),
    question_number  integer NOT NULL CHECK (question_number >= 0),
    type             text NOT NULL CHECK (type IN ('openAnswer', 'multiNumeric', 'multiLabelWithCode')),
    created_at       timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "Question_template_uid_fkey" FOREIGN KEY (template_uid)
        REFERENCES public."Template" (uid) ON DELETE CASCADE,
    CONSTRAINT "Question_template_number_key" UNIQUE (template_uid, question_number)
);
CREATE INDEX "Question_template_uid_idx" ON public."Question" (template_uid);

CREATE TABLE public."Answer" (
    uid             uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    question_uid    uuid NOT NULL,
    content         text NOT NULL,
    assigned_value  double precision CHECK (assigned_value IS NULL OR assigned_value BETWEEN -1e9 AND 1e9),
    answer_number   integer NOT NULL CHECK (answer_number >= 1),
    -- Box in pixels of the page rendered at 300 dpi; BETWEEN also rejects NaN and infinities.
    x1              double precision NOT NULL CHECK (x1 BETWEEN 0 AND 100000),
    y1              double precision NOT NULL CHECK (y1 BETWEEN 0 AND 100000),
    x2              double precision NOT NULL CHECK (x2 BETWEEN 0 AND 100000),
    y2              double precision NOT NULL CHECK (y2 BETWEEN 0 AND 100000),
    created_at      timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "Answer_box_check" CHECK (x1 < x2 AND y1 < y2),
    CONSTRAINT "Answer_question_uid_fkey" FOREIGN KEY (question_uid)
        REFERENCES public."Question" (uid) ON DELETE CASCADE,
    CONSTRAINT "Answer_question_number_key" UNIQUE (question_uid, answer_number)
);
CREATE INDEX "Answer_question_uid_idx" ON public."Answer" (question_uid);

CREATE TABLE app_private."PrintBatch" (
    uid           uuid PRIMARY KEY,
    owner_uid     uuid NOT NULL,
    template_uid  uuid NOT NULL,
    copies_count  integer NOT NULL CHECK (copies_count BETWEEN 1 AND 999),
    created_at    timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "PrintBatch_owner_uid_fkey" FOREIGN KEY (owner_uid) REFERENCES public."User" (uid) ON DELETE CASCADE,
    CONSTRAINT "PrintBatch_template_uid_fkey" FOREIGN KEY (template_uid)
        REFERENCES public."Template" (uid) ON DELETE CASCADE
);
CREATE INDEX "PrintBatch_template_uid_idx" ON app_private."PrintBatch" (template_uid);

CREATE TABLE app_private."SurveyCopy" (
    uid         uuid PRIMARY KEY DEFAULT gen_random_uuid() CHECK (uid <> '00000000-0000-0000-0000-000000000000'),
    batch_uid   uuid NOT NULL,
    copy_index  integer NOT NULL CHECK (copy_index >= 0),
    created_at  timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "SurveyCopy_batch_uid_fkey" FOREIGN KEY (batch_uid)
        REFERENCES app_private."PrintBatch" (uid) ON DELETE CASCADE,
    CONSTRAINT "SurveyCopy_batch_index_key" UNIQUE (batch_uid, copy_index)
);

CREATE TABLE public."ScanPage" (
    uid                 uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    save_request_uid    uuid NOT NULL,
    owner_uid           uuid NOT NULL,
    template_short_uid  text NOT NULL,
    page_index          integer CHECK (page_index >= 0),
    survey_copy_uid     uuid,
    jos_short_uid       text NOT NULL,
    file_path           text NOT NULL
        CHECK (file_path ~ '^templates_copies/[0-9a-f-]{36}/[0-9a-f-]{36}\.png$'),
    -- Local wall time as the client sends it: days are compared without any zone conversion.
    measurement_at      timestamp without time zone,
    created_at          timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "ScanPage_save_request_uid_key" UNIQUE (save_request_uid),
    CONSTRAINT "ScanPage_file_path_key" UNIQUE (file_path),
    CONSTRAINT "ScanPage_owner_uid_fkey" FOREIGN KEY (owner_uid) REFERENCES public."User" (uid) ON DELETE CASCADE,
    -- NO ACTION: a template with stored pages cannot be deleted on its own, a whole user still can.
    CONSTRAINT "ScanPage_template_short_uid_fkey" FOREIGN KEY (template_short_uid)
        REFERENCES public."Template" (short_uid),
    CONSTRAINT "ScanPage_survey_copy_uid_fkey" FOREIGN KEY (survey_copy_uid)
        REFERENCES app_private."SurveyCopy" (uid),
    CONSTRAINT "ScanPage_jos_short_uid_fkey" FOREIGN KEY (jos_short_uid) REFERENCES public."JOS" (short_uid)
);
-- One stored page per page of a printed copy; backs CS002 under concurrency.
CREATE UNIQUE INDEX "ScanPage_copy_page_key" ON public."ScanPage" (survey_copy_uid, page_index)
    WHERE survey_copy_uid IS NOT NULL;
CREATE INDEX "ScanPage_owner_uid_uid_idx" ON public."ScanPage" (owner_uid, uid);
CREATE INDEX "ScanPage_template_short_uid_idx" ON public."ScanPage" (template_short_uid);
CREATE INDEX "ScanPage_survey_copy_uid_idx" ON public."ScanPage" (survey_copy_uid);
CREATE INDEX "ScanPage_jos_short_uid_idx" ON public."ScanPage" (jos_short_uid);

CREATE TABLE public."AnswerOnScan" (
    uid                 uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    scan_page_uid       uuid NOT NULL,
    answer_uid          uuid NOT NULL,
    x1                  double precision NOT NULL CHECK (x1 BETWEEN -100000 AND 100000),
    y1                  double precision NOT NULL CHECK (y1 BETWEEN -100000 AND 100000),
    x2                  double precision NOT NULL CHECK (x2 BETWEEN -100000 AND 100000),
    y2                  double precision NOT NULL CHECK (y2 BETWEEN -100000 AND 100000),
    is_mark             boolean,
    omr_is_mark         boolean,
    omr_original_known  boolean NOT NULL DEFAULT false,
    manually_corrected  boolean NOT NULL DEFAULT false,
    corrected_at        timestamptz,
    corrected_by        uuid,
    created_at          timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "AnswerOnScan_scan_page_uid_fkey" FOREIGN KEY (scan_page_uid)
        REFERENCES public."ScanPage" (uid) ON DELETE CASCADE,
    CONSTRAINT "AnswerOnScan_answer_uid_fkey" FOREIGN KEY (answer_uid) REFERENCES public."Answer" (uid),
    CONSTRAINT "AnswerOnScan_corrected_by_fkey" FOREIGN KEY (corrected_by)
        REFERENCES public."User" (uid) ON DELETE SET NULL,
    CONSTRAINT "AnswerOnScan_page_answer_key" UNIQUE (scan_page_uid, answer_uid)
);
CREATE INDEX "AnswerOnScan_answer_uid_idx" ON public."AnswerOnScan" (answer_uid);

CREATE TABLE public."AnswerTag" (
    uid         uuid PRIMARY KEY,
    name        text NOT NULL CHECK (btrim(name) <> '' AND char_length(name) <= 200),
    owner_uid   uuid NOT NULL DEFAULT auth.uid(),
    created_at  timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "AnswerTag_owner_uid_fkey" FOREIGN KEY (owner_uid) REFERENCES public."User" (uid) ON DELETE CASCADE
);
CREATE INDEX "AnswerTag_owner_uid_idx" ON public."AnswerTag" (owner_uid);

CREATE TABLE public."AnswerOnScanTag" (
    answer_on_scan_uid  uuid NOT NULL,
    tag_uid             uuid NOT NULL,
    created_at          timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "AnswerOnScanTag_pkey" PRIMARY KEY (answer_on_scan_uid, tag_uid),
    CONSTRAINT "AnswerOnScanTag_answer_on_scan_uid_fkey" FOREIGN KEY (answer_on_scan_uid)
        REFERENCES public."AnswerOnScan" (uid) ON DELETE CASCADE,
    -- CASCADE, so deleting a label never fails on its assignments.
    CONSTRAINT "AnswerOnScanTag_tag_uid_fkey" FOREIGN KEY (tag_uid) REFERENCES public."AnswerTag" (uid) ON DELETE CASCADE
);
CREATE INDEX "AnswerOnScanTag_tag_uid_idx" ON public."AnswerOnScanTag" (tag_uid);

-- The idempotency fingerprint of each successful save, out of reach of the REST layer.
CREATE TABLE app_private."ScanSaveRequest" (
    save_request_uid  uuid PRIMARY KEY,
    request           jsonb NOT NULL,
    created_at        timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT "ScanSaveRequest_save_request_uid_fkey" FOREIGN KEY (save_request_uid)
        REFERENCES public."ScanPage" (save_request_uid) ON DELETE CASCADE
);

-- The hosted backend grants everything in public to the API roles by default: start from nothing.
REVOKE ALL ON public."User", public."JOS", public."Template", public."Question", public."Answer",
              public."ScanPage", public."AnswerOnScan", public."AnswerTag", public."AnswerOnScanTag"
    FROM PUBLIC, anon, authenticated;
REVOKE ALL ON app_private."TemplateShortUid", app_private."PrintBatch", app_private."SurveyCopy",
              app_private."ScanSaveRequest"
    FROM PUBLIC, anon, authenticated;

GRANT SELECT ON public."User" TO authenticated;
GRANT UPDATE (name) ON public."User" TO authenticated;
GRANT SELECT ON public."JOS", public."Template", public."Question", public."Answer",
                public."ScanPage", public."AnswerOnScan" TO authenticated;
GRANT SELECT, DELETE ON public."AnswerTag", public."AnswerOnScanTag" TO authenticated;
GRANT INSERT (uid, name, owner_uid) ON public."AnswerTag" TO authenticated;
GRANT INSERT (answer_on_scan_uid, tag_uid) ON public."AnswerOnScanTag" TO authenticated;

ALTER TABLE public."User" ENABLE ROW LEVEL SECURITY;
ALTER TABLE public."JOS" ENABLE ROW LEVEL SECURITY;
ALTER TABLE public."Template" ENABLE ROW LEVEL SECURITY;
ALTER TABLE public."Question" ENABLE ROW LEVEL SECURITY;
ALTER TABLE public."Answer" ENABLE ROW LEVEL SECURITY;
ALTER TABLE public."ScanPage" ENABLE ROW LEVEL SECURITY;
ALTER TABLE public."AnswerOnScan" ENABLE ROW LEVEL SECURITY;
ALTER TABLE public."AnswerTag" ENABLE ROW LEVEL SECURITY;
ALTER TABLE public."AnswerOnScanTag" ENABLE ROW LEVEL SECURITY;
ALTER TABLE app_private."TemplateShortUid" ENABLE ROW LEVEL SECURITY;
ALTER TABLE app_private."PrintBatch" ENABLE ROW LEVEL SECURITY;
ALTER TABLE app_private."SurveyCopy" ENABLE ROW LEVEL SECURITY;
ALTER TABLE app_private."ScanSaveRequest" ENABLE ROW LEVEL SECURITY;

NOTIFY pgrst, 'reload schema';
