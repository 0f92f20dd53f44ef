/*
 * Signs and checks byte strings with Ed25519 through OpenSSL's EVP interface, and packs a catalog
 * and its signature into one text. Keys arrive as PEM text and are parsed anew on each sign or
 * verify call, so no key state is kept in between. Signatures and digests leave as lower-case hex,
 * and a signature comes back through trimming and hex decoding before it is checked. Signing and
 * hashing throw on failure, whereas verifying and splitting answer false.
 */
#include "engine/content/Signing.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace engine::content {

namespace {

// These deleters let unique_ptr release OpenSSL objects on early returns and throws too.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Writes the high nibble first: byte 0xAF gives digits[10] and digits[15], so "af".
std::string ToHex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

// Takes either letter case; "3F" becomes 3 * 16 + 15 = 63. Empty text succeeds with no bytes, so
// the caller must check the length. After a bad digit `out` is already resized and partly filled.
bool FromHex(std::string_view hex, std::vector<unsigned char>& out) {
    auto v = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2) return false;
    out.resize(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = v(hex[2 * i]), lo = v(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

// The result is a view into the caller's text and lives no longer than it does.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == '\n' || s.front() == '\r' || s.front() == ' ')) s.remove_prefix(1);
    return s;
}

std::string PemOf(EVP_PKEY* key, bool priv) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    int ok = priv ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                  : PEM_write_bio_PUBKEY(bio.get(), key);
    if (!ok) throw std::runtime_error("could not write an Ed25519 key as PEM");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    // The BIO owns `data`, so the text is copied before the BIO is freed on return.
    return std::string(data, static_cast<std::size_t>(n));
}

Pkey ReadKey(std::string_view pem, bool priv) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    EVP_PKEY* k = priv ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                       : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    // Ownership is taken before the type check, so a key of another type is freed when null is
    // returned.
    Pkey key(k);
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

}  // namespace

KeyPair GenerateSigningKey() {
    EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!raw) throw std::runtime_error("could not generate an Ed25519 key");
    Pkey key(raw);
    return {PemOf(key.get(), true), PemOf(key.get(), false)};
}

std::string SignDetached(std::string_view data, std::string_view privatePem) {
    Pkey key = ReadKey(privatePem, true);
    if (!key) throw std::runtime_error("the signing key is not an Ed25519 private key in PEM");
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    unsigned char sig[64];
    // Goes in as the buffer's capacity and comes out as the number of bytes written.
    std::size_t len = sizeof sig;
    // The digest argument stays null because Ed25519 does its own hashing, and the message must go
    // in whole, in one call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw std::runtime_error("Ed25519 signing failed");
    return ToHex(sig, len);
}

bool VerifyDetached(std::string_view data, std::string_view signatureHex, std::string_view publicPem) {
    Pkey key = ReadKey(publicPem, false);
    std::vector<unsigned char> sig;
    if (!key || !FromHex(Trim(signatureHex), sig) || sig.size() != 64) return false;
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    // OpenSSL reports a mismatch as 0 and some errors as negative numbers, so only exactly 1
    // counts as valid.
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

std::string Sha256Hex(std::string_view data) {
    unsigned char md[32];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return ToHex(md, n);
}

std::string SignedCatalogName(std::string_view version) { return "catalog-" + std::string(version) + ".signed"; }

std::string SignedCatalogText(std::string_view catalogJson, std::string_view signatureHex) {
    // Line ends after the signature are dropped so that exactly one separates it from the catalog.
    // A second one would be split off as the catalog's first byte and the signature would no
    // longer match.
    std::string out(signatureHex);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    out += '\n';
    out += catalogJson;
    return out;
}

bool SplitSignedCatalog(std::string_view text, std::string* catalogJson, std::string* signatureHex) {
    const std::size_t eol = text.find('\n');
    // The line feed must stand at index 1 to 256; a 128-digit signature puts it at 128. Whether
    // the line is hex is left to VerifyDetached. On false neither output is touched.
    if (eol == std::string_view::npos || eol == 0 || eol > 256) return false;
    signatureHex->assign(text.substr(0, eol));
    catalogJson->assign(text.substr(eol + 1));
    return true;
}

}  // namespace engine::content
