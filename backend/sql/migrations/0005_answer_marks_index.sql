-- The marks of one question are counted answer by answer: with the page and the mark in the index, the
-- count reads only that question's rows instead of every answer of every page (get_answer_marks_by_period).
CREATE INDEX "AnswerOnScan_answer_uid_scan_page_uid_idx"
    ON public."AnswerOnScan" (answer_uid, scan_page_uid) INCLUDE (is_mark);

NOTIFY pgrst, 'reload schema';
