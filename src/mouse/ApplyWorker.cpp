// The apply worker: one run writes a setting, or synchronises the current profile, to the mouse
// from its own thread; the pending power and sensor settings; the progress controls; the enable
// rules of the DPI levels and the lighting colours.
//
// A run touches the record and the pages only on the UI thread: it hands those steps over and
// waits for them (never holding the device link meanwhile). The device requests run on the
// worker thread, and so do the writes of the model's files: their bytes are taken from the
// record in the hand-over, and the disk is waited for afterwards, never by the UI thread.
#include <algorithm>

#include "device/BleDecode.h"
#include "device/ButtonEncoding.h"
#include "device/CustomMessages.h"
#include "device/DeviceRequest.h"
#include "macro/MacroStore.h"
#include "mouse/MouseConfigPage.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"

namespace {

constexpr UINT kStatusPollMs = 20000;

// Reads operation 2 with sub into the request record; 0 when no answer arrived.
int ReadProfileSetting(BYTE sub, ProfileSettingView& answer)
{
    DeviceLinkLock link;
    ClearDeviceRequest();
    g_DeviceRequest.op = OpSetProfileSetting;
    g_DeviceRequest.sub = sub;
    const int ok = DeviceRead();
    answer = g_DeviceRequest.payload.profileSetting;
    return ok;
}

// Sends a read request over Bluetooth LE; the answer arrives later on the UI thread.
void RequestRead(BYTE op, BYTE sub, BYTE bleStep)
{
    DeviceLinkLock link;
    ClearDeviceRequest();
    g_DeviceRequest.op = op;
    g_DeviceRequest.sub = sub;
    g_DeviceRequest.bleStep = bleStep;
    DeviceRead();
}

// Over Bluetooth LE the answers come later as the bridge's notices, decoded on the UI thread.
// Waits (a few seconds at most) until the requests of reads (op with its read flag, sub) have
// been answered; a hand-over to the UI thread afterwards runs after their decoding.
void WaitForBleAnswers(std::initializer_list<std::pair<BYTE, BYTE>> reads)
{
    constexpr int kSliceMs = 10;
    constexpr int kMaxWaitMs = 3000;
    for (int waited = 0; waited < kMaxWaitMs; waited += kSliceMs) {
        const bool waiting = std::any_of(reads.begin(), reads.end(),
                                         [](const auto& r) { return g_BlePending.Waiting(r.first, r.second); });
        if (!waiting)
            return;
        plenk::Clock().SleepMs(kSliceMs);
    }
}

int LastDigit(const CDuiString& name, int count)
{
    if (name.IsEmpty())
        return -1;
    const wchar_t c = name[name.GetLength() - 1];
    if (c < L'0' || c > L'9')
        return -1;
    const int i = c - L'0';
    return i < count ? i : -1;
}

} // namespace

void ApplyWorkerThread(CMouseConfigPage* page) { page->RunWorker(); }

// ---- Hand-over to the UI thread ----

void CMouseConfigPage::DrainHandOver(const std::shared_ptr<HandOver>& hub)
{
    for (;;) {
        HandOver::Item item;
        {
            std::lock_guard lock(hub->m);
            if (hub->queue.empty())
                return;
            item = std::move(hub->queue.front());
            hub->queue.pop_front();
        }
        item.fn();
        if (item.done) {
            std::lock_guard lock(hub->m);
            *item.done = true;
        }
        hub->cv.notify_all();
    }
}

void CMouseConfigPage::QueueOnUi(std::function<void()> fn, std::shared_ptr<bool> done)
{
    std::shared_ptr<HandOver> hub = m_handOver;
    {
        std::lock_guard lock(hub->m);
        hub->queue.push_back({std::move(fn), std::move(done)});
    }
    hub->cv.notify_all();
    plenk::RunOnUiThread([hub] { DrainHandOver(hub); }, false);
}

void CMouseConfigPage::OnUiThread(const std::function<void()>& fn)
{
    if (plenk::IsUiThread()) {
        fn();
        return;
    }
    auto done = std::make_shared<bool>(false);
    QueueOnUi(fn, done);
    std::unique_lock lock(m_handOver->m);
    m_handOver->cv.wait(lock, [&] { return *done || m_handOver->stopping; });
}

void CMouseConfigPage::WaitForWorker()
{
    if (!plenk::IsUiThread()) {
        std::unique_lock lock(m_handOver->m);
        m_handOver->cv.wait(lock, [&] { return !busy.workerRunning.load() || m_handOver->stopping; });
        return;
    }
    // Serve the worker's hand-overs meanwhile: it may be waiting for this thread.
    for (;;) {
        DrainHandOver(m_handOver);
        std::unique_lock lock(m_handOver->m);
        if (!busy.workerRunning.load())
            break;
        m_handOver->cv.wait(lock, [&] { return !m_handOver->queue.empty() || !busy.workerRunning.load(); });
    }
    if (m_worker.joinable())
        m_worker.join();
}

// ---- Starting runs ----

void CMouseConfigPage::Defer(int kind, bool full, int profile)
{
    std::lock_guard lock(m_deferLock);
    if (full)
        m_deferred.full = true;
    else if (kind >= 0 && kind < 32)
        m_deferred.kinds |= 1u << kind;
    m_deferred.profile = profile;
}

CMouseConfigPage::DeferredApply CMouseConfigPage::TakeDeferred()
{
    std::lock_guard lock(m_deferLock);
    DeferredApply d = m_deferred;
    m_deferred = {};
    return d;
}

bool CMouseConfigPage::HasDeferred() const
{
    std::lock_guard lock(m_deferLock);
    return m_deferred.full || m_deferred.kinds != 0;
}

void CMouseConfigPage::RequestApply(int kindAndFlag, int profile)
{
    const bool full = (kindAndFlag & 0x80) != 0;
    const int kind = kindAndFlag & 0x7F;
    if (busy.IsBusy()) {
        Defer(kind, full, profile);
        return;
    }
    if (profile >= 0 && profile < MouseConfigRecord::kProfiles)
        currentProfile = profile;
    settingKind = kind;
    StartApply(full ? 1 : 0);
}

bool CMouseConfigPage::DeferWhileBusy(int kind)
{
    if (!busy.IsBusy() && profileSwitchPending == 0)
        return false;
    Defer(kind, false, currentProfile);
    return true;
}

void CMouseConfigPage::StartApply(int mode)
{
    std::lock_guard start(m_startLock);
    if (!LinkIsBle() && hwnd) {
        KillTimer(hwnd, TIMER_StatusPoll);
        statusTimerArmed = 0;
    }
    applyMode = mode;
    if (busy.uiDepth.load() > 0 || RunWaitsForLibrary(mode != 0, 1u << std::clamp(settingKind, 0, 31))) {
        Defer(settingKind, mode != 0, currentProfile);
        return;
    }
    // Test and set before the thread exists: two starts never make two workers.
    if (busy.workerRunning.exchange(true)) {
        Defer(settingKind, mode != 0, currentProfile);
        return;
    }
    if (m_worker.joinable())
        m_worker.join(); // the previous run has cleared its flag: it is ending
    m_runMode = mode;
    m_runKinds = mode ? 0u : 1u << std::clamp(settingKind, 0, 31);
    m_worker = std::thread(ApplyWorkerThread, this);
}

void CMouseConfigPage::RunDeferred()
{
    std::lock_guard start(m_startLock);
    if (busy.IsBusy() || !HasDeferred())
        return;
    {
        std::lock_guard lock(m_deferLock);
        if (RunWaitsForLibrary(m_deferred.full, m_deferred.kinds))
            return;   // MacroLibraryRead runs it
    }
    DeferredApply d = TakeDeferred();
    if (d.profile >= 0 && d.profile < MouseConfigRecord::kProfiles)
        currentProfile = d.profile;
    // A profile switch reaches the mouse before the settings of the new profile: the mouse
    // writes a setting into its active profile.
    const bool fullFirst = d.full && (profileSwitchPending != 0 || adoptDeviceProfile != 0);
    if (d.kinds != 0 && !fullFirst) {
        // The settings first; a full synchronisation asked for meanwhile follows them.
        if (d.full)
            Defer(-1, true, d.profile);
        if (!LinkIsBle() && hwnd) {
            KillTimer(hwnd, TIMER_StatusPoll);
            statusTimerArmed = 0;
        }
        if (busy.workerRunning.exchange(true))
            return;
        if (m_worker.joinable())
            m_worker.join();
        applyMode = 0;
        m_runMode = 0;
        m_runKinds = d.kinds;
        m_worker = std::thread(ApplyWorkerThread, this);
        return;
    }
    for (int kind = 0; kind < 32; ++kind) {
        if (d.kinds & (1u << kind))
            Defer(kind, false, d.profile);
    }
    StartApply(1);
}

bool CMouseConfigPage::RunWaitsForLibrary(bool full, uint32_t kinds) const
{
    if (!macroLibraryLoading)
        return false;
    // A synchronisation that has to write waits for the library, and every run after it: one
    // that went first would stamp the profile as the mouse's before it was written whole.
    if (syncWaitsForLibrary)
        return true;
    // The button writes carry the macros bound to buttons; a synchronisation finds out itself
    // whether it writes.
    constexpr uint32_t buttons = (1u << SettingButton) | (1u << SettingExtraButton);
    return !full && (macrosChanged != 0 || (kinds & buttons) != 0);
}

// ---- The run ----

bool CMouseConfigPage::SendKind(int kind, int p, int sub)
{
    bool arrived = false;
    for (int r = 0; r < std::max(1, repeatCount); ++r) {
        if (encoder.SendSetting(kind, static_cast<uint8_t>(p), sub))
            arrived = true;
    }
    return arrived;
}

int CMouseConfigPage::SendPending(int full)
{
    if (full) {
        encoder.buttonsOnly = macrosChanged ? 1 : 0;
        return encoder.InitApply();
    }
    // The run's profile; currentProfile belongs to the UI thread.
    const int p = plenk::IsUiThread() ? std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1) : m_runProfile;
    bool ok = true;
    const auto sent = [this](int kind) {
        // Kinds 2 and 10 carry a sub-kind: their writes are the pending settings.
        return (m_runKinds & (1u << kind)) != 0 && kind != SettingProfile && kind != SettingMisc;
    };
    int total = 0;
    for (int kind = 0; kind < 32; ++kind)
        total += sent(kind) ? 1 : 0;
    int done = 0;
    for (int kind = 0; kind < 32; ++kind) {
        if (!sent(kind))
            continue;
        ok = SendKind(kind, p) && ok;
        ShowRunProgress(++done * 100 / total);
    }
    return ok ? 1 : 0;
}

void CMouseConfigPage::ShowRunProgress(int percent)
{
    auto show = [this, percent] {
        if (auto* bar = pm ? dynamic_cast<CProgressUI*>(pm->FindControl(L"apply_progress")) : nullptr)
            bar->SetValue(percent);
    };
    // handed over without waiting: the bar is no reason to hold up the writes
    if (plenk::IsUiThread())
        show();
    else
        QueueOnUi(show, nullptr);
}

void CMouseConfigPage::ShowApplyProgress(int mode, int show)
{
    if (!pm)
        return;
    auto set = [&](const wchar_t* name, bool visible) {
        if (CControlUI* c = pm->FindControl(name))
            c->SetVisible(visible);
    };
    if (show) {
        set(L"gif_vertical", true);
        set(L"apply_progress", mode == 0);
        if (auto* bar = dynamic_cast<CProgressUI*>(pm->FindControl(L"apply_progress")))
            bar->SetValue(0);
        if (pm->FindControl(L"ring")) {
            if (mode) {
                if (CControlUI* s = pm->FindControl(L"tranWnd_setting"); s && s->IsVisible())
                    s->SetVisible(false);
                set(L"tranWnd", true);
                set(L"ring", true);
                set(L"text_apply", true);
            } else {
                // a single change: its bar fills as it is written, under the same text
                set(L"ring", false);
                set(L"text_apply", true);
            }
        }
        return;
    }
    for (const wchar_t* name : {L"gif_vertical", L"apply_progress", L"ring", L"text_apply", L"tranWnd"})
        set(name, false);
}

void CMouseConfigPage::ShowWriteProgress()
{
    OnUiThread([this] { ShowApplyProgress(1, 1); });
}

void CMouseConfigPage::LoadEncoder()
{
    OnUiThread([this] { encoder.LoadFromConfig(record, macroStore); });
}

void CMouseConfigPage::RunWorker()
{
    int p = 0;
    int mode = m_runMode;
    OnUiThread([&] {
        p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
        // Pages that show settings the mouse may not hold (no configuration of the user's could
        // be loaded, so they show the factory settings) are written whole, whatever changed.
        if (record.noUserConfig) {
            mode = 1;
            forceFullUpload = 1;
        }
        m_runFlags = {};
        if (mode)
            m_runFlags = {forceFullUpload != 0, macrosChanged != 0, profileSwitchPending != 0, adoptDeviceProfile != 0,
                          settingsSyncPending != 0};
        // A single change is a write; a synchronisation shows its progress only once it turns
        // out to write (reading the mouse's profile and stamps back is no reason to block).
        if (mode == 0)
            ShowApplyProgress(mode, 1);
        const int writeTimes = std::max(1, record.feature.writeTimes);
        repeatCount = linkType && *linkType == 1 ? 1 : writeTimes;
        if (LinkIsBle())
            repeatCount = 1;
        encoder.repeatCount = repeatCount;
        encoder.disabledButtons = 0;
    });
    m_runProfile = p;
    bool wrote = false;
    bool ok = true;

    if (LinkIsBle())
        RunBle(p, mode, wrote, ok);
    else if (mode)
        RunFullSync(p, wrote, ok);
    else
        RunOneSetting(p, wrote, ok);
    FinishRun(wrote, ok, p);
}

namespace {

// The pending power and sensor settings, taken by a run (they are cleared as it takes them, so
// that a change made during the run asks again).
struct PendingSettings {
    int sleep = 0, powerDown = 0, sensor = 0, lod = 0, moveWake = 0;
    bool Any() const { return sleep || powerDown || sensor || lod || moveWake; }
};

} // namespace

void CMouseConfigPage::SyncPowerOptions(int p, bool readBack, bool& ok)
{
    // The record takes the preferences as they stand (the settings window writes Set.ini).
    OnUiThread([&] {
        LoadPowerOptions();
        encoder.LoadFromConfig(record, macroStore);
    });
    struct Setting {
        int type, sub;
        bool readable;
        unsigned want;
    };
    const Setting settings[] = {
        {SettingProfile, SubSleepTime, true, static_cast<unsigned>(encoder.sleepMinutes * 60) & 0xFFFF},
        {SettingProfile, SubPowerDownTime, true, static_cast<unsigned>(encoder.powerDownMinutes * 60) & 0xFFFF},
        {SettingProfile, SubSensorFlags, true, encoder.sensorFlags},
        {SettingProfile, SubLodCode, true, static_cast<unsigned>(encoder.lodCode) & 0xFF},
        // the mouse has no read of its move-to-wake setting: it is written
        {SettingMisc, 6, false, 0},
    };
    for (const Setting& s : settings) {
        if (readBack && s.readable) {
            ProfileSettingView answer{};
            if (ReadProfileSetting(static_cast<BYTE>(s.sub), answer)) {
                unsigned has = 0;
                switch (s.sub) {
                case SubSleepTime: has = answer.sleepTime; break;
                case SubPowerDownTime: has = answer.powerDownTime; break;
                case SubSensorFlags: has = answer.sensorFlags; break;
                default: has = answer.lodCode; break;
                }
                if (has == s.want)
                    continue;
            }
        }
        ok = SendKind(s.type, p, s.sub) && ok;
    }
}

void CMouseConfigPage::RunFullSync(int& p, bool& wrote, bool& ok)
{
    bool adopt = false, switchPending = false, macros = false, force = false;
    PendingSettings pending;
    OnUiThread([&] {
        adopt = adoptDeviceProfile != 0;
        switchPending = profileSwitchPending != 0;
        macros = macrosChanged != 0;
        force = forceFullUpload != 0 || syncWaitsForLibrary;
        pending = {pendingSleepTime, pendingPdTime, pendingSensorOptions, pendingLodHeight, pendingMoveWake};
        pendingSleepTime = pendingPdTime = pendingSensorOptions = pendingLodHeight = pendingMoveWake = 0;
    });

    ProfileSettingView active{}, stampsAnswer{};
    const int r1 = ReadProfileSetting(SubActiveProfile, active);
    const int r2 = r1 ? ReadProfileSetting(SubProfileStamp, stampsAnswer) : 0;
    const bool readOk = r1 && r2;
    bool inSync = false;
    OnUiThread([&] {
        // Only an answer that arrived names the mouse's profile.
        bool same = false;
        if (adopt && r1) {
            same = currentProfile == active.profile;
            p = active.profile > 2 ? 0 : active.profile;
        }
        for (int i = 0; i < 4; ++i)
            deviceStamps[i] = readOk ? stampsAnswer.stamps[i] : 0;
        inSync = readOk && deviceStamps[p] == record.profileStamps[p];
        if (adopt && r1 && !same) {
            currentProfile = p;
            SelectProfile(p);
        }
        currentProfile = p;
    });
    m_runProfile = p;

    const bool write = !inSync || macros || force;
    bool waitForLibrary = false;
    if (write) {
        OnUiThread([&] {
            // The profile's buttons carry the library's macros, which start-up still reads: the
            // whole profile is written once they are read, whatever the stamps say by then.
            waitForLibrary = macroLibraryLoading;
            if (waitForLibrary) {
                syncWaitsForLibrary = true;
                Defer(-1, true, p);
            }
        });
    }
    bool wholeProfile = false;
    if (waitForLibrary) {
        // nothing is written now; MacroLibraryRead starts the synchronisation again
    } else if (write) {
        wrote = true;
        wholeProfile = !macros;
        ShowWriteProgress();
        // The record now is what the mouse holds: from here on it is the user's configuration
        // (pages that showed the factory settings save them).
        OnUiThread([&] {
            record.noUserConfig = false;
            syncWaitsForLibrary = false;
        });
        LoadEncoder();
        ok = SendPending(1) != 0 && ok;
    } else {
        if (switchPending) {
            ShowWriteProgress();
            SendKind(SettingProfile, p, SubActiveProfile);
        }
        if (adopt || switchPending) {
            LoadEncoder();
            encoder.ReadDeviceState();
            OnUiThread([&] {
                if (encoder.readLedMode != -1) {
                    currentLedMode = encoder.readLedMode;
                    record.ledModes[p * MouseConfigRecord::kLedModesPerProfile].curselmode = encoder.readLedMode;
                    SelectLedMode(encoder.readLedMode);
                }
                if (encoder.readDpiLevel != -1) {
                    record.dpiProfiles[p].cruseldpi = encoder.readDpiLevel;
                    SelectDpiLevel(encoder.readDpiLevel);
                }
                if (encoder.readRateIndex != -1) {
                    record.dpiProfiles[p].rateusbvalue = encoder.readRateIndex;
                    SelectUsbRate(encoder.readRateIndex);
                }
            });
        }
    }
    // The preferences' power and sensor settings: the whole profile's write carried them.
    bool settingsOk = true;
    if (!wholeProfile && (m_runFlags.settings || pending.Any()))
        SyncPowerOptions(p, true, settingsOk);
    OnUiThread([&] {
        if (m_runFlags.settings && settingsOk)
            settingsSyncPending = 0;
        m_runFiles = TakeFileWrites(true, true);
    });
}

void CMouseConfigPage::RunOneSetting(int p, bool& wrote, bool& ok)
{
    std::vector<std::pair<int, int>> fireKeys; // UI button, its write kind
    bool fire = false;
    PendingSettings pending;
    OnUiThread([&] {
        // Taken as the run starts: a change made during the run asks again.
        fire = encoder.fireChanged != 0 || fireValueDeferred != 0;
        encoder.fireChanged = 0;
        fireValueDeferred = 0;
        if (fire) {
            for (const auto& [key, info] : record.buttonMaps[p]) {
                if (info.code == FunctionCodeFire && key.GetLength() > 18) {
                    const int n = static_cast<int>(wcstol(key.GetData() + 18, nullptr, 10));
                    fireKeys.emplace_back(n, ButtonWriteKind(n));
                }
            }
        }
        pending = {pendingSleepTime, pendingPdTime, pendingSensorOptions, pendingLodHeight, pendingMoveWake};
        pendingSleepTime = pendingPdTime = pendingSensorOptions = pendingLodHeight = pendingMoveWake = 0;
    });

    if (fire) {
        for (const auto& fireKey : fireKeys) {
            const auto key = fireKey.first;
            const auto kind = fireKey.second;
            wrote = true;
            OnUiThread([&] {
                encoder.currentKey = key;
                encoder.fireChanged = 1;
                encoder.LoadFromConfig(record, macroStore);
            });
            // The extra buttons have a write of their own, as for an assignment.
            const uint32_t kinds = m_runKinds;
            m_runKinds = 1u << kind;
            ok = SendPending(0) != 0 && ok;
            m_runKinds = kinds;
        }
        OnUiThread([&] { encoder.fireChanged = 0; });
    }
    // A run that only carries the fire value is done; the changes asked for with it are not.
    const uint32_t buttonKinds = (1u << SettingButton) | (1u << SettingExtraButton);
    if (fire && (m_runKinds & ~buttonKinds) == 0 && !pending.Any()) {
        OnUiThread([&] {
            m_runFiles = TakeFileWrites(true, true);
            RefreshMacroLists();
        });
        return;
    }
    wrote = true;
    OnUiThread([&] {
        encoder.currentKey = selectedKeyIndex;
        encoder.LoadFromConfig(record, macroStore);
    });
    // Every pending setting goes out, and the requested kind as well: a pending setting no
    // longer takes the place of the change that started the run.
    struct Pending {
        int set;
        int type;
        int sub;
    };
    const Pending writes[5] = {{pending.sleep, SettingProfile, SubSleepTime},
                               {pending.powerDown, SettingProfile, SubPowerDownTime},
                               {pending.sensor, SettingProfile, SubSensorFlags},
                               {pending.lod, SettingProfile, SubLodCode},
                               {pending.moveWake, SettingMisc, 6}};
    for (const Pending& w : writes) {
        if (!w.set)
            continue;
        ok = SendKind(w.type, p, w.sub) && ok;
    }
    ok = SendPending(0) != 0 && ok;
    OnUiThread([&] {
        m_runFiles = TakeFileWrites(true, true);
        RefreshMacroLists();
    });
}

void CMouseConfigPage::RunBle(int& p, int mode, bool& wrote, bool& ok)
{
    if (mode) {
        bool switchPending = false;
        PendingSettings pending;
        OnUiThread([&] {
            switchPending = profileSwitchPending != 0;
            pending = {pendingSleepTime, pendingPdTime, pendingSensorOptions, pendingLodHeight, pendingMoveWake};
            pendingSleepTime = pendingPdTime = pendingSensorOptions = pendingLodHeight = pendingMoveWake = 0;
        });
        if (switchPending) {
            ShowWriteProgress();
            ok = encoder.SendSetting(SettingProfile, static_cast<uint8_t>(p), SubActiveProfile) != 0 && ok;
        }
        // The profile is written from the record, whatever the link: the sensor type names the
        // DPI values of the gears the pages show, and the mouse's stamps tell whether it holds
        // the profile (also the one just chosen). Both are asked and their answers waited for.
        RequestRead(ReqStatus, 0, 0);
        RequestRead(OpSetProfileSetting, SubActiveProfile, 0);
        RequestRead(OpSetProfileSetting, SubProfileStamp, 0);
        WaitForBleAnswers({{ReqStatus | OpReadFlag, 0},
                           {OpSetProfileSetting | OpReadFlag, SubActiveProfile},
                           {OpSetProfileSetting | OpReadFlag, SubProfileStamp}});
        bool differ = false;
        OnUiThread([&] {
            // Pages that show the factory settings (no configuration of the user's) and an
            // import or a reset are written whole, as on the cable.
            differ = deviceStamps[p] != record.profileStamps[p] || record.noUserConfig || m_runFlags.force;
            if (differ) {
                encoder.bleMacroReset = 1;
                record.noUserConfig = false;
            }
            encoder.LoadFromConfig(record, macroStore);
        });
        if (differ) {
            ShowWriteProgress();
            ok = SendPending(1) != 0 && ok;
        } else {
            RequestRead(OpSetDpiTable, 0, 0);
            RequestRead(OpSetLighting, 0, 1);
        }
        OnUiThread([&] {
            if (switchPending) {
                SelectLedMode(currentLedMode);
                SelectDpiLevel(record.dpiProfiles[p].cruseldpi);
            }
            ShowKeyLabels();
        });
        // The preferences' power and sensor settings, unless the profile's write carried them;
        // their answers would come later, so they are written.
        bool settingsOk = true;
        if (!differ && (m_runFlags.settings || pending.Any()))
            SyncPowerOptions(p, false, settingsOk);
        OnUiThread([&] {
            if (m_runFlags.settings && settingsOk)
                settingsSyncPending = 0;
            SelectProfile(p);
            m_runFiles = TakeFileWrites(true, true);
        });
        wrote = true;
        return;
    }

    RunOneSetting(p, wrote, ok);
}

void CMouseConfigPage::FinishRun(bool wrote, bool ok, int p)
{
    FileWrites files = std::move(m_runFiles);
    m_runFiles = {};
    FileWrites stampFiles;
    uint16_t oldStamp = 0;
    bool configExpected = false;
    if (wrote) {
        OnUiThread([&] {
            oldStamp = record.profileStamps[p];
            configExpected = ModelLoaded();
            const int first = macrosChanged ? 0 : p;
            const int last = macrosChanged ? MouseConfigRecord::kProfiles - 1 : p;
            for (int i = first; i <= last; ++i)
                TakeStamp(i, RandomStamp(), stampFiles);
            encoder.LoadFromConfig(record, macroStore);
        });
    }
    // The configuration reaches the disk first. A stamp says that the mouse holds what the
    // files hold, so the new one goes to DeviceFeature.ini and to the mouse only once
    // MouseConfig.json is written.
    WriteFiles(files);
    const bool saved = files.config && plenk::WaitForFileWrites(files.config->nativePath);
    WaitForFiles(files);
    if (wrote && saved) {
        WriteFiles(stampFiles);
        const bool stored = WaitForFiles(stampFiles);
        // A run with a failed write keeps the mouse's old stamp: the next synchronisation then
        // sees the two differ and writes the profile again. A stamp the capability file did not
        // take stays off the mouse too: the mouse holds what MouseConfig.json holds.
        if (ok && stored)
            ok = SendKind(SettingProfile, p, SubProfileStamp);
    } else if (wrote && configExpected) {
        // The mouse holds a change that MouseConfig.json does not: it gets a stamp that no file
        // holds, so that the next start writes it the profile the window will show. A later
        // save (the next change, the close) puts the change into the file.
        uint16_t mark = RandomStamp();
        while (mark == oldStamp || mark == encoder.stamps[p])
            mark = RandomStamp();
        encoder.stamps[p] = mark;
        SendKind(SettingProfile, p, SubProfileStamp);
        OnUiThread([&] { encoder.LoadFromConfig(record, macroStore); });
        ok = false;
        // A file that could not be read at the load was told then; a failed write is told now,
        // once until a save succeeds again.
        if (files.config && hwnd && !m_configNotSavedTold.exchange(true))
            PostMessageW(hwnd, WM_MouseConfigNotSaved, 0, 0);
    }
    if (saved)
        m_configNotSavedTold = false;
    const int disabled = encoder.disabledButtons;
    OnUiThread([&] {
        ledModeGuard = 1;
        if (auto* combo = pm ? dynamic_cast<CComboUI*>(pm->FindControl(L"btn_MouseLed_LedMode")) : nullptr)
            combo->SelectItem(record.ledModes[p * MouseConfigRecord::kLedModesPerProfile].curselmode, false, true);
        ledModeGuard = 0;
        ShowApplyProgress(0, 0);
        // What the run took is done; what was asked for meanwhile waits for the next run.
        if (m_runFlags.force)
            forceFullUpload = 0;
        if (m_runFlags.macros)
            macrosChanged = 0;
        if (m_runFlags.profileSwitch)
            profileSwitchPending = 0;
        if (m_runFlags.adopt)
            adoptDeviceProfile = 0;
        m_runFlags = {};
        if (!LinkIsBle() && hwnd && statusTimerArmed == 0) {
            statusTimerArmed = 1;
            SetTimer(hwnd, TIMER_StatusPoll, kStatusPollMs);
        }
        // Buttons written disabled because their macro cannot go to the mouse: tell the user.
        if (disabled > 0 && hwnd)
            PostMessageW(hwnd, WM_MaxDataWarn, static_cast<WPARAM>(disabled), 0);
        NotifyRecordChanged();
    });
    lastRunOk = ok ? 1 : 0;
    lastRunDisabledButtons = disabled;
    {
        std::lock_guard lock(m_handOver->m);
        busy.workerRunning = false;
    }
    m_handOver->cv.notify_all();
    ++m_runsFinished;
    if (!m_handOver->stopping)
        QueueOnUi([this] { RunDeferred(); }, nullptr);
}

// ---- Enable rules ----

void CMouseConfigPage::OnDpiLevelEnable(CDuiString name)
{
    const int b = LastDigit(name, MouseConfigRecord::kDpiLevels);
    if (b < 0 || !pm)
        return;
    const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
    DpiProfileInfo& dpi = record.dpiProfiles[p];
    auto* box = dynamic_cast<CCheckBoxUI*>(pm->FindControl(name.GetData()));
    if (!box || dpi.levels.size() < static_cast<size_t>(MouseConfigRecord::kDpiLevels))
        return;
    dpi.levels[b].enabled = box->GetCheck() ? 0 : 1;
    const int count = static_cast<int>(std::count_if(dpi.levels.begin(), dpi.levels.end(),
                                                     [](const DpiLevelInfo& l) { return l.enabled != 0; }));
    if (count == 0) {
        dpi.levels[b].enabled = 1;
        box->SetCheck(false, false); // the coming toggle sets the mark again
        return;
    }
    {
        BusyScope scope(*this);
        if (b == dpi.cruseldpi) {
            for (int step = 1; step <= MouseConfigRecord::kDpiLevels; ++step) {
                const int next = (b + step) % MouseConfigRecord::kDpiLevels;
                if (dpi.levels[next].enabled) {
                    dpi.cruseldpi = next;
                    ReselectOptionInGroup(pm, L"MouseDPIOption", next);
                    break;
                }
            }
        }
        EnableDpiSlot(pm, b, dpi.levels[b].enabled);
    }
    PostApply(SettingDpiTable);
}

void CMouseConfigPage::OnLedColourEnable(CDuiString name)
{
    const int i = LastDigit(name, MouseConfigRecord::kLedColours);
    if (i < 0 || !pm)
        return;
    const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
    const int mode = std::clamp(currentLedMode, 0, MouseConfigRecord::kLedModesPerProfile - 1);
    LedModeInfo& led = record.ledModes[p * MouseConfigRecord::kLedModesPerProfile + mode];
    auto* box = dynamic_cast<CCheckBoxUI*>(pm->FindControl(name.GetData()));
    if (!box || led.colours.size() < static_cast<size_t>(MouseConfigRecord::kLedColours))
        return;
    led.colours[i].enabled = box->GetCheck() ? 0 : 1;
    const int count = static_cast<int>(std::count_if(led.colours.begin(), led.colours.end(),
                                                     [](const LedColorInfo& c) { return c.enabled != 0; }));
    if (count == 0) {
        led.colours[i].enabled = 1;
        box->SetCheck(false, false);
    } else if (CControlUI* value = pm->FindControl((L"btn_MouseLed_ColVal" + std::to_wstring(i)).c_str())) {
        value->SetEnabled(led.colours[i].enabled != 0);
    }
    PostApply(SettingLighting);
}
