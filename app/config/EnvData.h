#pragma once

// Layout of the generated settings (EnvData.cpp, written by veskar_env_gen). Kept apart from Env.cpp so
// the compiler cannot fold the decoding into plain text.

#include <cstddef>

namespace veskar::envdata {

struct Hidden
{
    const unsigned char* data; // the text's UTF-8 bytes XOR key
    const unsigned char* key;
    std::size_t size;
};

struct PinHash
{
    const unsigned char* salt;
    std::size_t saltSize;
    int iterations;
    const unsigned char* hash; // PBKDF2-HMAC-SHA256 of the PIN's UTF-8 bytes
    std::size_t hashSize;
};

extern const Hidden appName;
extern const Hidden supabaseUrl;
extern const Hidden supabaseAnonKey;
extern const PinHash devModePin;
extern const PinHash logsSupportPin;

} // namespace veskar::envdata
