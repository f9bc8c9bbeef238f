/*
 * Walks a report descriptor item by item and returns one record per top-level collection. Global
 * items update a running state, local usages gather until the next main item, and main items use
 * both: an outermost collection opens a record, input and feature items add bits to totals kept
 * per report id. When that collection closes, the totals become byte lengths and are cleared for
 * the next one.
 */
#include "platform/hid/HidDescriptor.h"

#include <algorithm>
#include <map>

namespace plenk::hid {
namespace {

struct Globals {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

void AddId(std::vector<uint8_t>& ids, uint8_t id)
{
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
}

// Rounds bits up to whole bytes, adds the id byte and caps at 0xFFFF. Seven 8-bit fields under id
// 1 give 56 bits, so 7 bytes, and 8 with the id.
uint16_t BytesOf(uint64_t bits, bool withId)
{
    uint64_t bytes = (bits + 7) / 8 + (withId ? 1 : 0);
    return static_cast<uint16_t>(std::min<uint64_t>(bytes, 0xFFFF));
}

} // namespace

std::vector<HidCollectionInfo> ParseReportDescriptor(const uint8_t* data, size_t size)
{
    std::vector<HidCollectionInfo> out;
    if (!data)
        return out;
    Globals g;
    std::vector<Globals> stack;
    std::vector<uint32_t> usages; // local usages since the last main item
    int depth = 0;
    // bits per report id within the current top-level collection
    std::map<uint8_t, uint64_t> inputBits, featureBits;

    // Works on the last record, so it must run before another top-level collection is pushed. Each
    // id has its own total, and the longest one sets the length.
    auto finish = [&]() {
        if (out.empty())
            return;
        auto& c = out.back();
        for (auto& [id, bits] : inputBits)
            c.inputReportLength = std::max(c.inputReportLength, BytesOf(bits, id != 0));
        for (auto& [id, bits] : featureBits)
            c.featureReportLength = std::max(c.featureReportLength, BytesOf(bits, id != 0));
        inputBits.clear();
        featureBits.clear();
    };

    size_t pos = 0;
    while (pos < size) {
        uint8_t prefix = data[pos++];
        if (prefix == 0xFE) { // long item: size, tag, data
            if (pos + 2 > size)
                break;
            size_t len = data[pos];
            pos += 2;
            // Compared with what remains: pos never exceeds size, so the subtraction cannot wrap.
            if (len > size - pos)
                break;
            pos += len;
            continue;
        }
        // The low two bits code the data length, 3 meaning four bytes. The bytes 06 00 FF are thus
        // type 1, tag 0, two data bytes, value 0xFF00: a usage page.
        size_t len = prefix & 3;
        if (len == 3)
            len = 4;
        if (len > size - pos)
            break;
        uint32_t value = 0;
        for (size_t i = 0; i < len; ++i)
            value |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
        pos += len;
        int type = (prefix >> 2) & 3;
        int tag = prefix >> 4;

        if (type == 1) { // global
            switch (tag) {
            case 0: g.usagePage = value; break;
            case 7: g.reportSize = value; break;
            case 8: g.reportId = static_cast<uint8_t>(value); break;
            case 9: g.reportCount = value; break;
            case 10: stack.push_back(g); break;
            case 11:
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default: break;
            }
        } else if (type == 2) { // local
            // A four-byte usage carries its page in the high half; a shorter one takes the current
            // page, so page 0xFF00 and usage 1 give 0xFF000001.
            if (tag == 0)
                usages.push_back(len == 4 ? value : ((g.usagePage & 0xFFFF) << 16) | (value & 0xFFFF));
        } else if (type == 0) { // main
            // Widened first, as the product of two 32-bit values can need 64 bits.
            uint64_t bits = static_cast<uint64_t>(g.reportSize) * g.reportCount;
            switch (tag) {
            case 10: // collection
                if (depth == 0) {
                    HidCollectionInfo c;
                    uint32_t u = usages.empty() ? (g.usagePage & 0xFFFF) << 16 : usages.front();
                    c.usagePage = static_cast<uint16_t>(u >> 16);
                    c.usage = static_cast<uint16_t>(u & 0xFFFF);
                    out.push_back(std::move(c));
                }
                ++depth;
                break;
            case 12: // end collection
                if (depth > 0 && --depth == 0)
                    finish();
                break;
            case 8: // input
                if (depth > 0 && !out.empty()) {
                    AddId(out.back().inputReportIds, g.reportId);
                    inputBits[g.reportId] += bits;
                }
                break;
            case 11: // feature
                if (depth > 0 && !out.empty()) {
                    AddId(out.back().featureReportIds, g.reportId);
                    featureBits[g.reportId] += bits;
                }
                break;
            default: break;
            }
            // Local usages hold for one main item only, whatever its kind.
            usages.clear();
        }
    }
    // Data that ends inside a collection still gets its lengths worked out.
    if (depth > 0)
        finish();
    return out;
}

} // namespace plenk::hid
