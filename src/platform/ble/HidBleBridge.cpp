/*
 * Links a window to a Bluetooth mouse: command frames go out as feature reports, and answers,
 * input reports, battery level and connection changes come back as posted messages. Register
 * stores the names and the receiver, starts the change watch and connects; Send then writes a
 * frame and leaves the answer to a fetch thread, while a reader thread waits for input.
 * HidBleBridge only forwards to BridgeState, which the threads and callbacks share. m_lock guards
 * the shared fields, and where both locks are needed m_sendLock is taken first. A connection
 * number keeps a reader from ending a connection later than its own.
 */
#include "platform/ble/HidBleBridge.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hid/DeviceNotify.h"
#include "platform/hid/Hid.h"
#include "platform/hid/HidBackend.h"
#include "platform/win/Clock.h"
#include "platform/win/Debug.h"
#include "platform/win/Messages.h"

namespace plenk::ble {
namespace {

constexpr uint8_t kReportCommand = 6;
constexpr uint8_t kReportInput = 5;
// The report number and 40 bytes after it.
constexpr size_t kFrameBytes = 41;
// The top bit of a frame's byte 3 asks for an answer: 0x85 starts a fetch, 0x05 does not.
constexpr uint8_t kReadFlag = 0x80;
// The mouse needs time before its answer is there. As on the cable, where the request frame is
// followed by 50 ms and the read by another 80 ms, the first look comes 130 ms after the
// request; then up to four more looks 80 ms apart.
constexpr int kAnswerPolls = 5;
// With the four later looks a fetch sleeps at most 130 + 4 * 80 = 450 ms, which is also what the
// next Send may have to wait.
constexpr uint32_t kFirstLookPauseMs = 50 + 80;
constexpr uint32_t kAnswerPollPauseMs = 80;
constexpr uint64_t kBatteryPeriodMs = 30000;

constexpr LPARAM kConnected = 1;
constexpr LPARAM kDisconnected = 2;
constexpr LPARAM kConnectFailed = 3;
constexpr LPARAM kReconnect = 4;
constexpr LPARAM kBattery = 0x10;
// The two bases leave the low eight bits free for a report number or operation byte: input report
// 5 arrives as 0x505, the answer to operation 0x85 as 0x685.
constexpr LPARAM kInputReportBase = 0x500;
constexpr LPARAM kAnswerBase = 0x600;

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    return -1;
}

// Empty parts are dropped, so "A,,B" gives A and B and an empty text gives no names. Blanks are
// kept, and they count when names are compared.
std::vector<std::wstring> SplitNames(const std::wstring& joined)
{
    std::vector<std::wstring> names;
    size_t pos = 0;
    while (pos <= joined.size()) {
        size_t comma = joined.find(L',', pos);
        if (comma == std::wstring::npos)
            comma = joined.size();
        if (comma > pos)
            names.push_back(joined.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return names;
}

// Where the messages go.
struct Receiver {
    HWND window = nullptr;
    UINT message = 0;
};

// The bridge's state, shared with the change watch and the reader, which may outlive a call.
class BridgeState : public std::enable_shared_from_this<BridgeState> {
public:
    ~BridgeState() { Shutdown(); }

    // Can run twice, from the owner and again from the destructor: the second time there is
    // nothing left to close or join. m_stopping goes first, so that no new watch, connection or
    // fetch starts behind the steps below.
    void Shutdown()
    {
        std::unique_ptr<hid::HidChangeWatch> watch;
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
            // Moved out and released later without m_lock, because a change callback running at
            // that moment needs the lock to finish.
            watch = std::move(m_watch);
        }
        {
            std::lock_guard send(m_sendLock);
            JoinFetch();
        }
        watch.reset(); // no change callback runs after this
        // Closing the devices ends the reader's wait, so this must come before JoinReader, which
        // could otherwise block until the battery is due. No message is sent.
        Disconnect(false);
        JoinReader();
    }

    // May be called again to change the names or receiver or to reconnect. A connection that
    // exists is kept and only announced again, without checking it against the new names.
    HRESULT Register(const std::wstring& names, long window, long message)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_stopping)
                return E_FAIL;
            m_names = SplitNames(names);
            // Window handles carry 32 significant bits, so the long is widened with its sign to
            // the size of a pointer.
            m_receiver = Receiver{reinterpret_cast<HWND>(static_cast<intptr_t>(window)), static_cast<UINT>(message)};
        }
        // Started before the connect, so that a mouse appearing just after a failed search is
        // still noticed.
        StartWatch();
        if (IsConnected()) {
            Post(kConnected);
            return S_OK;
        }
        Connect(); // a failed connect is reported by message 3
        return S_OK;
    }

    HRESULT Query(int16_t* result)
    {
        if (result)
            *result = IsConnected() ? 1 : 0;
        return S_OK;
    }

    // Takes a frame as hex text and sets the result to 1 once the mouse has accepted it, not when
    // the answer is there. On every failure the result stays 0.
    HRESULT Send(const std::wstring& hexText, int16_t* result)
    {
        if (result)
            *result = 0;
        // Larger than a frame on purpose: a text of 42 bytes is counted as 42 and refused, where a
        // buffer of 41 would cut it silently.
        uint8_t frame[64] = {};
        if (ParseHexText(hexText, frame, sizeof frame) != static_cast<int>(kFrameBytes) || frame[0] != kReportCommand)
            return E_FAIL;
        // The copied pointer keeps the device object alive should the connection end during the
        // send.
        std::shared_ptr<hid::IHidDevice> command;
        {
            std::lock_guard lock(m_lock);
            command = m_command;
        }
        if (!command)
            return E_FAIL;
        // One frame at a time: the answer of the last read is fetched before the next frame
        // replaces it in the mouse.
        std::lock_guard send(m_sendLock);
        JoinFetch();
        {
            // Checked again, because Shutdown may have run while this call waited for the lock or
            // the last answer. A fetch started now would have nobody left to join it.
            std::lock_guard lock(m_lock);
            if (m_stopping)
                return E_FAIL;
        }
        if (command->SetFeature(frame, kFrameBytes) < 0)
            return E_FAIL;
        // The answer arrives later as a message, as the component's do: the sender goes on.
        if (frame[3] & kReadFlag)
            m_fetch = std::thread([this, command, op = frame[3]] { FetchAnswer(*command, op); });
        if (result)
            *result = 1;
        return S_OK;
    }

    // Both devices are set and cleared together, so the command device stands for the connection.
    bool IsConnected()
    {
        std::lock_guard lock(m_lock);
        return m_command != nullptr;
    }

private:
    // The answer stays readable as feature report 6 until the next command; it takes the mouse
    // a moment to put it there, and until then the report may still hold the answer to an earlier
    // request: only an answer that carries the request's operation byte is taken.
    void FetchAnswer(hid::IHidDevice& command, uint8_t op)
    {
        // Gives up without a message when a read fails or no look finds the answer.
        for (int poll = 0; poll < kAnswerPolls; ++poll) {
            Clock().SleepMs(poll == 0 ? kFirstLookPauseMs : kAnswerPollPauseMs);
            // Cleared for each look, so bytes the device does not fill read as 00 in the text,
            // which has the full 41 bytes.
            uint8_t answer[kFrameBytes] = {};
            answer[0] = kReportCommand;
            const int n = command.GetFeature(answer, sizeof answer);
            if (n < 0)
                return;
            // At least nine bytes must have come before byte 8 counts; while it is zero the answer
            // is not taken.
            if (n >= 9 && answer[8] != 0 && answer[3] == op) {
                PostText(kAnswerBase | answer[3], UpperHexText(answer, kFrameBytes));
                return;
            }
        }
    }

    // m_sendLock held.
    void JoinFetch()
    {
        // Assigning a new thread to m_fetch while the old one is still joinable would end the
        // program.
        if (m_fetch.joinable())
            m_fetch.join();
    }

    // The node of a mouse with one of the names, on the Bluetooth bus: its two collections.
    bool FindNode(std::string& path, std::wstring* name = nullptr, const std::string& onlyPath = {})
    {
        // Copied, so that listing the devices does not hold up the other threads on m_lock.
        std::vector<std::wstring> names;
        {
            std::lock_guard lock(m_lock);
            names = m_names;
        }
        for (const auto& e : hid::Enumerate()) {
            if (e.busType != hid::HidBusType::Bluetooth || e.usagePage != 0xFF01 || e.usage != 1)
                continue;
            if (!onlyPath.empty() && e.path != onlyPath)
                continue;
            // The product name must match exactly, including case.
            if (std::find(names.begin(), names.end(), e.productString) == names.end())
                continue;
            path = e.path;
            if (name)
                *name = e.productString;
            return true;
        }
        return false;
    }

    // Opens the command and the input collection and keeps either both or neither. If one is
    // missing, the other is closed and the failure is posted.
    bool Connect()
    {
        std::string path;
        std::wstring name;
        std::shared_ptr<hid::IHidDevice> command, input;
        if (FindNode(path, &name)) {
            command = hid::BackendPtr()->Open(path, 0xFF01, 1);
            // The input collection: on the same node, else on a node of the same mouse.
            std::string inputPath;
            for (const auto& e : hid::Enumerate()) {
                if (e.busType != hid::HidBusType::Bluetooth || e.usagePage != 0xFF00 || e.usage != 1
                    || e.productString != name)
                    continue;
                // The first match is a stand-by, and one on the command node replaces it. Once
                // that is found, nodes with other paths no longer do.
                if (inputPath.empty() || e.path == path)
                    inputPath = e.path;
            }
            if (!inputPath.empty())
                input = hid::BackendPtr()->Open(inputPath, 0xFF00, 1);
        }
        if (!command || !input) {
            if (command)
                command->Close();
            if (input)
                input->Close();
            Post(kConnectFailed);
            return false;
        }
        // The reader of the previous connection must be joined before m_reader takes a new thread.
        JoinReader();
        {
            std::lock_guard lock(m_lock);
            // Shutdown may have passed its disconnect while the devices were being opened; it
            // would not know of these two, so they are closed here.
            if (m_stopping) {
                command->Close();
                input->Close();
                return false;
            }
            m_path = path;
            m_command = command;
            m_input = input;
            m_lastBattery = -1;
            ++m_generation;
            const uint64_t generation = m_generation;
            std::weak_ptr<BridgeState> self = weak_from_this();
            // The reader gets the devices and the number by value and takes a strong reference
            // once it runs, so the state lives as long as the loop does.
            m_reader = std::thread([self, input, path, generation] {
                if (auto s = self.lock())
                    s->ReadInputs(input, path, generation);
            });
        }
        Post(kConnected);
        PostBattery(path, true);
        return true;
    }

    // Runs on the reader thread until its connection ends, passing on input reports and asking for
    // the battery level every 30 seconds.
    void ReadInputs(std::shared_ptr<hid::IHidDevice> input, std::string path, uint64_t generation)
    {
        uint64_t nextBattery = Clock().NowMs() + kBatteryPeriodMs;
        uint8_t report[64];
        for (;;) {
            {
                std::lock_guard lock(m_lock);
                // A different number means a later connection has its own reader, so this one
                // leaves without touching the devices.
                if (m_stopping || generation != m_generation)
                    return;
            }
            // Sleeps until a report comes, the battery is due or the connection ends (its
            // device is closed then, which ends the wait).
            const uint64_t now = Clock().NowMs();
            // With the battery due in 12000 ms the wait is 12000; when it is overdue the wait is 0
            // and the level is read right after.
            const int wait = static_cast<int>(nextBattery > now ? std::min<uint64_t>(nextBattery - now, kBatteryPeriodMs) : 0);
            const int n = input->ReadInput(report, sizeof report, wait);
            if (n < 0)
                break;
            if (n > 0 && report[0] == kReportInput)
                PostText(kInputReportBase | kReportInput, UpperHexText(report, static_cast<size_t>(n)));
            // Checked after each read and not only after a timeout, because a mouse in steady use
            // may never let the wait run out.
            if (Clock().NowMs() >= nextBattery) {
                nextBattery = Clock().NowMs() + kBatteryPeriodMs;
                PostBattery(path, false);
            }
        }
        // If the connection was closed on purpose the devices are already taken, so no second
        // message goes out.
        DisconnectGeneration(generation, true);
    }

    // Posts the level as one hex byte: 55 percent becomes "37". Values outside 0 to 100 are
    // dropped, and an unchanged level is sent only when always is set, as it is after a connect.
    void PostBattery(const std::string& path, bool always)
    {
        const int level = hid::BackendPtr()->BatteryLevel(path);
        if (level < 0 || level > 100)
            return;
        {
            std::lock_guard lock(m_lock);
            if (!always && level == m_lastBattery)
                return;
            m_lastBattery = level;
        }
        const uint8_t byte = static_cast<uint8_t>(level);
        PostText(kBattery, UpperHexText(&byte, 1));
    }

    void Disconnect(bool notify)
    {
        uint64_t generation;
        {
            std::lock_guard lock(m_lock);
            generation = m_generation;
        }
        DisconnectGeneration(generation, notify);
    }

    // Ends the connection of this generation (none when a later one has started).
    void DisconnectGeneration(uint64_t generation, bool notify)
    {
        // The devices are moved out under the lock and closed outside it. Only one caller can get
        // them, so the reader and a removal notice together still post one message.
        std::shared_ptr<hid::IHidDevice> command, input;
        {
            std::lock_guard lock(m_lock);
            if (generation != m_generation || !m_command)
                return;
            command = std::move(m_command);
            input = std::move(m_input);
            m_path.clear();
        }
        command->Close();
        input->Close();
        if (notify)
            Post(kDisconnected);
    }

    void JoinReader()
    {
        // Moved out so that the join runs without m_lock, which the reader needs in order to
        // finish.
        std::thread reader;
        {
            std::lock_guard lock(m_lock);
            reader = std::move(m_reader);
        }
        // If the reader drops the last reference, the destructor runs on the reader's own thread.
        // A thread cannot join itself, so it is detached there.
        if (reader.joinable() && reader.get_id() != std::this_thread::get_id())
            reader.join();
        else if (reader.joinable())
            reader.detach();
    }

    void StartWatch()
    {
        {
            std::lock_guard lock(m_lock);
            if (m_watch || m_stopping)
                return;
        }
        // The state owns the watch, so a strong reference in the callback would form a circle and
        // keep both alive for good.
        std::weak_ptr<BridgeState> self = weak_from_this();
        auto watch = hid::WatchHidChanges([self](const hid::HidChange& change) {
            if (auto s = self.lock())
                s->OnChange(change);
        });
        if (!watch)
            OutputDebugStringA("bluetooth bridge: no device notices\n");
        // Checked again because the watch was made without the lock. A surplus one is destroyed on
        // return, after the lock, which is declared later, has been released.
        std::lock_guard lock(m_lock);
        if (!m_watch && !m_stopping)
            m_watch = std::move(watch);
    }

    // Does not connect by itself: the window is told with kReconnect and has to call Register
    // again. Removals of nodes other than the connected one are ignored.
    void OnChange(const hid::HidChange& change)
    {
        std::string connectedPath;
        {
            std::lock_guard lock(m_lock);
            if (m_stopping)
                return;
            connectedPath = m_path;
        }
        if (change.kind == hid::HidChange::Removal) {
            if (!connectedPath.empty() && change.path == connectedPath)
                Disconnect(true);
            return;
        }
        // A mouse of one of the names appeared while none is connected: connect again.
        std::string path;
        if (connectedPath.empty() && FindNode(path, nullptr, change.path))
            Post(kReconnect);
    }

    void Post(LPARAM code)
    {
        // The receiver is copied under the lock and the post is made outside it. Before Register
        // there is no window and the message is dropped.
        Receiver r;
        {
            std::lock_guard lock(m_lock);
            r = m_receiver;
        }
        if (r.window)
            ::PostMessageW(r.window, r.message, 0, code);
    }

    void PostText(LPARAM code, const std::wstring& text)
    {
        Receiver r;
        {
            std::lock_guard lock(m_lock);
            r = m_receiver;
        }
        if (r.window)
            PostMessageText(r.window, r.message, CDuiString(text), code);
    }

    // Guards the fields below except m_fetch, which belongs to m_sendLock. It must not be held
    // while joining a thread, as the threads take it too.
    std::mutex m_lock;
    std::mutex m_sendLock;   // one frame and its answer at a time; taken before m_lock
    std::thread m_fetch;     // fetches the answer of the last read
    bool m_stopping = false;
    std::vector<std::wstring> m_names;
    Receiver m_receiver;
    std::unique_ptr<hid::HidChangeWatch> m_watch;
    // The node of the command collection; empty while no mouse is connected.
    std::string m_path;
    std::shared_ptr<hid::IHidDevice> m_command;
    std::shared_ptr<hid::IHidDevice> m_input;
    std::thread m_reader;
    // Goes up with each successful connect and stays the same on a disconnect.
    uint64_t m_generation = 0;
    // The last level posted; -1 means none yet on this connection.
    int m_lastBattery = -1;
};

class HidBleBridge final : public IBleBridge {
public:
    HidBleBridge() : m_state(std::make_shared<BridgeState>()) {}
    // Needed although the state's destructor does the same: a running reader holds a reference, so
    // dropping m_state alone would neither stop it nor destroy the state.
    ~HidBleBridge() override { m_state->Shutdown(); }

    HRESULT Register(const std::wstring& names, long window, long message) override
    {
        return m_state->Register(names, window, message);
    }
    HRESULT Query(int16_t* result) override { return m_state->Query(result); }
    HRESULT Send(const std::wstring& hexText, int16_t* result) override { return m_state->Send(hexText, result); }

private:
    std::shared_ptr<BridgeState> m_state;
};

} // namespace

// Reads pairs of digits with one blank between them and returns their number, or -1 at the first
// malformed pair: "06 1F" gives 6 and 31 and returns 2. An empty text returns 0. Text beyond the
// capacity is not looked at.
int ParseHexText(const std::wstring& text, uint8_t* out, int capacity)
{
    int count = 0;
    size_t pos = 0;
    while (count < capacity && pos < text.size()) {
        const size_t blank = text.find(L' ', pos);
        const size_t end = blank == std::wstring::npos ? text.size() : blank;
        // This also refuses two blanks in a row, which leave a part of length 0. A single blank at
        // the end is accepted, as the loop stops there.
        if (end - pos != 2)
            return -1;
        const int high = HexDigit(text[pos]);
        const int low = HexDigit(text[pos + 1]);
        if (high < 0 || low < 0)
            return -1;
        out[count++] = static_cast<uint8_t>(high * 16 + low);
        if (blank == std::wstring::npos)
            break;
        pos = blank + 1;
    }
    return count;
}

// The counterpart of ParseHexText: the bytes 5 and 160 become "05 A0", with no blank at the end.
std::wstring UpperHexText(const uint8_t* bytes, size_t count)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text.push_back(L' ');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

std::unique_ptr<IBleBridge> MakeHidBleBridge()
{
    return std::make_unique<HidBleBridge>();
}

} // namespace plenk::ble
