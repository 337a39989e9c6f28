#pragma once
// MD5 message digest (RFC 1321). For identifiers and report checksums only, never for security.
#include <cstddef>
#include <cstdint>

struct MD5State
{
    uint32_t state[4];
    uint64_t byteCount;
    uint8_t buffer[64];
};

void MD5Init(MD5State& md5);
void MD5Update(MD5State& md5, const void* data, size_t size);
void MD5Final(MD5State& md5, uint8_t digest[16]);
// The digest of one buffer.
void ComputeMD5Digest(const void* data, size_t size, uint8_t digest[16]);
