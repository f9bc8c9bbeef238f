// Writes the catalogue archive: a zip file whose entries are the given files under their base
// names, deflated and encrypted with the password (traditional PKWARE encryption, which the
// program's unzip reads). The archive depends on nothing but its inputs: every entry carries the
// given time (seconds since 1970, UTC), and the twelve-byte encryption header of an entry is
// derived from the entry's name and content instead of a random source, so two builds of one
// source give the same bytes.
// Usage: make_catalog_archive <archive> <password> <time> <file>...
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class Cipher {
public:
    explicit Cipher(const std::string& password)
    {
        for (unsigned char c : password)
            Update(c);
    }
    unsigned char Encode(unsigned char plain)
    {
        const uint32_t t = (keys_[2] | 2u) & 0xffffu;
        const auto cipher = static_cast<unsigned char>(plain ^ (((t * (t ^ 1u)) >> 8) & 0xffu));
        Update(plain);
        return cipher;
    }

private:
    static uint32_t Crc(uint32_t crc, unsigned char b)
    {
        return static_cast<uint32_t>(get_crc_table()[(crc ^ b) & 0xffu]) ^ (crc >> 8);
    }
    void Update(unsigned char c)
    {
        keys_[0] = Crc(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xffu)) * 134775813u + 1u;
        keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
    }
    uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

bool Deflate(const std::string& in, std::string* out)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out->resize(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out->data());
    z.avail_out = static_cast<uInt>(out->size());
    const int r = deflate(&z, Z_FINISH);
    out->resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END;
}

// Eleven header bytes from the entry itself (64-bit FNV-1a of name and content, stretched with
// splitmix64); the twelfth is the check byte readers compare.
std::string HeaderBytes(const std::string& name, const std::string& content, uint32_t crc)
{
    uint64_t h = 14695981039346656037ULL;
    for (const std::string* part : {&name, &content})
        for (unsigned char c : *part) {
            h ^= c;
            h *= 1099511628211ULL;
        }
    std::string header;
    for (int i = 0; i < 10; ++i) {
        h += 0x9e3779b97f4a7c15ULL;
        uint64_t z = h;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        header += static_cast<char>((z ^ (z >> 31)) & 0xff);
    }
    header += static_cast<char>((crc >> 16) & 0xff);
    header += static_cast<char>((crc >> 24) & 0xff);
    return header;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <archive> <password> <time> <file>...\n", argv[0]);
        return 2;
    }
    const std::string archive = argv[1];
    const std::string password = argv[2];
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(argv[3], &end, 10);
    if (errno || !end || *end || seconds < 0) {
        std::fprintf(stderr, "make_catalog_archive: the time %s is not a number of seconds\n", argv[3]);
        return 2;
    }
    // DOS time (two-second steps, from 1980) in UTC.
    const time_t when = static_cast<time_t>(seconds);
    struct tm tm {};
    gmtime_r(&when, &tm);
    if (tm.tm_year < 80) {
        tm = {};
        tm.tm_year = 80;
        tm.tm_mday = 1;
    }
    const uint32_t dosTime = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    const uint32_t dosDate = static_cast<uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);

    std::string out;
    std::string central;
    uint32_t entries = 0;
    for (int i = 4; i < argc; ++i) {
        const std::string path = argv[i];
        std::ifstream in(path, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "make_catalog_archive: cannot read %s\n", path.c_str());
            return 1;
        }
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        std::string packed;
        if (!Deflate(content, &packed)) {
            std::fprintf(stderr, "make_catalog_archive: cannot deflate %s\n", path.c_str());
            return 1;
        }
        Cipher cipher(password);
        std::string data;
        for (unsigned char c : HeaderBytes(name, content, crc) + packed)
            data += static_cast<char>(cipher.Encode(c));

        const uint32_t offset = static_cast<uint32_t>(out.size());
        std::string common;
        Put16(common, 20);       // version needed to extract
        Put16(common, 1);        // flags: encrypted
        Put16(common, 8);        // deflated
        Put16(common, dosTime);
        Put16(common, dosDate);
        Put32(common, crc);
        Put32(common, static_cast<uint32_t>(data.size()));
        Put32(common, static_cast<uint32_t>(content.size()));
        Put16(common, static_cast<uint32_t>(name.size()));
        Put16(common, 0);        // no extra field

        Put32(out, 0x04034b50);
        out += common + name + data;

        Put32(central, 0x02014b50);
        Put16(central, (3u << 8) | 30u);   // made on Unix
        central += common;
        Put16(central, 0);       // no comment
        Put16(central, 0);       // disk
        Put16(central, 0);       // internal attributes
        Put32(central, 0100644u << 16);
        Put32(central, offset);
        central += name;
        ++entries;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, entries);
    Put16(out, entries);
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);

    const std::string tmp = archive + ".tmp";
    {
        std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
        file << out;
        file.flush();
        if (!file) {
            std::fprintf(stderr, "make_catalog_archive: cannot write %s\n", tmp.c_str());
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), archive.c_str()) != 0) {
        std::fprintf(stderr, "make_catalog_archive: cannot write %s: %s\n", archive.c_str(), std::strerror(errno));
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
