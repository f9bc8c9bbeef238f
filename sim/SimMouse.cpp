/*
 * Models the mouse's firmware: command frames change or read m_state, and button or link changes
 * send input reports. A frame enters through OnSetFeature or Exchange and is split by Parse; bit 7
 * of its op picks Answer, otherwise Execute. Answer writes into the face's own report buffer,
 * which OnGetFeature hands out later, so a read over HID is a set followed by a get on the same
 * face. One mutex guards the state, faces, faults and log. Plug, Unplug and PushInputs release it
 * before they call the backend.
 */
#include "sim/SimMouse.h"

#include "platform/win/Clock.h"

#include <algorithm>
#include <cstring>

namespace plenk::sim {
namespace {

constexpr uint8_t kReportInput = 5;
constexpr uint8_t kReportCommand = 6;
constexpr uint8_t kReportInfo = 7;
// Set in the op byte of a read request: op 0x84 reads the entries that op 4 writes.
constexpr uint8_t kReadFlag = 0x80;

// Frame fields (report id at byte 0).
struct Frame {
    uint8_t op, seq, sub;
    uint16_t address;
    uint8_t length;
    // Points into the caller's report, so a Frame must not outlive that buffer.
    const uint8_t* data;
};

// Reads up to byte 8 with no length check; OnSetFeature and Exchange let only 41-byte frames
// through. The address is little-endian: bytes 0x20, 0x01 give 0x0120. Data starts at byte 9,
// which leaves room for 32 bytes.
Frame Parse(const uint8_t* r)
{
    return Frame{r[3], r[4], r[5], static_cast<uint16_t>(r[6] | r[7] << 8), r[8], r + 9};
}

// Has no bounds check: the caller must have made sure that at + n stays within the array.
template <size_t N>
void Put(std::array<uint8_t, N>& to, size_t at, const uint8_t* from, size_t n)
{
    std::memcpy(to.data() + at, from, n);
}

} // namespace

const wchar_t* ProductString(Face face)
{
    switch (face) {
    case Face::Cable: return L"Plenk M1 Mouse";
    case Face::Receiver: return L"Plenk M1 Receiver";
    case Face::Ble: return L"Plenk M1 BLE";
    }
    return L"";
}

uint16_t ProductId(Face face)
{
    switch (face) {
    case Face::Cable: return kProductCable;
    case Face::Receiver: return kProductReceiver;
    case Face::Ble: return kProductBle;
    }
    return 0;
}

// Gives all four profiles the same contents; whatever is not set here keeps the default from the
// struct definitions.
MouseState FactoryState()
{
    MouseState s;
    // Covers the first six button entries only; entries 6 to 15 and the extra buttons stay zero.
    static const uint8_t buttons[6][4] = {{1, 1, 0, 0}, {1, 2, 0, 0}, {1, 4, 0, 0}, {1, 8, 0, 0}, {1, 0x10, 0, 0}, {8, 3, 0, 0}};
    static const uint16_t dpis[8] = {400, 800, 1600, 3200, 6400, 12800, 16000, 26000};
    for (auto& p : s.profiles) {
        for (int b = 0; b < 6; ++b)
            std::memcpy(p.buttons[b].data(), buttons[b], 4);
        p.dpi[0] = 0x3F; // levels 1 to 6 enabled
        p.dpi[1] = 2;    // level 2, counted from 1
        for (int i = 0; i < 8; ++i) {
            // Low byte first: 800 is 0x0320, so level 2 (i = 1) puts 0x20 in byte 4 and 0x03 in
            // byte 5. Bytes 18 and 19 stay zero.
            p.dpi[2 + 2 * i] = dpis[i] & 0xFF;
            p.dpi[3 + 2 * i] = dpis[i] >> 8;
        }
        for (int i = 0; i < 8; ++i) { // green, red, blue
            p.dpiColours[3 * i] = static_cast<uint8_t>(i * 30);
            p.dpiColours[3 * i + 1] = 0xFF;
            p.dpiColours[3 * i + 2] = 0;
        }
        p.lighting[0] = 0x81; // mode 1
        p.lighting[1] = 0xFF; // mode mask
        p.lighting[2] = 0x01;
        // Block m starts at 25 * m, so block 8 takes bytes 200 to 224, the last of the array.
        for (int m = 1; m <= 8; ++m) {
            uint8_t* b = p.lighting.data() + 25 * m;
            b[0] = 3;    // speed
            b[1] = 0;    // direction
            b[2] = 1;    // inverted brightness
            b[3] = 0x7F; // colours enabled
            // Seven colours of three bytes fill bytes 4 to 24, exactly the rest of the block.
            for (int c = 0; c < 7; ++c) {
                b[4 + 3 * c] = 0x00;
                b[5 + 3 * c] = 0xFF;
                b[6 + 3 * c] = static_cast<uint8_t>(c * 36);
            }
        }
        // Every macro slot holds an empty image (repeat 1, no steps).
        for (auto& m : p.macros)
            m[0] = 1;
    }
    return s;
}

// The constructor is private, so a mouse is always held by a shared_ptr, which Plug needs for
// shared_from_this.
std::shared_ptr<SimMouse> SimMouse::Create(std::shared_ptr<hid::SimHidBackend> backend, MouseState state)
{
    return std::shared_ptr<SimMouse>(new SimMouse(std::move(backend), std::move(state)));
}

SimMouse::SimMouse(std::shared_ptr<hid::SimHidBackend> backend, MouseState state)
    : m_backend(std::move(backend)), m_state(std::move(state))
{
}

// Takes no lock: the last owner is gone, and the weak pointer given to the backend can no longer
// be turned into a shared one.
SimMouse::~SimMouse()
{
    for (const auto& f : m_faces) {
        if (!f.plugged)
            continue;
        m_backend->Unplug(f.inputPath);
        if (f.commandPath != f.inputPath)
            m_backend->Unplug(f.commandPath);
    }
}

// Plugging a face that is already plugged first removes its old nodes; the face then comes back
// under paths fresh from the backend.
void SimMouse::Plug(Face face, bool sharedNode)
{
    Unplug(face);
    hid::SimCollection input{0xFF00, 1, {kReportInput}, static_cast<uint16_t>(kInputReportBytes), 0};
    hid::SimCollection command{0xFF01, 1, {}, 0, static_cast<uint16_t>(kFrameBytes)};
    hid::SimNode node;
    node.vendorId = kVendorId;
    node.productId = ProductId(face);
    node.productString = ProductString(face);
    node.busType = face == Face::Ble ? hid::HidBusType::Bluetooth : hid::HidBusType::Usb;
    std::string inputPath = m_backend->NewPath();
    std::string commandPath = sharedNode ? inputPath : m_backend->NewPath();
    {
        // The paths are recorded before the backend learns of the node, so a request that arrives
        // during the Plug calls below already finds its face in FaceOf.
        std::lock_guard<std::mutex> g(m_lock);
        auto& f = m_faces[static_cast<int>(face)];
        f.plugged = true;
        f.inputPath = inputPath;
        f.commandPath = commandPath;
        f.answer = {};
        f.answer[0] = kReportCommand;
    }
    // Weak, so that being plugged does not keep the mouse alive and its destructor can still run.
    std::weak_ptr<hid::ISimHidEndpoint> self = shared_from_this();
    if (sharedNode) {
        node.path = inputPath;
        node.collections = {input, command};
        m_backend->Plug(node, self);
    } else {
        // The same node description is sent twice with only path and collections changed; the path
        // is what later tells the two nodes apart.
        node.path = inputPath;
        node.collections = {input};
        m_backend->Plug(node, self);
        node.path = commandPath;
        node.collections = {command};
        m_backend->Plug(node, self);
    }
}

// Does nothing for a face that is not plugged, which Plug relies on. The flag is cleared first, so
// FaceOf stops matching the paths before the backend removes the nodes.
void SimMouse::Unplug(Face face)
{
    std::string inputPath, commandPath;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto& f = m_faces[static_cast<int>(face)];
        if (!f.plugged)
            return;
        f.plugged = false;
        inputPath = f.inputPath;
        commandPath = f.commandPath;
    }
    m_backend->Unplug(inputPath);
    if (commandPath != inputPath)
        m_backend->Unplug(commandPath);
}

bool SimMouse::IsPlugged(Face face) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_faces[static_cast<int>(face)].plugged;
}

// Gives one path for a shared node, two with the input node first for split nodes, and none when
// unplugged.
std::vector<std::string> SimMouse::Paths(Face face) const
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto& f = m_faces[static_cast<int>(face)];
    if (!f.plugged)
        return {};
    if (f.inputPath == f.commandPath)
        return {f.inputPath};
    return {f.inputPath, f.commandPath};
}

std::string SimMouse::InputPath(Face face) const
{
    std::lock_guard<std::mutex> g(m_lock);
    // Unplug leaves the old path in place, so the flag has to be checked here.
    return m_faces[static_cast<int>(face)].plugged ? m_faces[static_cast<int>(face)].inputPath : std::string();
}

std::string SimMouse::CommandPath(Face face) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_faces[static_cast<int>(face)].plugged ? m_faces[static_cast<int>(face)].commandPath : std::string();
}

void SimMouse::SetOnline(bool online)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Setting the same value again sends no input report.
        if (m_online == online)
            return;
        m_online = online;
    }
    // PushInputs takes the lock itself and std::mutex is not recursive, so the scope above must
    // end first.
    PushInputs();
}

bool SimMouse::IsOnline() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_online;
}

// Accepts bits 0 to 15, the width of buttonBits, and ignores others without a report. Pressing a
// button that is already held still sends one.
void SimMouse::Press(int bit)
{
    if (bit < 0 || bit > 15)
        return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_state.buttonBits |= static_cast<uint16_t>(1u << bit);
    }
    PushInputs();
}

void SimMouse::Release(int bit)
{
    if (bit < 0 || bit > 15)
        return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // For bit 3 the mask is 0xFFF7, which clears that button and keeps the others.
        m_state.buttonBits &= static_cast<uint16_t>(~(1u << bit));
    }
    PushInputs();
}

void SimMouse::SendInputReport()
{
    PushInputs();
}

// Only the receiver depends on the radio link. Reads m_online, so the caller must hold the lock.
bool SimMouse::Reachable(Face face) const
{
    return face != Face::Receiver || m_online;
}

std::array<uint8_t, kInputReportBytes> SimMouse::InputReport(Face face) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return InputReportLocked(face);
}

// Offline, everything after the online flag stays zero, held buttons included. The caller holds
// the lock.
std::array<uint8_t, kInputReportBytes> SimMouse::InputReportLocked(Face face) const
{
    std::array<uint8_t, kInputReportBytes> r{};
    // Execute refuses profile numbers above 3, but Mutate can store any; the remainder keeps the
    // index in range.
    const ProfileState& p = m_state.profiles[m_state.activeProfile % kProfiles];
    bool reachable = Reachable(face);
    r[0] = kReportInput;
    r[1] = reachable ? 1 : 0;
    if (reachable) {
        r[2] = m_state.buttonBits & 0xFF;
        r[3] = m_state.buttonBits >> 8;
        r[6] = m_state.activeProfile;
        r[7] = p.rate;
        r[8] = p.dpi[1];
        r[9] = p.lighting[0];
        r[10] = m_state.battery;
        // The stored level counts from 1, and a value outside 1 to 8 falls back to the first. The
        // factory level 2 gives index 1, so bytes 4 and 5 are sent: 800.
        int level = p.dpi[1] >= 1 && p.dpi[1] <= 8 ? p.dpi[1] - 1 : 0;
        r[11] = p.dpi[2 + 2 * level];
        r[12] = p.dpi[3 + 2 * level];
    }
    return r;
}

// Builds the reports under the lock and sends them after it, so code that runs in response to an
// input can call the mouse without deadlock.
void SimMouse::PushInputs()
{
    std::vector<std::pair<std::string, std::array<uint8_t, kInputReportBytes>>> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (int i = 0; i < 3; ++i)
            if (m_faces[i].plugged)
                out.emplace_back(m_faces[i].inputPath, InputReportLocked(static_cast<Face>(i)));
    }
    for (auto& [path, report] : out)
        m_backend->PushInput(path, report.data(), report.size());
}

// Restarts both counters, so the fault positions count from this call. A delayed answer already
// under way keeps its old deadline.
void SimMouse::SetFaults(const Faults& faults)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_faults = faults;
    m_setCount = 0;
    m_getCount = 0;
}

MouseState SimMouse::State() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_state;
}

// Runs the callback with the lock held, so it must not call the mouse's locking methods. No input
// report follows; call SendInputReport if listeners should see the change.
void SimMouse::Mutate(const std::function<void(MouseState&)>& change)
{
    std::lock_guard<std::mutex> g(m_lock);
    change(m_state);
}

std::vector<LoggedFrame> SimMouse::Log() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_log;
}

void SimMouse::ClearLog()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_log.clear();
}

// Includes read requests, refused commands and frames that came through Exchange.
std::vector<std::vector<uint8_t>> SimMouse::Commands() const
{
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& f : m_log)
        if (f.kind == LoggedFrame::Set && !f.bytes.empty() && f.bytes[0] == kReportCommand)
            out.push_back(f.bytes);
    return out;
}

// On a shared node both paths are equal, so command comes out true. When nothing matches, face and
// command are left unset. The caller holds the lock.
bool SimMouse::FaceOf(const std::string& path, Face& face, bool& command) const
{
    for (int i = 0; i < 3; ++i) {
        const auto& f = m_faces[i];
        if (!f.plugged)
            continue;
        if (f.commandPath == path || f.inputPath == path) {
            face = static_cast<Face>(i);
            command = f.commandPath == path;
            return true;
        }
    }
    return false;
}

void SimMouse::AddToLog(LoggedFrame entry)
{
    entry.atMs = plenk::Clock().NowMs();
    m_log.push_back(std::move(entry));
}

// Returns true once a well-formed frame is delivered, even if the firmware refuses it; only the
// log's accepted flag shows the refusal.
bool SimMouse::OnSetFeature(const std::string& path, const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> g(m_lock);
    Face face;
    bool command;
    if (!FaceOf(path, face, command) || !command)
        return false; // the node has no command collection
    LoggedFrame entry{LoggedFrame::Set, face, std::vector<uint8_t>(data, data + length), false};
    // The count moves only while this fault is on, and malformed frames count too. The test is for
    // equality, so one set fails and later ones pass.
    if (m_faults.failSetAt > 0 && ++m_setCount == m_faults.failSetAt) {
        AddToLog(std::move(entry));
        return false;
    }
    if (data[0] != kReportCommand || length != kFrameBytes) {
        AddToLog(std::move(entry));
        return false;
    }
    auto& f = m_faces[static_cast<int>(face)];
    const std::array<uint8_t, kFrameBytes> before = f.answer;
    // Any well-formed command wipes the previous answer, so a get after a write finds an empty
    // report.
    f.answer = {};
    f.answer[0] = kReportCommand;
    if (data[3] & kReadFlag)
        entry.accepted = Answer(face, data); // offline, only the status request is answered
    else if (Reachable(face))
        entry.accepted = Execute(face, data);
    // Only the report is delayed; a write has already changed the state. With a delay of 50 and a
    // command at 1000, gets before 1050 still see the old report. A second command sent before a
    // get has fetched the first answer discards that answer.
    f.pending = m_faults.answerDelayMs > 0;
    if (f.pending) {
        f.next = f.answer;
        f.answer = before;
        f.readyAtMs = plenk::Clock().NowMs() + m_faults.answerDelayMs;
    }
    AddToLog(std::move(entry));
    return true;
}

// Returns the number of bytes copied, at most the caller's length, or -1 on failure.
int SimMouse::OnGetFeature(const std::string& path, uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> g(m_lock);
    Face face;
    bool command;
    if (!FaceOf(path, face, command) || !command)
        return -1;
    auto& f = m_faces[static_cast<int>(face)];
    // Report 7 is served even when the receiver is offline, and neither counts towards the get
    // faults nor enters the log.
    if (data[0] == kReportInfo) {
        std::array<uint8_t, kInfoReportBytes> info{};
        info[0] = kReportInfo;
        info[14] = m_state.deviceInfoValue & 0xFF;
        info[15] = m_state.deviceInfoValue >> 8;
        size_t n = std::min(length, info.size());
        std::memcpy(data, info.data(), n);
        return static_cast<int>(n);
    }
    if (data[0] != kReportCommand)
        return -1;
    ++m_getCount;
    if (m_faults.failGetAt > 0 && m_getCount == m_faults.failGetAt) {
        AddToLog(LoggedFrame{LoggedFrame::Get, face, {}, false});
        return -1;
    }
    // The waiting answer moves into place only here, on the first get at or after its deadline.
    if (f.pending && plenk::Clock().NowMs() >= f.readyAtMs) {
        f.answer = f.next;
        f.pending = false;
    }
    std::array<uint8_t, kFrameBytes> out = f.answer;
    // With answerOnPoll 3, gets 1 and 2 see an empty report while the stored answer stays
    // untouched for get 3.
    if (m_faults.answerOnPoll > 1 && m_getCount < m_faults.answerOnPoll) {
        out = {};
        out[0] = kReportCommand;
    }
    // An empty report keeps its zero length, so this fault never makes a missing answer look
    // present.
    if (m_faults.corruptLength >= 0 && out[8] != 0)
        out[8] = static_cast<uint8_t>(m_faults.corruptLength);
    size_t n = std::min(length, out.size());
    std::memcpy(data, out.data(), n);
    AddToLog(LoggedFrame{LoggedFrame::Get, face, std::vector<uint8_t>(out.begin(), out.end()), out[8] != 0});
    return static_cast<int>(n);
}

// Works on either node of the Bluetooth face and gives -1 for other faces. Bit 7 is masked off:
// 0xD0 (charging) gives 0x50, which is 80.
int SimMouse::OnBatteryLevel(const std::string& path)
{
    std::lock_guard<std::mutex> g(m_lock);
    Face face;
    bool command;
    if (!FaceOf(path, face, command) || face != Face::Ble)
        return -1;
    return std::min(m_state.battery & 0x7F, 100);
}

// Bypasses the set and get counters and the answer delay, but uses the same answer buffer as the
// HID path. An empty result can mean a malformed frame, a write, or a read that got no answer.
std::vector<uint8_t> SimMouse::Exchange(Face face, const uint8_t* report, size_t length)
{
    std::lock_guard<std::mutex> g(m_lock);
    LoggedFrame entry{LoggedFrame::Set, face, std::vector<uint8_t>(report, report + length), false};
    if (length != kFrameBytes || report[0] != kReportCommand) {
        AddToLog(std::move(entry));
        return {};
    }
    auto& f = m_faces[static_cast<int>(face)];
    f.answer = {};
    f.answer[0] = kReportCommand;
    bool answered = false;
    if (report[3] & kReadFlag)
        answered = Answer(face, report) && !m_faults.neverAnswer;
    else
        entry.accepted = Execute(face, report);
    if (answered)
        entry.accepted = true;
    AddToLog(std::move(entry));
    if (!answered)
        return {};
    std::vector<uint8_t> out(f.answer.begin(), f.answer.end());
    if (m_faults.corruptLength >= 0)
        out[8] = static_cast<uint8_t>(m_faults.corruptLength);
    return out;
}

// Checks come before any change, so a refused frame leaves the state as it was.
bool SimMouse::Execute(Face, const uint8_t* r)
{
    Frame f = Parse(r);
    MouseState& s = m_state;
    ProfileState& p = s.Active();
    const uint8_t* d = f.data;
    // Fixed-size settings must match sub, address and length exactly; partial writes are refused.
    auto shape = [&](uint8_t sub, uint16_t address, uint8_t length) {
        return f.sub == sub && f.address == address && f.length == length;
    };
    switch (f.op) {
    case 2:
        switch (f.sub) {
        case 1:
            // The address is a byte offset with two bytes per stamp: 6 selects stamp 3, and 8 is
            // refused.
            if (f.length != 2 || f.address % 2 != 0 || f.address / 2 >= kProfiles)
                return false;
            s.stamps[f.address / 2] = static_cast<uint16_t>(d[0] << 8 | d[1]); // big-endian
            return true;
        case 2:
            if (!shape(2, 0, 1) || d[0] >= kProfiles)
                return false;
            s.activeProfile = d[0];
            return true;
        case 3:
            if (!shape(3, 0, 2))
                return false;
            s.sleepSeconds = static_cast<uint16_t>(d[0] | d[1] << 8);
            return true;
        case 4:
            if (!shape(4, 0, 2))
                return false;
            s.powerDownSeconds = static_cast<uint16_t>(d[0] | d[1] << 8);
            return true;
        case 5:
            if (!shape(5, 0, 1))
                return false;
            s.sensorFlags = d[0];
            return true;
        case 6:
            if (!shape(6, 0, 1))
                return false;
            s.lodCode = d[0];
            return true;
        default:
            return false;
        }
    case 3:
        if (!shape(0, 0, 1))
            return false;
        p.rate = d[0];
        return true;
    case 4:
    case 5: {
        // Both ops use four-byte entries and differ only in the table, so the last valid address
        // is 60 for op 4 and 4 for op 5.
        int count = f.op == 4 ? kButtons : kExtraButtons;
        if (f.sub != 0 || f.length != 4 || f.address % 4 != 0 || f.address / 4 >= count)
            return false;
        auto& entry = f.op == 4 ? p.buttons[f.address / 4] : p.extraButtons[f.address / 4];
        std::memcpy(entry.data(), d, 4);
        return true;
    }
    case 6:
        if (!shape(0, 0, 20))
            return false;
        Put(p.dpi, 0, d, 20);
        return true;
    case 7:
        if (!shape(0, 0, 24))
            return false;
        Put(p.dpiColours, 0, d, 24);
        return true;
    case 8: {
        // The sum is computed as int and cannot wrap. A full chunk at 480 ends exactly at 512 and
        // is the last that fits.
        if (f.sub >= kMacroSlots || f.length == 0 || f.length > 32 || f.address + f.length > kMacroImageMax)
            return false;
        auto& image = p.macros[f.sub];
        // Clearing removes the tail of a longer earlier image. The chunk at address 0 must
        // therefore come first, since it would wipe chunks already written.
        if (f.address == 0)
            image.fill(0); // a new image starts
        Put(image, f.address, d, f.length);
        return true;
    }
    case 9:
        // Address 0 is the header and 25 to 200 are the blocks of modes 1 to 8, each sent as one
        // whole 25-byte frame.
        if (f.sub != 0 || f.length != 25 || f.address % 25 != 0 || f.address / 25 > 8)
            return false;
        if (f.address == 0)
            Put(p.lighting, 0, d, 3); // header and mode mask; the rest of the header frame is padding
        else
            Put(p.lighting, f.address, d, 25);
        return true;
    case 10:
        if (f.address != 0 || f.length != 1)
            return false;
        switch (f.sub) {
        case 1: s.miscSub1 = d[0]; return true;
        case 5: s.miscSub5 = d[0]; return true;
        case 6: s.moveWake = d[0]; return true;
        default: return false;
        }
    case 0x70:
        if (shape(1, 0, 8)) {
            Put(s.block70First, 0, d, 8);
            return true;
        }
        if (shape(2, 0, 16)) {
            Put(s.block70Second, 0, d, 16);
            return true;
        }
        return false;
    case 0x71:
        if (!shape(1, 0, 8))
            return false;
        Put(s.block71First, 0, d, 8);
        return true;
    default:
        return false;
    }
}

// Collects the reply in a local buffer and writes the face's report only on success, so on false
// the report stays as the caller cleared it. The length byte of a read request is ignored.
bool SimMouse::Answer(Face face, const uint8_t* r)
{
    Frame f = Parse(r);
    auto& out = m_faces[static_cast<int>(face)].answer;
    if (m_faults.neverAnswer)
        return false;
    // The largest reply, a macro chunk, is 32 bytes, which with the nine bytes before it fills the
    // 41-byte frame.
    uint8_t data[32] = {};
    size_t n = 0;
    const MouseState& s = m_state;
    const ProfileState& p = s.profiles[s.activeProfile % kProfiles];
    auto put = [&](const uint8_t* from, size_t count) {
        std::memcpy(data + n, from, count);
        n += count;
    };
    bool reachable = Reachable(face);
    // An offline receiver can still answer op 0x81 itself, with all three data bytes zero.
    if (!reachable && f.op != (1 | kReadFlag))
        return false;
    switch (f.op & 0x7F) {
    case 1:
        data[0] = reachable ? 1 : 0;
        data[1] = reachable ? s.battery : 0;
        data[2] = reachable ? s.sensorType : 0;
        n = 3;
        break;
    case 2:
        switch (f.sub) {
        case 1:
            for (int i = 0; i < kProfiles; ++i) {
                data[2 * i] = s.stamps[i] >> 8;
                data[2 * i + 1] = s.stamps[i] & 0xFF;
            }
            n = 8;
            break;
        case 2: data[0] = s.activeProfile; n = 1; break;
        case 3: data[0] = s.sleepSeconds & 0xFF; data[1] = s.sleepSeconds >> 8; n = 2; break;
        case 4: data[0] = s.powerDownSeconds & 0xFF; data[1] = s.powerDownSeconds >> 8; n = 2; break;
        case 5: data[0] = s.sensorFlags; n = 1; break;
        case 6: data[0] = s.lodCode; n = 1; break;
        case 7: data[0] = s.chargeCount; n = 1; break;
        default: return false;
        }
        break;
    case 3:
        data[0] = p.rate;
        n = 1;
        break;
    case 4:
    case 5: {
        int count = (f.op & 0x7F) == 4 ? kButtons : kExtraButtons;
        if (f.address % 4 != 0 || f.address / 4 >= count)
            return false;
        put(((f.op & 0x7F) == 4 ? p.buttons[f.address / 4] : p.extraButtons[f.address / 4]).data(), 4);
        break;
    }
    case 6: put(p.dpi.data(), 20); break;
    case 7: put(p.dpiColours.data(), 24); break;
    case 8:
        // Reads come in whole 32-byte chunks, 16 to an image, although writes may be shorter.
        if (f.sub >= kMacroSlots || f.address % 32 != 0 || f.address + 32 > kMacroImageMax)
            return false;
        put(p.macros[f.sub].data() + f.address, 32);
        break;
    case 9:
        if (f.address % 25 != 0 || f.address / 25 > 8)
            return false;
        put(p.lighting.data() + f.address, 25);
        break;
    case 10:
        switch (f.sub) {
        case 1: data[0] = s.miscSub1; break;
        case 5: data[0] = s.miscSub5; break;
        case 6: data[0] = s.moveWake; break;
        default: return false;
        }
        n = 1;
        break;
    case 0x70:
        // four leading bytes, then the block
        if (f.sub == 1) {
            // Starting at 4 leaves four zero bytes in front, so the reply length is 12 here and 20
            // for the second block.
            n = 4;
            put(s.block70First.data(), 8);
        } else if (f.sub == 2) {
            n = 4;
            put(s.block70Second.data(), 16);
        } else {
            return false;
        }
        break;
    case 0x71:
        if (f.sub != 1)
            return false;
        n = 4;
        put(s.block71First.data(), 8);
        break;
    default:
        return false;
    }
    out = {};
    out[0] = kReportCommand;
    // Op, sequence, sub and address are echoed, read flag included, so the caller can match the
    // answer to its request.
    out[3] = f.op;
    out[4] = f.seq;
    out[5] = f.sub;
    out[6] = f.address & 0xFF;
    out[7] = f.address >> 8;
    out[8] = static_cast<uint8_t>(n);
    std::memcpy(out.data() + 9, data, n);
    return true;
}

} // namespace plenk::sim
