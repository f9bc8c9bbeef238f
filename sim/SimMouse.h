#pragma once
// The simulated mouse: a firmware model of the command protocol, written from the wire tables.
// One model, three faces: the cable mouse, its 2.4 GHz receiver and its Bluetooth LE link,
// each a HID node (or two) on a SimHidBackend. Commands are 41-byte feature reports 6; reads
// (op with bit 7) leave an answer in feature report 6; feature report 7 carries the device
// information value in bytes 14-15; input report 5 carries the online flag, the buttons and the
// mouse's current profile, rate, DPI level, lighting mode and DPI value.
//
// Settings are kept per profile the way the mouse keeps them: report rate, button entries,
// DPI table and colours, lighting header and mode blocks, and macro images go to the profile
// that is active when they arrive; stamps, power, sensor and the other options are device-wide.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/SimHidBackend.h"

namespace plenk::sim {

inline constexpr uint16_t kVendorId = 0x3412;
inline constexpr uint16_t kProductCable = 0x7A01;
inline constexpr uint16_t kProductReceiver = 0x7A02;
inline constexpr uint16_t kProductBle = 0x7A03;
inline constexpr int kProfiles = 4;       // stamps and profile numbers 0 to 3
inline constexpr int kButtons = 16;
inline constexpr int kExtraButtons = 2;
inline constexpr int kMacroSlots = 16;
inline constexpr int kMacroImageMax = 512;
inline constexpr int kLightingBytes = 25 * 9; // header at 0, mode m's block at 25 m (m 1 to 8)
inline constexpr size_t kFrameBytes = 41;
inline constexpr size_t kInputReportBytes = 15;
inline constexpr size_t kInfoReportBytes = 16;

enum class Face { Cable = 0, Receiver = 1, Ble = 2 };

const wchar_t* ProductString(Face face);
uint16_t ProductId(Face face);

struct ProfileState {
    uint8_t rate = 1;                                   // poll interval code
    std::array<std::array<uint8_t, 4>, kButtons> buttons{};
    std::array<std::array<uint8_t, 4>, kExtraButtons> extraButtons{};
    std::array<uint8_t, 20> dpi{};                      // mask, level, 8 values, codes
    std::array<uint8_t, 24> dpiColours{};               // green, red, blue per level
    std::array<uint8_t, kLightingBytes> lighting{};
    std::array<std::array<uint8_t, kMacroImageMax>, kMacroSlots> macros{};

    // The macro image a button entry plays: a macro entry (type 0x0A) names its slot in byte 2.
    // nullptr for an entry of another type, or one naming a slot the mouse does not have.
    const std::array<uint8_t, kMacroImageMax>* MacroOf(const std::array<uint8_t, 4>& entry) const
    {
        if (entry[0] != 0x0A || entry[2] >= kMacroSlots)
            return nullptr;
        return &macros[entry[2]];
    }
};

struct MouseState {
    std::array<ProfileState, kProfiles> profiles{};
    uint8_t activeProfile = 0;
    std::array<uint16_t, kProfiles> stamps{};
    uint16_t sleepSeconds = 600;
    uint16_t powerDownSeconds = 1800;
    uint8_t sensorFlags = 0;
    uint8_t lodCode = 0;
    uint8_t chargeCount = 12;
    uint8_t miscSub1 = 0;
    uint8_t miscSub5 = 0;
    uint8_t moveWake = 0;
    std::array<uint8_t, 8> block70First{};
    std::array<uint8_t, 16> block70Second{};
    std::array<uint8_t, 8> block71First{};
    uint8_t battery = 80;       // bit 7 charging, bits 0-6 percent
    uint8_t sensorType = 3;
    uint16_t deviceInfoValue = 0x0105;
    uint16_t buttonBits = 0;    // buttons held now

    // Views used by tests.
    ProfileState& Active() { return profiles[activeProfile % kProfiles]; }
    int DpiLevel(int profile) const { return profiles[profile].dpi[1]; }
    int DpiValue(int profile, int level) const { return profiles[profile].dpi[2 + 2 * level] | profiles[profile].dpi[3 + 2 * level] << 8; }
};

// A mouse state as it leaves the factory.
MouseState FactoryState();

struct Faults {
    int failSetAt = 0;         // the n-th feature set from now fails (1: the next one); 0 off
    int failGetAt = 0;         // the n-th feature get of report 6 from now fails
    int answerOnPoll = 0;      // answers show only from the k-th get of report 6 on (counted from now)
    bool neverAnswer = false;  // read requests get no answer at all
    int corruptLength = -1;    // 0 to 255: answers carry this length byte instead of their own
    // The firmware's time to answer (by the installed clock): until it has passed after a
    // command, feature report 6 still holds what it held before, the answer to an earlier
    // request included. 0: at once.
    uint32_t answerDelayMs = 0;
};

struct LoggedFrame {
    enum Kind { Set, Get } kind = Set;
    Face face = Face::Cable;
    std::vector<uint8_t> bytes;  // the report as set, or as answered
    bool accepted = false;       // Set: the firmware took the command; Get: an answer was present
    uint64_t atMs = 0;           // when it came, by the installed clock
};

class SimMouse final : public hid::ISimHidEndpoint, public std::enable_shared_from_this<SimMouse> {
public:
    // Makes a mouse on backend; no face is plugged yet.
    static std::shared_ptr<SimMouse> Create(std::shared_ptr<hid::SimHidBackend> backend, MouseState state = FactoryState());
    ~SimMouse() override;

    // Faces. sharedNode: both vendor collections on one node (one path, two enumeration
    // entries); otherwise one node each.
    void Plug(Face face, bool sharedNode = true);
    void Unplug(Face face);
    bool IsPlugged(Face face) const;
    std::vector<std::string> Paths(Face face) const;
    std::string InputPath(Face face) const;    // node carrying the input collection
    std::string CommandPath(Face face) const;  // node carrying the command collection

    // The link between the receiver and the mouse. Offline, the receiver still takes commands
    // but only answers the status request (online 0); its input reports carry online 0.
    void SetOnline(bool online);
    bool IsOnline() const;

    // Buttons: a press or release sends input report 5 on every plugged face.
    void Press(int bit);
    void Release(int bit);
    void SendInputReport();
    std::array<uint8_t, kInputReportBytes> InputReport(Face face) const;

    void SetFaults(const Faults& faults);
    MouseState State() const;
    void Mutate(const std::function<void(MouseState&)>& change);

    std::vector<LoggedFrame> Log() const;
    void ClearLog();
    // The commands (sets of report 6) of the log, in order.
    std::vector<std::vector<uint8_t>> Commands() const;

    // One frame through a face without HID (for the Bluetooth LE bridge twin): the command is
    // taken, and the answer, when the command asks for one, is returned (41 bytes), else empty.
    std::vector<uint8_t> Exchange(Face face, const uint8_t* report, size_t length);

    // hid::ISimHidEndpoint
    bool OnSetFeature(const std::string& path, const uint8_t* data, size_t length) override;
    int OnGetFeature(const std::string& path, uint8_t* data, size_t length) override;
    // Over Bluetooth LE the mouse reports its battery to the system (battery service).
    int OnBatteryLevel(const std::string& path) override;

private:
    explicit SimMouse(std::shared_ptr<hid::SimHidBackend> backend, MouseState state);

    struct FaceNodes {
        bool plugged = false;
        std::string inputPath;
        std::string commandPath;
        std::array<uint8_t, kFrameBytes> answer{}; // feature report 6 as the face holds it
        std::array<uint8_t, kFrameBytes> next{};   // what it holds once the answer delay passed
        bool pending = false;
        uint64_t readyAtMs = 0;
    };

    bool FaceOf(const std::string& path, Face& face, bool& command) const;
    bool Execute(Face face, const uint8_t* frame);   // lock held; false: not understood
    bool Answer(Face face, const uint8_t* frame);    // lock held; false: no answer
    bool Reachable(Face face) const;
    std::array<uint8_t, kInputReportBytes> InputReportLocked(Face face) const;
    void PushInputs();

    std::shared_ptr<hid::SimHidBackend> m_backend;
    mutable std::mutex m_lock;
    MouseState m_state;
    std::array<FaceNodes, 3> m_faces{};
    bool m_online = true;
    Faults m_faults;
    int m_setCount = 0;
    int m_getCount = 0;
    std::vector<LoggedFrame> m_log;
    void AddToLog(LoggedFrame entry); // stamped with the installed clock's time
};

} // namespace plenk::sim
