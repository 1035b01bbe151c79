/*
 * Draws a landscape pixel by pixel from formulas and wraps it as a PNG without an image or
 * compression library. demoPicture first builds the raw rows, then a zlib stream that stores them
 * uncompressed, then the PNG chunks around that stream. Nothing is random, so the same size and
 * scene give the same picture.
 */
#include "demo_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace wexa::server
{

namespace
{
// Covers the bytes from position from to the end, which lets chunk() leave out what comes before
// its type. The table is built once, on the first call.
std::uint32_t crc32(const std::string &bytes, std::size_t from)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    // The cast to an unsigned byte matters: a negative char would be sign-extended and disturb the
    // upper bits.
    for (std::size_t i = from; i < bytes.size(); ++i)
        c = table[(c ^ static_cast<std::uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Writes the highest byte first, as PNG and the zlib checksum require: 480 becomes 00 00 01 E0.
void put32(std::string &out, std::uint32_t v)
{
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// type must have four characters. The length counts only the data, while the checksum covers type
// and data, so start is taken after the length is written.
void chunk(std::string &png, const char *type, const std::string &data)
{
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.append(type, 4);
    png += data;
    put32(png, crc32(png, start));
}

struct Rgb {
    double r, g, b;
};

// t is not limited to 0 to 1; the pixel code clamps the result before it becomes a byte.
Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Scene {
    Rgb skyTop, skyBottom, sun, far, near;
    double sunX, sunY;
};

const Scene kScenes[] = {
    {{70, 130, 200}, {190, 225, 245}, {255, 240, 180}, {110, 150, 120}, {60, 120, 80}, 0.75, 0.3},
    {{250, 150, 90}, {255, 215, 160}, {255, 250, 220}, {150, 110, 120}, {90, 70, 90}, 0.3, 0.45},
    {{40, 90, 140}, {120, 190, 210}, {240, 250, 255}, {40, 120, 150}, {20, 80, 120}, 0.6, 0.25},
};
} // namespace

// Width and height must be above zero. The scene number wraps around for the colours, so 4 uses
// the colours of 1, but the number itself still shifts the hills.
std::string demoPicture(int width, int height, int scene)
{
    const Scene &s = kScenes[static_cast<std::size_t>(scene) % std::size(kScenes)];
    // Rows of filter byte 0 and RGB pixels.
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            Rgb c = mix(s.skyTop, s.skyBottom, v);
            // Scaling by width over height measures both distances in picture heights, which keeps
            // the sun round.
            const double dx = (u - s.sunX) * width / height, dy = v - s.sunY;
            if (std::sqrt(dx * dx + dy * dy) < 0.09)
                c = s.sun;
            // Layers are painted from back to front, each replacing the colour below its ridge
            // line. v grows downwards, so a larger v lies lower.
            const double farRidge =
                0.55 + 0.08 * std::sin(u * 9.0 + scene) + 0.04 * std::sin(u * 23.0);
            const double nearRidge =
                0.72 + 0.06 * std::sin(u * 5.0 + 2 * scene) + 0.02 * std::sin(u * 31.0);
            if (v > farRidge)
                c = mix(s.far, s.near, (v - farRidge) * 2);
            if (v > nearRidge)
                c = mix(s.near, Rgb{30, 50, 40}, (v - nearRidge) * 1.5);
            raw.push_back(static_cast<char>(std::lround(std::clamp(c.r, 0.0, 255.0))));
            raw.push_back(static_cast<char>(std::lround(std::clamp(c.g, 0.0, 255.0))));
            raw.push_back(static_cast<char>(std::lround(std::clamp(c.b, 0.0, 255.0))));
        }
    }
    // zlib stream of stored deflate blocks.
    std::string z = "\x78\x01";
    // Adler-32 of the raw rows, not of the stored blocks around them.
    std::uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes because its length has 16 bits. A 480 by 360
    // picture has 360 * 1441 = 518760 raw bytes, which makes seven full blocks and a last one of
    // 60015. Each block starts with the last-block flag, then the length and its complement, low
    // byte first.
    for (std::size_t pos = 0; pos < raw.size();) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, pos, n);
        pos += n;
    }
    put32(z, (b << 16) | a);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    // The explicit length keeps the zero bytes, which would otherwise end the text.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

} // namespace wexa::server
