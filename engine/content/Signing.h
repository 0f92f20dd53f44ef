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

// A catalog and its signature in one file, named by the catalog's version: a fetch through a
// caching edge can never pair a catalog with the signature of another publish, and the file for
// a version never changes. The file is the signature's hex digits, a line feed, then the
// catalog's bytes.
TOMEVA_API std::string SignedCatalogName(std::string_view version);  // "catalog-<version>.signed"
TOMEVA_API std::string SignedCatalogText(std::string_view catalogJson, std::string_view signatureHex);
// Splits such a file; false when it has no signature line.
TOMEVA_API bool SplitSignedCatalog(std::string_view text, std::string* catalogJson, std::string* signatureHex);

}  // namespace engine::content
