/*
 * Turns the generated byte tables into usable settings: texts are unmasked on first use and kept,
 * PINs are only compared by hash.
 */
#include "app/config/Env.h"

#include "app/config/EnvData.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QByteArray>

#include <vector>

namespace veskar {

namespace {

QString reveal(const envdata::Hidden& hidden)
{
    // XOR with the same key byte undoes the masking: 0x41 stored as 0x4E under 0x0F comes back as
    // 0x41. UTF-8 decoding waits for the whole array, since a character may span several bytes.
    QByteArray bytes(static_cast<qsizetype>(hidden.size), Qt::Uninitialized);
    for (std::size_t i = 0; i < hidden.size; ++i)
        bytes[static_cast<qsizetype>(i)] = static_cast<char>(hidden.data[i] ^ hidden.key[i]);
    return QString::fromUtf8(bytes);
}

bool matches(const envdata::PinHash& stored, const QString& pin)
{
    if (stored.hashSize == 0)
        return false; // built without a PIN: the gate stays shut
    const QByteArray text = pin.toUtf8();
    // The derived length must equal the stored one, as the comparison below reads hashSize bytes
    // from both.
    std::vector<unsigned char> hash(stored.hashSize);
    if (PKCS5_PBKDF2_HMAC(text.constData(), static_cast<int>(text.size()), stored.salt,
                          static_cast<int>(stored.saltSize), stored.iterations, EVP_sha256(),
                          static_cast<int>(hash.size()), hash.data())
        != 1)
        return false;
    return CRYPTO_memcmp(hash.data(), stored.hash, stored.hashSize) == 0;
}

} // namespace

const QString& Env::appName()
{
    // Initialised once, even with concurrent first calls; the returned reference stays valid until
    // static destruction.
    static const QString value = reveal(envdata::appName);
    return value;
}

const QString& Env::supabaseUrl()
{
    static const QString value = reveal(envdata::supabaseUrl);
    return value;
}

const QString& Env::supabaseAnonKey()
{
    static const QString value = reveal(envdata::supabaseAnonKey);
    return value;
}

bool Env::devModePinMatches(const QString& pin)
{
    return matches(envdata::devModePin, pin);
}

bool Env::logsSupportPinMatches(const QString& pin)
{
    return matches(envdata::logsSupportPin, pin);
}

} // namespace veskar
