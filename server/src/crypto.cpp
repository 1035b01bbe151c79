/*
 * Wraps libsodium for the server's random ids and codes, hashes, MACs, base64url text, sealed
 * strings and password hashes. Most binary results leave as hex through toHex, while hmacSha256
 * and base64UrlDecode give raw bytes. seal and open both take their key from sealKey, so the same
 * material opens what it sealed. Malformed or altered input to base64UrlDecode and open gives an
 * empty optional; exceptions are kept for libsodium failing to start or to hash a password.
 */
#include "crypto.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace wexa::server::crypto
{

void init()
{
    // sodium_init gives 1 when the library is already set up, so only a negative result is a
    // failure and a repeated call does no harm.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium failed to initialise");
}

std::string randomHex(std::size_t bytes)
{
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return toHex(raw);
}

std::string timeOrderedHex(std::int64_t ms, std::size_t randomBytes)
{
    std::string raw(6 + randomBytes, '\0');
    // Highest byte first, so that comparing the hex as text orders by time. With ms 258 the shifts
    // from 40 down to 0 give the bytes 0, 0, 0, 0, 1, 2, hence the prefix 000000000102. Bits above
    // the lowest 48 are dropped.
    for (int i = 0; i < 6; ++i)
        raw[static_cast<std::size_t>(i)] = static_cast<char>((ms >> (8 * (5 - i))) & 0xff);
    randombytes_buf(raw.data() + 6, randomBytes);
    return toHex(raw);
}

std::string randomDigits(int n)
{
    std::string out;
    // randombytes_uniform avoids the bias of a plain remainder. Building text instead of a number
    // keeps leading zeros.
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<char>('0' + randombytes_uniform(10)));
    return out;
}

std::string toHex(std::string_view bytes)
{
    // sodium_bin2hex also writes a terminating NUL, so the buffer needs one extra character, which
    // pop_back removes.
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()),
                   bytes.size());
    out.pop_back();
    return out;
}

std::string sha256Hex(std::string_view data)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(data.data()), data.size());
    return toHex({reinterpret_cast<const char *>(digest), sizeof digest});
}

std::string hmacSha256(std::string_view key, std::string_view message)
{
    // HMAC over arbitrary-length keys, as JWT HS256 requires.
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(key.data()),
                                key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(message.data()),
                                  message.size());
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_final(&state, mac);
    // These are 32 raw bytes, not hex; the length is passed because a MAC may contain zero bytes.
    return {reinterpret_cast<const char *>(mac), sizeof mac};
}

std::string base64UrlEncode(std::string_view bytes)
{
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()),
                      bytes.size(), variant);
    // The computed length counts the terminating NUL, which must go: 32 bytes take a buffer of 44
    // and leave 43 characters.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text)
{
    // Decoded data is never longer than its text, so this size is enough; len then gives the real
    // one. With no ignore set and no end pointer, padding or a foreign character fails the whole
    // decode.
    std::string out(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

bool equalConstantTime(std::string_view a, std::string_view b)
{
    // sodium_memcmp reads the same number of bytes from both sides, so lengths must match first.
    // Only the contents are compared in constant time, not the lengths.
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace
{
// Hashes material of whatever length down to the fixed key size secretbox needs. The context is
// the hash's key and separates this use of the material from others; changing it makes everything
// sealed before unreadable.
void sealKey(std::string_view material, unsigned char (&key)[crypto_secretbox_KEYBYTES])
{
    static constexpr std::string_view context = "wexa-seal-v1";
    crypto_generichash(key, sizeof key, reinterpret_cast<const unsigned char *>(material.data()),
                       material.size(), reinterpret_cast<const unsigned char *>(context.data()),
                       context.size());
}
} // namespace

std::string seal(std::string_view keyMaterial, std::string_view plaintext)
{
    unsigned char key[crypto_secretbox_KEYBYTES];
    sealKey(keyMaterial, key);
    // Layout: 24 bytes of nonce, 16 of MAC, then the ciphertext, as long as the plaintext. A
    // plaintext of 5 bytes gives 45 bytes, or 90 hex digits. The nonce is fresh for each call, so
    // equal plaintexts seal differently.
    std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plaintext.size(),
                    '\0');
    auto *bytes = reinterpret_cast<unsigned char *>(out.data());
    randombytes_buf(bytes, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plaintext.data()),
                          plaintext.size(), bytes, key);
    sodium_memzero(key, sizeof key);
    return toHex(out);
}

std::optional<std::string> open(std::string_view keyMaterial, std::string_view sealedHex)
{
    std::string raw(sealedHex.size() / 2, '\0');
    size_t len = 0;
    // The minimum length must be checked before the subtractions below, which are unsigned and
    // would wrap. Exactly 40 bytes is valid and holds an empty plaintext.
    if (sodium_hex2bin(reinterpret_cast<unsigned char *>(raw.data()), raw.size(), sealedHex.data(),
                       sealedHex.size(), nullptr, &len, nullptr) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    unsigned char key[crypto_secretbox_KEYBYTES];
    sealKey(keyMaterial, key);
    const auto *bytes = reinterpret_cast<const unsigned char *>(raw.data());
    std::string out(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const bool ok = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(out.data()),
                                               bytes + crypto_secretbox_NONCEBYTES,
                                               len - crypto_secretbox_NONCEBYTES, bytes, key) == 0;
    // Wiped before the result is looked at, so that both ways out leave no key on the stack.
    sodium_memzero(key, sizeof key);
    if (!ok)
        return std::nullopt;
    return out;
}

// The string carries its own random salt and cost settings, so hashing one password twice gives
// different strings; compare through verifyPassword, not by equality.
std::string hashPassword(std::string_view password)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool verifyPassword(const std::string &hash, std::string_view password)
{
    // Salt and costs are read from the hash itself, so hashes stored under other limits still
    // verify after the limits in hashPassword change. A malformed hash counts as a mismatch.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

} // namespace wexa::server::crypto
