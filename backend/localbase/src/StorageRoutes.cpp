/*
 * Registers the HTTP handlers that serve, store and remove objects. Except on the public route, a
 * handler identifies the caller, resolves bucket and key, checks that the bucket exists and runs
 * its metadata statement in a transaction under the caller's role, so that database policies
 * decide. Downloads and uploads on these routes then reset the role and reach the bytes, which
 * live in a separate table. A path or identity helper that reports failure ends the handler at
 * once. Database errors without a reply of their own end as 503 or 500.
 */
#include "Routes.h"

#include "Grammar.h"
#include "SqlBuilder.h"
#include "StorageKey.h"

namespace veskar::localbase {

// /storage/v1/object: download, public read, upload, update and remove.
void LocalServer::storageRoutes()
{
    // The handlers run after this function has returned, so they capture the helpers and the
    // secret by value. A captured reference to a local would dangle.
    auto& http = *m_http;
    const std::string secret = m_settings.jwtSecret;
    // The status goes out twice: as the HTTP status and, as a string, in the body's statusCode.
    auto storageError = [](httplib::Response& res, int status, const std::string& error, const std::string& message) {
        sendJson(res, status, ojson{{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}});
    };
    struct ObjectPath
    {
        std::string bucket;
        std::string key;
        // Stays false on the early returns of objectPath, where the error reply has already been
        // written; the caller must then return without touching res.
        bool ok = false;
    };
    // "/storage/v1/object/<bucket>/<key>" from the raw path, so that '+' and "%2F" keep their meaning.
    auto objectPath = [storageError](const httplib::Request& req, httplib::Response& res, std::size_t skip,
                                     bool keyRequired) {
        ObjectPath p;
        // skip is a length in the decoded path and fits the raw one only if both start with the
        // same bytes. A prefix with an encoded letter still matches the route, but is refused here
        // with a 400.
        const std::string raw = rawPath(req);
        // Routes match the decoded path; the raw one must have the same (unencoded) prefix.
        if (raw.size() < skip || raw.compare(0, skip, req.path, 0, skip) != 0) {
            storageError(res, 400, "InvalidKey", "Invalid key: " + req.path);
            return p;
        }
        const std::string path = raw.substr(skip);
        // The split comes before the decoding, so an encoded slash cannot move the border:
        // photos/a%2Fb.png gives the bucket photos and the key part a%2Fb.png. Without a slash,
        // substr(0, npos) takes the whole path as the bucket and the key is empty.
        const auto slash = path.find('/');
        const auto bucket = percentDecode(path.substr(0, slash));
        const auto key = percentDecode(slash == std::string::npos ? std::string() : path.substr(slash + 1));
        if (!bucket || bucket->empty() || !key) {
            storageError(res, 400, "InvalidKey", "Invalid key: " + path);
            return p;
        }
        p.bucket = *bucket;
        // The normaliser refuses an empty key, so a path with only a bucket passes just when
        // keyRequired is false. p.key then stays empty.
        if (keyRequired) {
            const auto normal = normaliseStorageKey(*key);
            if (!normal) {
                storageError(res, 400, "InvalidKey", "Invalid key: " + *key);
                return p;
            }
            p.key = *normal;
        }
        p.ok = true;
        return p;
    };
    struct Bucket
    {
        bool found = false;
        bool isPublic = false;
        std::optional<long long> sizeLimit;
        std::optional<std::vector<std::string>> mimeTypes;
    };
    // Called before the RequestTransaction, so the lookup is not subject to the caller's policies.
    // A NULL size limit or type list stays nullopt and means no restriction, whereas an empty type
    // array accepts no type at all.
    auto bucketOf = [](PgConnection& conn, const std::string& id) {
        Bucket b;
        auto r =
            conn.query("SELECT public, file_size_limit, array_to_json(allowed_mime_types)::text FROM storage.buckets "
                       "WHERE id = $1",
                       {id});
        if (!r.rows())
            return b;
        b.found = true;
        b.isPublic = r.text(0, 0) == "t";
        if (!r.isNull(0, 1))
            b.sizeLimit = std::atoll(r.text(0, 1).c_str());
        if (!r.isNull(0, 2))
            b.mimeTypes = json::parse(r.text(0, 2)).get<std::vector<std::string>>();
        return b;
    };
    // The metadata statement runs under the caller's role (or, for public reads, the gateway's),
    // so the policies decide; the bytes are read after it by the gateway itself.
    const std::string objectColumns =
        "o.id::text, coalesce(o.metadata ->> 'mimetype', 'application/octet-stream'), "
        "coalesce(o.metadata ->> 'cacheControl', 'no-cache'), coalesce(o.metadata ->> 'eTag', ''), "
        "to_char(o.updated_at AT TIME ZONE 'UTC', 'Dy, DD Mon YYYY HH24:MI:SS \"GMT\"')";
    // meta must hold the columns of objectColumns in their order: id, type, cache control, ETag,
    // last change. Without stored bytes this returns false before it touches res, so the caller
    // can still write the 404.
    auto sendObject = [](PgConnection& conn, httplib::Response& res, const PgResult& meta) {
        auto r = conn.query("SELECT data FROM local_gateway.object_data WHERE object_id = $1::uuid", {meta.text(0, 0)},
                            true);
        if (!r.rows())
            return false;
        res.status = 200;
        res.set_header("Cache-Control", meta.text(0, 2));
        if (!meta.text(0, 3).empty())
            res.set_header("ETag", meta.text(0, 3));
        res.set_header("Last-Modified", meta.text(0, 4));
        res.set_content(r.text(0, 0), meta.text(0, 1).c_str());
        return true;
    };

    // The closing slash is counted, so what remains after skip starts with the bucket.
    const std::size_t objectPrefix = std::string("/storage/v1/object/").size();
    const std::size_t publicPrefix = std::string("/storage/v1/object/public/").size();

    // Must be registered before the general download route, whose pattern matches these paths too:
    // httplib takes the first handler that fits. No caller is identified here.
    http.Get(R"(/storage/v1/object/public/.+)", [this, objectPath, storageError, sendObject, publicPrefix,
                                                 objectColumns](const httplib::Request& req, httplib::Response& res) {
        const ObjectPath p = objectPath(req, res, publicPrefix, true);
        if (!p.ok)
            return;
        try {
            auto lease = m_pool.acquire();
            // As the gateway itself: its policy shows objects of public buckets only.
            auto r = lease->query("SELECT " + objectColumns
                                      + " FROM storage.objects o JOIN storage.buckets b "
                                        "ON b.id = o.bucket_id WHERE b.id = $1 AND b.public AND o.name = $2",
                                  {p.bucket, p.key});
            // A missing bucket, a private bucket and a missing key all yield no row and so the
            // same 404, which does not tell them apart.
            if (!r.rows() || !sendObject(*lease, res, r))
                storageError(res, 404, "not_found", "Object not found");
        } catch (const PgError& e) {
            storageError(res, statusForSqlState(e.sqlstate, false) == 503 ? 503 : 500, "internal", e.message);
        }
    });

    http.Get(R"(/storage/v1/object/.+)", [this, secret, objectPath, storageError, bucketOf, sendObject, objectPrefix,
                                          objectColumns](const httplib::Request& req, httplib::Response& res) {
        const Identity id = identify(req, res, ApiFamily::Storage, secret);
        if (!id.ok)
            return;
        const ObjectPath p = objectPath(req, res, objectPrefix, true);
        if (!p.ok)
            return;
        try {
            auto lease = m_pool.acquire();
            if (!bucketOf(*lease, p.bucket).found) {
                storageError(res, 404, "Bucket not found", "Bucket not found");
                return;
            }
            RequestTransaction tx(*lease, id.caller, true);
            // Declared outside the inner try so that the row outlives it. It stays empty both when
            // no row is visible and when permission is refused.
            std::optional<PgResult> meta;
            try {
                auto r = lease->query("SELECT " + objectColumns
                                          + " FROM storage.objects o WHERE o.bucket_id = $1 AND o.name = $2",
                                      {p.bucket, p.key});
                if (r.rows())
                    meta.emplace(std::move(r));
            } catch (const PgError& e) {
                // 42501 is insufficient_privilege. PostgreSQL accepts no further queries in a
                // transaction after a failed statement, so the handler has to leave through the
                // 404 below before it reaches RESET ROLE.
                if (e.sqlstate != "42501")
                    throw; // anon may not look at all: same as not found
            }
            if (!meta) {
                storageError(res, 404, "not_found", "Object not found");
                return;
            }
            // The caller has been shown to see the row, so the bytes can be read under the
            // connection's own role. Resetting sooner would run the metadata query under that role
            // and bypass the caller's policies.
            lease->exec("RESET ROLE");
            if (!sendObject(*lease, res, *meta))
                storageError(res, 404, "not_found", "Object not found");
            tx.commit();
        } catch (const PgError& e) {
            storageError(res, statusForSqlState(e.sqlstate, false) == 503 ? 503 : 500, "internal", e.message);
        }
    });

    // Serves POST and PUT. The metadata row is written first, under the caller's role, because
    // that settles the permission and yields the id under which the bytes are stored.
    auto write = [this, secret, objectPath, storageError, bucketOf, objectPrefix](const httplib::Request& req,
                                                                                  httplib::Response& res) {
        const Identity id = identify(req, res, ApiFamily::Storage, secret);
        if (!id.ok)
            return;
        const ObjectPath p = objectPath(req, res, objectPrefix, true);
        if (!p.ok)
            return;
        // PUT changes an existing object and ignores x-upsert. POST creates one, and overwrites an
        // existing one only when the header is exactly "true".
        const bool update = req.method == "PUT";
        const bool upsert = req.get_header_value("x-upsert") == "true";
        std::string mime = req.get_header_value("Content-Type");
        if (mime.empty())
            mime = "application/octet-stream";
        // Drops parameters: "text/plain; charset=utf-8" is checked and stored as "text/plain".
        // Without a semicolon find gives npos and the whole value is kept.
        const std::string mimeBase = mime.substr(0, mime.find(';'));
        std::string cacheControl = req.get_header_value("cache-control");
        if (cacheControl.empty())
            cacheControl = "no-cache";
        try {
            auto lease = m_pool.acquire();
            const Bucket bucket = bucketOf(*lease, p.bucket);
            if (!bucket.found) {
                storageError(res, 404, "Bucket not found", "Bucket not found");
                return;
            }
            // A body of exactly the limit passes: with a limit of 1000, 1000 bytes are accepted
            // and 1001 give a 413.
            if (bucket.sizeLimit && static_cast<long long>(req.body.size()) > *bucket.sizeLimit) {
                storageError(res, 413, "Payload too large", "The object exceeded the maximum allowed size");
                return;
            }
            if (bucket.mimeTypes
                && std::find(bucket.mimeTypes->begin(), bucket.mimeTypes->end(), mimeBase) == bucket.mimeTypes->end()) {
                storageError(res, 415, "invalid_mime_type", "mime type " + mimeBase + " is not supported");
                return;
            }
            RequestTransaction tx(*lease, id.caller, false);
            // SQL expression shared by the three statements below, so the numbers must keep to the
            // order of params, with $1 and $2 for bucket and key. An overwrite replaces the
            // metadata as a whole and does not merge it with the old.
            const std::string metadata =
                "jsonb_build_object('size', $3::bigint, 'mimetype', $4::text, 'cacheControl', $5::text, 'eTag', "
                "$6::text, "
                "'lastModified', to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'))";
            // The ETag is stored with its double quotes, as HTTP requires, so a download can send
            // it unchanged.
            const std::vector<Param> params = {p.bucket, p.key,        std::to_string(req.body.size()),
                                               mimeBase, cacheControl, "\"" + md5Hex(req.body) + "\""};
            std::optional<std::string> objectId;
            try {
                std::string sql;
                if (update)
                    sql = "UPDATE storage.objects SET metadata = " + metadata
                          + ", updated_at = now() WHERE bucket_id = $1 AND name = $2 RETURNING id::text";
                else if (upsert)
                    sql = "INSERT INTO storage.objects (bucket_id, name, owner, metadata) VALUES ($1, $2, auth.uid(), "
                          + metadata
                          + ") ON CONFLICT (bucket_id, name) DO UPDATE SET metadata = EXCLUDED.metadata, "
                            "owner = EXCLUDED.owner, updated_at = now() RETURNING id::text";
                else
                    sql = "INSERT INTO storage.objects (bucket_id, name, owner, metadata) VALUES ($1, $2, auth.uid(), "
                          + metadata + ") RETURNING id::text";
                auto r = lease->query(sql, params);
                if (r.rows())
                    objectId = r.text(0, 0);
            } catch (const PgError& e) {
                // 23505 is unique_violation: a POST without upsert met an existing key. The failed
                // statement has aborted the transaction, so nothing of the request is kept.
                if (e.sqlstate == "23505") {
                    storageError(res, 409, "Duplicate", "The resource already exists");
                    return;
                }
                if (e.sqlstate == "42501") {
                    storageError(res, 403, "Unauthorized", "new row violates row-level security policy");
                    return;
                }
                throw;
            }
            // A PUT on a row that is missing, or that the policies hide from the caller, updates
            // nothing and raises no error, so it has to be caught here, before the bytes are
            // written.
            if (!objectId) {
                storageError(res, 404, "not_found", "Object not found");
                return;
            }
            // The bytes are written in the same transaction as the metadata, so either both are
            // kept or neither. An overwritten object keeps its id, which is why the insert below
            // needs its ON CONFLICT branch.
            lease->exec("RESET ROLE");
            lease->query("INSERT INTO local_gateway.object_data (object_id, data) VALUES ($1::uuid, $2::bytea) "
                         "ON CONFLICT (object_id) DO UPDATE SET data = EXCLUDED.data",
                         {*objectId, Param(req.body, true)});
            tx.commit();
            ojson reply = ojson::object();
            reply["Key"] = p.bucket + "/" + p.key;
            reply["Id"] = *objectId;
            sendJson(res, 200, reply);
        } catch (const PgError& e) {
            storageError(res, statusForSqlState(e.sqlstate, false) == 503 ? 503 : 500, "internal", e.message);
        }
    };
    http.Post(R"(/storage/v1/object/.+)", write);
    http.Put(R"(/storage/v1/object/.+)", write);

    // Removes several objects of one bucket. The path names only the bucket, hence keyRequired
    // false below; the keys come in the body.
    http.Delete(R"(/storage/v1/object/[^/]+)", [this, secret, objectPath, storageError, bucketOf,
                                                objectPrefix](const httplib::Request& req, httplib::Response& res) {
        const Identity id = identify(req, res, ApiFamily::Storage, secret);
        if (!id.ok)
            return;
        const ObjectPath p = objectPath(req, res, objectPrefix, false);
        if (!p.ok)
            return;
        // A body over the limit is not parsed at all, and broken JSON gives the same discarded
        // value because exceptions are switched off. Both fail the is_object test below and end as
        // a 400.
        const json body =
            req.body.size() > kMaxRestBody ? json(json::value_t::discarded) : json::parse(req.body, nullptr, false);
        // The entries are complete keys, not prefixes: the SQL compares them with IN, so "docs"
        // does not remove "docs/a.txt".
        const auto prefixes = body.is_object() ? body.find("prefixes") : body.end();
        if (!body.is_object() || prefixes == body.end() || !prefixes->is_array() || prefixes->size() > 1000) {
            storageError(res, 400, "InvalidRequest", "body must have a \"prefixes\" array of at most 1000 keys");
            return;
        }
        // Set up as an array so that an empty list dumps as "[]" and not as "null". All keys are
        // checked before a connection is taken, so one bad key refuses the whole request and
        // nothing is removed.
        json names = json::array();
        for (const auto& item : *prefixes) {
            const auto key = item.is_string() ? normaliseStorageKey(item.get<std::string>()) : std::nullopt;
            if (!key) {
                storageError(res, 400, "InvalidKey",
                             "Invalid key: " + (item.is_string() ? item.get<std::string>() : item.dump()));
                return;
            }
            names.push_back(*key);
        }
        try {
            auto lease = m_pool.acquire();
            if (!bucketOf(*lease, p.bucket).found) {
                storageError(res, 404, "Bucket not found", "Bucket not found");
                return;
            }
            RequestTransaction tx(*lease, id.caller, false);
            std::string removed = "[]";
            try {
                // Keys that do not exist, or whose rows the policies hide, are simply absent from
                // the returned list. A caller learns what was removed by comparing the reply with
                // the request.
                auto r = lease->query(
                    "WITH d AS (DELETE FROM storage.objects WHERE bucket_id = $1 AND name IN "
                    "(SELECT json_array_elements_text($2::json)) RETURNING *) "
                    "SELECT coalesce(json_agg(json_build_object('name', name, 'bucket_id', bucket_id, 'owner', owner, "
                    "'id', id, 'updated_at', updated_at, 'created_at', created_at, 'last_accessed_at', "
                    "last_accessed_at, "
                    "'metadata', metadata)), '[]')::text FROM d",
                    {p.bucket, names.dump()});
                removed = r.text(0, 0);
            } catch (const PgError& e) {
                // On 42501 removed keeps its "[]", the same answer as when no key matched. Other
                // errors go to the outer catch.
                if (e.sqlstate != "42501")
                    throw; // anon: nothing it may remove
            }
            tx.commit();
            sendJson(res, 200, removed);
        } catch (const PgError& e) {
            storageError(res, statusForSqlState(e.sqlstate, false) == 503 ? 503 : 500, "internal", e.message);
        }
    });
}

} // namespace veskar::localbase
