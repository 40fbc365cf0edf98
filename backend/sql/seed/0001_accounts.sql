-- Local accounts for manual runs and tests: A and B are two organisations (isolation), C is a
-- fresh account without logo, units or templates. Never applied on the hosted backend.
-- Passwords are hashed here with bcrypt; only the hash is stored. Re-running changes nothing.

INSERT INTO auth.users (id, email, encrypted_password, email_confirmed_at)
SELECT v.id, v.email, extensions.crypt(v.password, extensions.gen_salt('bf', 10)), now()
FROM (VALUES
    ('a0000000-0000-4000-8000-00000000000a'::uuid, 'anna.nowak@szpital-a.test', 'Veskar-test-A1'),
    ('b0000000-0000-4000-8000-00000000000b'::uuid, 'piotr.lis@szpital-b.test', 'Veskar-test-B2'),
    ('c0000000-0000-4000-8000-00000000000c'::uuid, 'nowy@szpital-c.test', 'Veskar-test-C3')
) AS v (id, email, password)
WHERE NOT EXISTS (SELECT 1 FROM auth.users u WHERE u.id = v.id);

-- The trigger on auth.users made the "User" rows; name the organisations.
UPDATE public."User" SET name = 'Szpital Testowy A' WHERE uid = 'a0000000-0000-4000-8000-00000000000a';
UPDATE public."User" SET name = 'Szpital Testowy B' WHERE uid = 'b0000000-0000-4000-8000-00000000000b';

-- Units with fixed short uids; B repeats A's "Bez jednostki" so that isolation shows.
INSERT INTO public."JOS" (short_uid, user_uid, name, created_at) VALUES
    ('A0000001', 'a0000000-0000-4000-8000-00000000000a', 'Bez jednostki', '2024-01-01T08:00:00+00'),
    ('A0000002', 'a0000000-0000-4000-8000-00000000000a', 'Oddział Chirurgii Ogólnej', '2024-01-01T08:00:01+00'),
    ('A0000003', 'a0000000-0000-4000-8000-00000000000a', 'Izba Przyjęć', '2024-01-01T08:00:02+00'),
    ('B0000001', 'b0000000-0000-4000-8000-00000000000b', 'Bez jednostki', '2024-01-01T08:00:00+00'),
    ('B0000002', 'b0000000-0000-4000-8000-00000000000b', 'Oddział Pediatrii', '2024-01-01T08:00:01+00')
ON CONFLICT (short_uid) DO NOTHING;
