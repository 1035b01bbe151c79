#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wexa::server::crypto
{

// Must run once before any other function here.
void init();

std::string randomHex(std::size_t bytes);
// The time in ms as 6 big-endian bytes, then randomBytes random ones, in hex: ids made this way
// sort by creation time, so an index on them grows at its end instead of at random places.
std::string timeOrderedHex(std::int64_t ms, std::size_t randomBytes);
// n decimal digits, uniformly drawn.
std::string randomDigits(int n);
std::string toHex(std::string_view bytes);
std::string sha256Hex(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view message);
std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);
bool equalConstantTime(std::string_view a, std::string_view b);

// Authenticated encryption (XSalsa20-Poly1305) under a key derived from keyMaterial; the
// result is hex of nonce and ciphertext. open gives none for anything sealed otherwise.
std::string seal(std::string_view keyMaterial, std::string_view plaintext);
std::optional<std::string> open(std::string_view keyMaterial, std::string_view sealedHex);

// Argon2id in libsodium's self-describing string form.
std::string hashPassword(std::string_view password);
bool verifyPassword(const std::string &hash, std::string_view password);

} // namespace wexa::server::crypto
