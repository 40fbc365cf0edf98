-- Buckets and the policies on storage.objects. U below is the caller's id as text.
--   Users:        <U>/hospital_logo.png (own logo), common/hospital_logo_default.png (read only)
--   TemplateFile: templates/<U>/<short uid>/template.pdf, templates_copies/<U>/<uuid>.png
--   VeloUpdate:   public feed; written by administrators only, so no policies at all.

INSERT INTO storage.buckets (id, name, public, file_size_limit, allowed_mime_types) VALUES
    ('TemplateFile', 'TemplateFile', false, 20971520, NULL),
    ('Users', 'Users', false, 5242880, ARRAY['image/png']),
    ('VeloUpdate', 'VeloUpdate', true, NULL, NULL)
ON CONFLICT (id) DO UPDATE
    SET public = EXCLUDED.public,
        file_size_limit = EXCLUDED.file_size_limit,
        allowed_mime_types = EXCLUDED.allowed_mime_types;

CREATE POLICY "Users: read own and default logo" ON storage.objects
    FOR SELECT TO authenticated
    USING (bucket_id = 'Users'
           AND (name = (SELECT auth.uid())::text || '/hospital_logo.png'
                OR name = 'common/hospital_logo_default.png'));
CREATE POLICY "Users: upload own logo" ON storage.objects
    FOR INSERT TO authenticated
    WITH CHECK (bucket_id = 'Users' AND name = (SELECT auth.uid())::text || '/hospital_logo.png');
CREATE POLICY "Users: replace own logo" ON storage.objects
    FOR UPDATE TO authenticated
    USING (bucket_id = 'Users' AND name = (SELECT auth.uid())::text || '/hospital_logo.png')
    WITH CHECK (bucket_id = 'Users' AND name = (SELECT auth.uid())::text || '/hospital_logo.png');
CREATE POLICY "Users: remove own logo" ON storage.objects
    FOR DELETE TO authenticated
    USING (bucket_id = 'Users' AND name = (SELECT auth.uid())::text || '/hospital_logo.png');

CREATE POLICY "TemplateFile: read own folders" ON storage.objects
    FOR SELECT TO authenticated
    USING (bucket_id = 'TemplateFile'
           AND (storage.foldername(name))[1] IN ('templates', 'templates_copies')
           AND (storage.foldername(name))[2] = (SELECT auth.uid())::text);
-- A form PDF only under a short uid the caller reserved and has not published yet; page images
-- only as <uuid>.png in the caller's folder.
CREATE POLICY "TemplateFile: upload own files" ON storage.objects
    FOR INSERT TO authenticated
    WITH CHECK (bucket_id = 'TemplateFile'
                AND ((name ~ ('^templates/' || (SELECT auth.uid())::text || '/[0-9A-Z]{4,12}/template\.pdf$')
                      AND app_private.short_uid_reserved_by_caller(split_part(name, '/', 3)))
                     OR name ~ ('^templates_copies/' || (SELECT auth.uid())::text || '/[0-9a-f-]{36}\.png$')));
-- PDFs are never overwritten; page images only while no stored page uses them.
CREATE POLICY "TemplateFile: replace unused page images" ON storage.objects
    FOR UPDATE TO authenticated
    USING (bucket_id = 'TemplateFile'
           AND name ~ ('^templates_copies/' || (SELECT auth.uid())::text || '/[0-9a-f-]{36}\.png$')
           AND NOT app_private.storage_path_in_use('TemplateFile', name))
    WITH CHECK (bucket_id = 'TemplateFile'
                AND name ~ ('^templates_copies/' || (SELECT auth.uid())::text || '/[0-9a-f-]{36}\.png$')
                AND NOT app_private.storage_path_in_use('TemplateFile', name));
CREATE POLICY "TemplateFile: remove unused own files" ON storage.objects
    FOR DELETE TO authenticated
    USING (bucket_id = 'TemplateFile'
           AND (storage.foldername(name))[1] IN ('templates', 'templates_copies')
           AND (storage.foldername(name))[2] = (SELECT auth.uid())::text
           AND NOT app_private.storage_path_in_use('TemplateFile', name));

NOTIFY pgrst, 'reload schema';
