/*
 * Hashes a byte range with nettle and spells the digest as hexadecimal text.
 */
#include "Runtime/Serialize/WebStream/Sha1HexDigest.h"

#include <nettle/sha1.h>

#include <cstdint>
#include <cstdio>

core::string Sha1HexDigest(const void* data, size_t size)
{
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, size, static_cast<const uint8_t*>(data));
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&context, SHA1_DIGEST_SIZE, digest);
    // The extra char takes the terminator of the last snprintf and is not returned.
    char text[SHA1_DIGEST_SIZE * 2 + 1];
    for (int i = 0; i < SHA1_DIGEST_SIZE; ++i)
        snprintf(text + i * 2, 3, "%02x", digest[i]);
    return core::string(text, SHA1_DIGEST_SIZE * 2);
}
