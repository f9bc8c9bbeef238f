/*
 * Turns JSON text into nlohmann documents and back. Reading goes from ReadJsonFile through
 * JsonFromRead to ParseJsonText, which measures nesting before the library parses; writing goes
 * from WriteJsonFile through SerializeJson, whose Writer walks the tree recursively into one
 * string. Long number arrays can be held as binary values whose subtype tells the entry layout,
 * and the writer expands them again. The pack, test and read functions must therefore agree on
 * that subtype and on native byte order.
 */
#include "platform/win/JsonFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/win/Files.h"
#include "platform/win/Paths.h"

namespace plenk {

// One pass that counts open brackets outside strings and keeps the highest count, so {"a":[1]}
// gives 2. It does not check syntax: bracket kinds need not match, and a closer at depth 0 is
// ignored so the unsigned count cannot wrap.
size_t JsonNestingDepth(std::string_view text)
{
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

bool ParseJsonText(std::string_view text, nlohmann::json& out, std::string* message, size_t maxDepth,
                   const nlohmann::json::parser_callback_t& callback)
{
    // A UTF-8 byte order mark is allowed in front of the document.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Must come before the parse, so that too deep a text never becomes a document. A depth equal
    // to maxDepth is still accepted.
    if (JsonNestingDepth(text) > maxDepth) {
        if (message)
            *message = "nested deeper than " + std::to_string(maxDepth) + " levels";
        return false;
    }
    try {
        // A syntax error throws before the assignment, so out keeps its earlier value when false
        // is returned.
        out = nlohmann::json::parse(text, callback);
    } catch (const nlohmann::json::exception& e) {
        if (message)
            *message = e.what();
        return false;
    }
    return true;
}

JsonReadResult ReadJsonFile(std::wstring_view path, nlohmann::json& out, std::string* message, uint64_t maxBytes)
{
    std::string bytes;
    std::string why;
    const FileReadStatus status = ReadFileLimited(NativePath(path), bytes, maxBytes, &why);
    // Set here because JsonFromRead leaves message alone for a failed read; for a whole read it is
    // the parser that fills it.
    if (status != FileReadStatus::Ok && message)
        *message = why;
    return JsonFromRead(status, bytes, out, message);
}

JsonReadResult JsonFromRead(FileReadStatus status, std::string_view bytes, nlohmann::json& out, std::string* message)
{
    switch (status) {
    case FileReadStatus::Ok:
        break;
    case FileReadStatus::Missing:
        return JsonReadResult::Missing;
    case FileReadStatus::Failed:
        return JsonReadResult::CannotRead;
    // An oversized file counts as unreadable content, not as a failed read, so callers see the
    // same result as for a syntax error.
    case FileReadStatus::TooLarge:
        return JsonReadResult::Unreadable;
    }
    return ParseJsonText(bytes, out, message) ? JsonReadResult::Ok : JsonReadResult::Unreadable;
}

namespace {

using nlohmann::json;

// Subtype of a packed array: 16 times the integers an entry holds, plus their width in bytes.
constexpr int kPackedTag = 0x100;

// Two-byte pairs give 0x100 + 2 * 16 + 2 = 0x122: the low digit is the width, the next the group.
int PackedSubtype(int width, int group) { return kPackedTag + group * 16 + width; }

int PackedWidth(const json& packed) { return static_cast<int>(packed.get_binary().subtype() & 0xF); }

// What nlohmann::json::dump(4, ' ', false, replace) writes, with CR LF line ends, straight into
// one buffer; scalars other than integers are written by the library itself.
class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}

    // Recurses once per nesting level; depth is the level of the value itself, so its members are
    // indented by depth + 1 and its closing bracket by depth. The caller has already written
    // whatever stands before the value on its line.
    void Value(const json& v, size_t depth)
    {
        switch (v.type()) {
        case json::value_t::object: {
            if (v.empty()) {
                m_out += "{}";
                return;
            }
            m_out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                Line(first ? "" : ",", depth + 1);
                first = false;
                // The key goes through a temporary JSON string for its quotes and escapes; the
                // replace handler substitutes invalid UTF-8, where the default handler would
                // throw.
                m_out += json(it.key()).dump(-1, ' ', false, json::error_handler_t::replace);
                m_out += ": ";
                Value(*it, depth + 1);
            }
            Line("", depth);
            m_out += '}';
            return;
        }
        case json::value_t::array: {
            if (v.empty()) {
                m_out += "[]";
                return;
            }
            m_out += '[';
            for (size_t i = 0; i < v.size(); ++i) {
                Line(i ? "," : "", depth + 1);
                Value(v[i], depth + 1);
            }
            Line("", depth);
            m_out += ']';
            return;
        }
        case json::value_t::binary: Packed(v); return;
        case json::value_t::number_unsigned:
            Integer(v.get<uint64_t>());
            return;
        case json::value_t::number_integer: {
            const int64_t n = v.get<int64_t>();
            if (n < 0) {
                m_out += '-';
                // Negating in unsigned arithmetic also works for the lowest int64_t, whose
                // magnitude 2^63 does not fit the signed type.
                Integer(uint64_t(0) - static_cast<uint64_t>(n));
            } else {
                Integer(static_cast<uint64_t>(n));
            }
            return;
        }
        default:
            m_out += v.dump(-1, ' ', false, json::error_handler_t::replace);
            return;
        }
    }

private:
    void Line(const char* before, size_t depth)
    {
        m_out += before;
        m_out += "\r\n";
        m_out.append(depth * 4, ' ');
    }

    void Integer(uint64_t n)
    {
        // The largest uint64_t has 20 digits, so the conversion cannot run out of room; to_chars
        // adds no terminator, hence the append up to end.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        m_out.append(digits, end);
    }

    // A packed array as the array of numbers (or of pairs) it stands for, on one line: a macro's
    // step arrays hold 500 entries whatever its length, which one line each would make about
    // 116 KB of a file for an empty macro. A binary value that is not one reads as an array of
    // its bytes.
    void Packed(const json& v)
    {
        const bool packed = IsPackedArray(v);
        const size_t count = packed ? PackedArraySize(v) : v.get_binary().size();
        const size_t group = packed ? size_t(PackedArrayGroup(v)) : 1;
        m_out += '[';
        for (size_t i = 0; i < count; ++i) {
            if (i)
                m_out += ',';
            if (!packed) {
                Integer(v.get_binary()[i]);
            } else if (group == 1) {
                Integer(PackedArrayValue(v, i));
            } else {
                m_out += '[';
                for (size_t p = 0; p < group; ++p) {
                    if (p)
                        m_out += ',';
                    Integer(PackedArrayValue(v, i, p));
                }
                m_out += ']';
            }
        }
        m_out += ']';
    }

    std::string& m_out;
};

// The widest entry of an array of unsigned integers, or -1 when it holds anything else.
int64_t LargestUnsigned(const json& a)
{
    // An empty array would give 0, not -1; PackUnsignedArray turns away empty arrays and checks
    // that pairs have two entries before calling.
    int64_t largest = 0;
    for (const json& e : a) {
        uint64_t n = 0;
        if (e.is_number_unsigned())
            n = e.get<uint64_t>();
        else if (e.is_number_integer() && e.get<int64_t>() >= 0)
            n = static_cast<uint64_t>(e.get<int64_t>());
        else
            return -1;
        if (n > 0xFFFFFFFFu)
            return -1;
        largest = std::max(largest, static_cast<int64_t>(n));
    }
    return largest;
}

} // namespace

std::string SerializeJson(const nlohmann::json& doc, size_t sizeHint)
{
    std::string out;
    out.reserve(sizeHint);
    Writer(out).Value(doc, 0);
    return out;
}

// Copies the bytes as they lie in memory, so data may be freed afterwards. It must hold count *
// width * group bytes: 500 two-byte pairs take 2000. Width and group are not checked here, and
// IsPackedArray accepts only widths 1, 2 and 4 and groups 1 and 2.
json PackedUnsignedArray(const void* data, size_t count, int width, int group)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return json::binary(std::vector<uint8_t>(bytes, bytes + count * size_t(width * group)),
                        static_cast<std::uint64_t>(PackedSubtype(width, group)));
}

// Works in two passes: the first checks every entry and finds the largest number, the second
// copies. The array is replaced only at the end, which is what leaves it unchanged on a refusal.
bool PackUnsignedArray(json& array)
{
    if (!array.is_array() || array.empty())
        return false;
    // The first entry decides the layout and the others must follow it: [1,[2,3]] is refused by
    // LargestUnsigned, [[2,3],1] by the pair check.
    const int group = array.front().is_array() ? 2 : 1;
    int64_t largest = 0;
    if (group == 1) {
        largest = LargestUnsigned(array);
    } else {
        for (const json& pair : array) {
            const int64_t l = pair.is_array() && pair.size() == 2 ? LargestUnsigned(pair) : -1;
            if (l < 0)
                return false;
            largest = std::max(largest, l);
        }
    }
    if (largest < 0)
        return false;
    // One width serves all entries, so the largest decides: [7,300] needs 2 bytes each, 4 in
    // total, with subtype 0x112.
    const int width = largest <= 0xFF ? 1 : largest <= 0xFFFF ? 2 : 4;
    std::vector<uint8_t> bytes(array.size() * size_t(width * group));
    uint8_t* at = bytes.data();
    auto put = [&](const json& e) {
        // Nothing is lost in the narrowing, as the first pass limited each number to 32 bits and
        // the width was chosen to fit.
        const uint32_t n = static_cast<uint32_t>(e.get<uint64_t>());
        if (width == 1) {
            *at = static_cast<uint8_t>(n);
        } else if (width == 2) {
            const uint16_t h = static_cast<uint16_t>(n);
            std::memcpy(at, &h, 2);
        } else {
            std::memcpy(at, &n, 4);
        }
        at += width;
    };
    for (const json& e : array) {
        if (group == 1) {
            put(e);
        } else {
            put(e[0]);
            put(e[1]);
        }
    }
    array = json::binary(std::move(bytes), static_cast<std::uint64_t>(PackedSubtype(width, group)));
    return true;
}

// Tells a packed array from other binary values by the tag, the allowed widths and groups, and a
// length of whole entries. Width and group are tested before the remainder is taken, since a zero
// in either would divide by zero.
bool IsPackedArray(const json& value)
{
    if (!value.is_binary() || !value.get_binary().has_subtype())
        return false;
    const auto subtype = value.get_binary().subtype();
    const int width = static_cast<int>(subtype & 0xF);
    const int group = static_cast<int>((subtype >> 4) & 0xF);
    return (subtype & ~std::uint64_t(0xFF)) == kPackedTag && (width == 1 || width == 2 || width == 4) &&
           (group == 1 || group == 2) && value.get_binary().size() % size_t(width * group) == 0;
}

// The value must have passed IsPackedArray: the divisor comes straight from the subtype. Six-byte
// data of width 1 and group 2 gives 3 entries.
size_t PackedArraySize(const json& packed)
{
    return packed.get_binary().size() / size_t(PackedWidth(packed) * PackedArrayGroup(packed));
}

int PackedArrayGroup(const json& packed) { return static_cast<int>((packed.get_binary().subtype() >> 4) & 0xF); }

// Index must be below PackedArraySize and part below PackedArrayGroup, as neither is checked. In
// two-byte pairs, index 3 and part 1 start at byte (3 * 2 + 1) * 2 = 14.
uint32_t PackedArrayValue(const json& packed, size_t index, size_t part)
{
    const int width = PackedWidth(packed);
    const uint8_t* at = packed.get_binary().data() + (index * size_t(PackedArrayGroup(packed)) + part) * size_t(width);
    if (width == 1)
        return *at;
    if (width == 2) {
        uint16_t h;
        std::memcpy(&h, at, 2);
        return h;
    }
    uint32_t n;
    std::memcpy(&n, at, 4);
    return n;
}

// The whole text is built in memory before the file write begins, so an exception while
// serializing leaves the file untouched.
bool WriteJsonFile(std::wstring_view path, const nlohmann::json& doc)
{
    return WriteFileAtomic(NativePath(path), SerializeJson(doc));
}

} // namespace plenk
