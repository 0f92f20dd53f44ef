#pragma once
#include <string>
#include <string_view>

#include "engine/Export.h"

namespace engine::content {

// Ed25519 keys in PEM text (PKCS#8 private key, SubjectPublicKeyInfo public key).
struct KeyPair {
    std::string privatePem;
    std::string publicPem;
};

// A new key pair. Throws std::runtime_error when the crypto library fails.
TOMEVA_API KeyPair GenerateSigningKey();
// The signature of `data` as 128 hex digits. Throws when the key is not an Ed25519 private key.
TOMEVA_API std::string SignDetached(std::string_view data, std::string_view privatePem);
// True when `signatureHex` is a valid signature of `data` by the key. False for any malformed
// key or signature (never throws).
TOMEVA_API bool VerifyDetached(std::string_view data, std::string_view signatureHex, std::string_view publicPem);

// SHA-256 of the bytes as 64 lower-case hex digits.
TOMEVA_API std::string Sha256Hex(std::string_view data);

}  // namespace engine::content
