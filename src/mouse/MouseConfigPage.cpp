// The mouse pages controller: construction, the model's files and settings at load time, the
// capability-file entries it keeps (LED enable rows, DPI gear indexes per sensor type, the
// profile change stamps) and the save after a change.
#include "mouse/MouseConfigPage.h"

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <random>

#include "device/CustomMessages.h"
#include "device/DeviceRequest.h"
#include "device/InputReportReader.h"
#include "device/TextHelpers.h"
#include "macro/MacroListFile.h"
#include "macro/MacroStore.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"
#include "uiext/HomeLayoutLoader.h"

namespace {

constexpr size_t kMaxLayoutFileBytes = 4u << 20;
constexpr int kIniBuffer = 260;

CDuiString ReadIni(const CDuiString& section, const CDuiString& key, const CDuiString& file)
{
    wchar_t buf[kIniBuffer] = {};
    GetPrivateProfileStringW(section.GetData(), key.GetData(), L"", buf, kIniBuffer, file.GetData());
    return buf;
}

int ReadIniInt(const CDuiString& section, const CDuiString& key, const CDuiString& file)
{
    return static_cast<int>(wcstol(ReadIni(section, key, file).GetData(), nullptr, 10));
}

bool EqualNoCase(const CDuiString& a, const wchar_t* b)
{
    const std::wstring_view bv(b);
    if (static_cast<size_t>(a.GetLength()) != bv.size())
        return false;
    for (size_t i = 0; i < bv.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(bv[i]))
            return false;
    }
    return true;
}

// Reads a JSON document of at most kMaxLayoutFileBytes through the program's reader (which also
// limits its nesting); false when the file cannot be read, is too large or does not parse (doc is
// then empty).
bool ReadJsonFile(const CDuiString& path, nlohmann::json& doc)
{
    std::string message;
    if (plenk::ReadJsonFile(path.str(), doc, &message, kMaxLayoutFileBytes) == plenk::JsonReadResult::Ok)
        return true;
    if (!message.empty())
        plenk::DebugPrintf("%s: %s\n", plenk::ToUtf8(path.GetData()).c_str(), message.c_str());
    doc = nlohmann::json();
    return false;
}

} // namespace

uint16_t RandomStamp()
{
    std::random_device source;
    std::mt19937 gen(source());
    std::uniform_int_distribution<int> dist(1, 65535);
    const int value = dist(gen);
    plenk::DebugPrintf("random:%d\n", value);
    return static_cast<uint16_t>(value);
}

CMouseConfigPage::CMouseConfigPage() : m_handOver(std::make_shared<HandOver>())
{
    record.EnsureFullShape();
    ConfigureMessageBoxes();
}

CMouseConfigPage::~CMouseConfigPage()
{
    {
        std::lock_guard lock(m_handOver->m);
        m_handOver->stopping = true;
    }
    m_handOver->cv.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    m_handOver->queue.clear();
    delete moreMenu;
}

CMouseConfigPage::BusyScope::BusyScope(CMouseConfigPage& page) : m_page(page) { ++m_page.busy.uiDepth; }

CMouseConfigPage::BusyScope::~BusyScope()
{
    if (--m_page.busy.uiDepth == 0)
        m_page.RunDeferred();
}

CDuiString CMouseConfigPage::FeatureIniPath() const { return modelFolder + L"/Config/DeviceFeature.ini"; }

CDuiString CMouseConfigPage::ConfigJsonPath() const { return modelFolder + L"/Config/MouseConfig.json"; }

bool CMouseConfigPage::ModelLoaded() const { return !modelFolder.IsEmpty(); }

bool CMouseConfigPage::LinkIsBle() const { return g_BleLinked.load() == 1; }

void CMouseConfigPage::LoadMessageTexts()
{
    struct Target {
        const wchar_t* key;
        CDuiString* member;
    };
    const Target targets[] = {
        {L"Json Warn", &jsonWarnText},
        {L"Tip", &tipText},
        {L"OnlyOneKey", &onlyOneKeyText},
        {L"Error", &pageHelper.errorTitle},
        {L"ImportErr", &pageHelper.importFailText},
        {L"ExportErr", &pageHelper.exportFailText},
        {L"ConfigFile", &pageHelper.configFileText},
        {L"MessageOK", &messageOkText},
        {L"MessageCancel", &messageCancelText},
        {L"NoDevice", &noDeviceText},
        {L"CloseWarn", &closeWarnText},
        {L"WireLessUnconnectTip", &wirelessTipText},
        {L"WireLessUnconnectTip1", &wirelessTip1Text},
        {L"WireLessUnconnectTip2", &wirelessTip2Text},
        {L"WireLessUnconnectTip3", &wirelessTip3Text},
        {L"UpdateSoftware", &updateSoftwareText},
        {L"MacroLoading", &macroLoadingText},
    };
    for (const LanguageTextPair& pair : textPairs) {
        for (const Target& t : targets) {
            if (EqualNoCase(pair.key, t.key))
                *t.member = pair.text;
        }
    }
    pageHelper.confirmText = messageOkText;
    pageHelper.cancelText = messageCancelText;
}

void CMouseConfigPage::StartReadingMacroLists()
{
    if (m_macroLists.valid())
        return;
    m_macroLists = std::async(std::launch::async, [] {
        return std::make_pair(LoadMacroListFile(L"./res/MouseVand/ShortCutMac.json"),
                              LoadMacroListFile(L"./res/MouseVand/OtherKeyMac.json"));
    });
}

std::vector<CDuiString> CMouseConfigPage::Init(CPaintManagerUI* paintManager, HWND mainWnd)
{
    hwnd = mainWnd;
    pm = paintManager;
    StartReadingMacroLists();
    auto [shortcut, special] = m_macroLists.get();
    encoder.shortcutMacros = std::move(shortcut);
    encoder.specialMacros = std::move(special);
    // The tip window belongs to the button-assignment panel; it is created with that panel.

    nlohmann::json doc;
    if (ReadJsonFile(L"./res/MouseVand/Language/LanguageText.json", doc))
        record.LoadFunctionText(doc);
    LoadMessageTexts();
    setIniPath = CDuiString(plenk::JoinPath(CPaintManagerUI::GetInstancePath().GetData(), L"res/Set.ini"));
    onlyOnePage = ReadIniInt(L"Set", L"OnlyOnePageVersion", setIniPath);
    if (pm) {
        CControlUI* keySel = pm->FindControl(L"ver_mousekeysel");
        CControlUI* hid = pm->FindControl(L"ver_mousehid");
        if (onlyOnePage == 0) {
            if (keySel)
                keySel->SetVisible(false);
            if (hid)
                hid->SetVisible(true);
        } else if (keySel) {
            keySel->SetVisible(true);
        }
        // The desktop's mouse settings open by the command of Set.ini or the desktop's own
        // tool; without either there is no button for them.
        if (CControlUI* sys = pm->FindControl(L"btn_MouseAdv_Sysproperties"))
            sys->SetVisible(!DesktopToolCommand(DesktopTool::MouseSettings, ReadIni(L"Set", L"MouseSettingsCommand", setIniPath)).empty());
    }
    return positionNames;
}

void CMouseConfigPage::LoadProfiles()
{
    // The record must not change under a worker run: wait for it to end first.
    WaitForWorker();
    BusyScope scope(*this);

    // The sensor type comes with the window's status answer, read off the UI thread after every
    // link decision (over Bluetooth LE as the bridge's notice); the pages load with the type
    // last read. Until the mouse has reported one, a model with a single DPI gear table has that
    // table's sensor: its DPI levels read as they will once the answer comes (over Bluetooth LE
    // that takes seconds), never "Null".
    if (!sensorTypeReported && record.sensorType == 0)
        record.sensorType = MouseConfigRecord::SingleSensorType(modelFolder);
    const int sensor = record.sensorType;
    sensorTypeChanged = sensor != lastSensorType ? 1 : 0;
    lastSensorType = sensor;
    record.LoadDeviceFeature(modelFolder);

    repeatCount = record.feature.writeTimes;
    encoder.repeatCount = repeatCount;
    record.LoadMouseConfig(modelFolder);
    // Without a configuration of the user's the pages show the factory settings; like the
    // defaults, they reach the mouse and the file only with the user's first change.
    if (record.noUserConfig)
        record.LoadFactoryConfig(modelFolder);
    // Names, profile combo, pages, the levels the model does not offer, power options.
    ReloadProfileView();

    if (ModelLoaded() && std::all_of(std::begin(record.profileStamps), std::end(record.profileStamps),
                                     [](uint16_t s) { return s == 0; })) {
        for (int i = 0; i < 4; ++i)
            WriteStamp(i, RandomStamp());
    }
    NotifyRecordChanged();
}

void CMouseConfigPage::SelectProfileCombo(int profile)
{
    if (!pm)
        return;
    if (auto* combo = dynamic_cast<CComboUI*>(pm->FindControl(L"btn_Mouse_SelProfile"))) {
        profileComboGuard = 1;
        combo->SelectItem(profile, false, false);
        profileComboGuard = 0;
    }
}

int CMouseConfigPage::OfferedDpiLevels() const
{
    // A mouse needs a level to stand on: a model that names no count offers one level.
    return std::clamp(record.feature.uiDpiGearCount, 1, MouseConfigRecord::kDpiLevels);
}

void CMouseConfigPage::DisableLevelsAboveUiCount()
{
    if (!ModelLoaded())
        return;
    // Every profile, as the mouse gets it: the levels the model does not offer are off, no
    // profile stands on one of them, and one offered level stays in use.
    const int offered = OfferedDpiLevels();
    for (DpiProfileInfo& dpi : record.dpiProfiles) {
        const int count = std::min<int>(static_cast<int>(dpi.levels.size()), MouseConfigRecord::kDpiLevels);
        if (count == 0)
            continue;
        for (int k = offered; k < count; ++k)
            dpi.levels[k].enabled = 0;
        dpi.cruseldpi = std::clamp(dpi.cruseldpi, 0, std::min(offered, count) - 1);
        bool inUse = false;
        for (int k = 0; k < offered && k < count; ++k)
            inUse = inUse || dpi.levels[k].enabled != 0;
        if (!inUse)
            dpi.levels[dpi.cruseldpi].enabled = 1;
    }
}

void CMouseConfigPage::WriteStamp(int slot, uint16_t stamp)
{
    FileWrites writes;
    TakeStamp(slot, stamp, writes);
    WriteFiles(writes);
}

void CMouseConfigPage::TakeStamp(int slot, uint16_t stamp, FileWrites& writes)
{
    if (slot < 0 || slot > 3)
        return;
    record.profileStamps[slot] = stamp;
    if (!ModelLoaded())
        return;
    writes.iniPath = FeatureIniPath();
    writes.ini.push_back({L"RANDOM", L"Profile" + std::to_wstring(slot), std::to_wstring(stamp)});
}

void CMouseConfigPage::LoadLedEnableTable()
{
    for (int i = 0; i < MouseConfigRecord::kLedModesPerProfile; ++i) {
        ledEnableTable.erase(i);
        const CDuiString row = ModelLoaded() ? ReadIni(L"LEDEN", std::to_wstring(i), FeatureIniPath()) : CDuiString();
        ledEnableTable[i] = SplitString(row, L",");
    }
}

void CMouseConfigPage::WriteChipReset() { WriteFiles(TakeFileWrites(false, true)); }

CMouseConfigPage::FileWrites CMouseConfigPage::TakeFileWrites(bool config, bool chipReset)
{
    FileWrites writes;
    // Nothing to record without a loaded model: never a path at the file-system root.
    if (!ModelLoaded())
        return writes;
    writes.iniPath = FeatureIniPath();
    // Defaults that stand in for a configuration that could not be loaded are not the user's:
    // saved, they would replace it, and the next start would write them to the mouse.
    if (config && !record.noUserConfig)
        writes.config = record.TakeSave(ConfigJsonPath());
    if (!chipReset)
        return writes;
    const CDuiString section = L"ChipReset" + std::to_wstring(record.sensorType);
    for (int p = 0; p < MouseConfigRecord::kProfiles; ++p) {
        const std::vector<DpiLevelInfo>& levels = record.dpiProfiles[p].levels;
        if (levels.size() < static_cast<size_t>(MouseConfigRecord::kDpiLevels))
            break;
        std::wstring text;
        for (int j = 0; j < MouseConfigRecord::kDpiLevels; ++j) {
            if (j)
                text += L',';
            text += std::to_wstring(levels[j].gear);
        }
        writes.ini.push_back({section, L"profile" + std::to_wstring(p), text});
    }
    return writes;
}

void CMouseConfigPage::WriteFiles(const FileWrites& writes)
{
    if (writes.config)
        MouseConfigRecord::QueueSave(*writes.config);
    for (const IniWrite& w : writes.ini)
        plenk::QueueProfileString(w.section.GetData(), w.key.GetData(), w.value.GetData(), writes.iniPath.GetData());
}

bool CMouseConfigPage::WaitForFiles(const FileWrites& writes)
{
    bool written = true;
    if (writes.config)
        written = plenk::WaitForFileWrites(writes.config->nativePath) && written;
    if (!writes.ini.empty())
        written = plenk::WaitForFileWrites(plenk::NativePath(writes.iniPath.str())) && written;
    return written;
}

void CMouseConfigPage::ReadChipReset(CDuiString keyPrefix)
{
    if (!ModelLoaded())
        return;
    const CDuiString section = L"ChipReset" + std::to_wstring(record.sensorType);
    for (int p = 0; p < MouseConfigRecord::kProfiles; ++p) {
        std::vector<DpiLevelInfo>& levels = record.dpiProfiles[p].levels;
        if (levels.size() < static_cast<size_t>(MouseConfigRecord::kDpiLevels))
            return;
        const std::vector<CDuiString> items = SplitString(ReadIni(section, keyPrefix + std::to_wstring(p), FeatureIniPath()), L",");
        for (size_t j = 0; j < items.size() && j < static_cast<size_t>(MouseConfigRecord::kDpiLevels); ++j)
            levels[j].gear = static_cast<int>(wcstol(items[j].GetData(), nullptr, 10));
    }
}

void CMouseConfigPage::LoadPowerOptions()
{
    ShowSensorOptions();
    const CDuiString& ini = setIniPath;
    record.SavePowerSelect = ReadIniInt(L"Set", L"SavePowerSelect", ini);
    record.SleepTime = ReadIniInt(L"Set", L"SleepTime", ini);
    // The power-down time has no control on the pages: the settings window shows and edits it,
    // and every write to the mouse sends the time it shows, held to the window's range (the
    // mouse takes it in seconds, 16 bits).
    record.PDTime = std::clamp(ReadIniInt(L"Set", L"PDTime", ini), MouseConfigRecord::kPowerDownMinutesMin,
                               MouseConfigRecord::kPowerDownMinutesMax);
    record.LODHeight = ReadIniInt(L"Set", L"LODHeight", ini);
    record.StraightLineCorrectEn = ReadIniInt(L"Set", L"StraightLineCorrectEn", ini);
    record.RippleCtrlEn = ReadIniInt(L"Set", L"RippleCtrlEn", ini);
    record.SmoothLineEn = ReadIniInt(L"Set", L"SmoothLineEn", ini);
    record.MoveWakeEn = ReadIniInt(L"Set", L"MoveWakeEn", ini);
    if (!pm)
        return;
    auto* sleep = dynamic_cast<CSliderUI*>(pm->FindControl(L"Slider_Sleep_Time"));
    if (sleep) {
        record.SleepTime = std::min(record.SleepTime, sleep->GetMaxValue());
        record.SleepTime = std::max(record.SleepTime, sleep->GetMinValue());
        sleep->SetValue(record.SleepTime);
    }
    auto select = [&](const wchar_t* name, bool on) {
        if (auto* o = dynamic_cast<COptionUI*>(pm->FindControl(name)))
            o->Selected(on, false);
    };
    select(L"intell_save_power", record.SavePowerSelect != 0);
    const CDuiString sleepText = std::to_wstring(record.SleepTime);
    for (const wchar_t* name : {L"Edit_Sleep_Time", L"Value_Sleep_Time"}) {
        if (CControlUI* c = pm->FindControl(name))
            c->SetText(sleepText.GetData());
    }
    select(L"StraightLineCorrection", record.StraightLineCorrectEn != 0);
    select(L"RippleControlEn", record.RippleCtrlEn != 0);
    select(L"SmoothLineOption", record.SmoothLineEn != 0);
    select(L"MoveWakeOption", record.MoveWakeEn != 0);
    if (CStdPtrArray* group = pm->GetOptionGroup(L"LODHeight")) {
        const int wanted = record.LODHeight == 1 ? 1 : 0;
        if (wanted < group->GetSize()) {
            if (auto* o = static_cast<COptionUI*>(group->GetAt(wanted)))
                o->Selected(true, false);
        }
    }
}

void CMouseConfigPage::ShowSensorOptions()
{
    if (!pm)
        return;
    enum Show { Keep, Hide, Reveal };
    struct Row {
        Show straight, ripple, lod;
        const wchar_t* lod1;
        const wchar_t* lod2;
    };
    auto rowOf = [](int t) -> Row {
        switch (t) {
        case 0: case 1: case 2: return {Hide, Hide, Hide, nullptr, nullptr};
        case 3: return {Reveal, Hide, Hide, nullptr, nullptr};
        case 4: return {Reveal, Reveal, Reveal, nullptr, nullptr};
        case 6: return {Reveal, Reveal, Reveal, L"1mm", L"2mm"};
        case 7: return {Reveal, Reveal, Reveal, L"2mm", L"3mm"};
        case 8: return {Reveal, Reveal, Hide, nullptr, nullptr};
        case 9: return {Hide, Hide, Hide, nullptr, nullptr};
        default: return {Keep, Keep, Keep, nullptr, nullptr};
        }
    };
    const Row row = rowOf(record.sensorType);
    auto apply = [&](const wchar_t* name, Show s) {
        if (s == Keep)
            return;
        if (CControlUI* c = pm->FindControl(name))
            c->SetVisible(s == Reveal);
    };
    apply(L"StraightLine_Ver", row.straight);
    apply(L"RippleCtrl_Ver", row.ripple);
    apply(L"LODHeight_Ver", row.lod);
    if (row.lod1) {
        if (CControlUI* c = pm->FindControl(L"LODHeight1"))
            c->SetText(row.lod1);
        if (CControlUI* c = pm->FindControl(L"LODHeight2"))
            c->SetText(row.lod2);
    }
    apply(L"SmoothLineVer", record.sensorType == 9 ? Reveal : Hide);
    // A sensor without any of these options leaves no empty card behind.
    if (row.straight != Keep) {
        const bool any = row.straight == Reveal || row.ripple == Reveal || row.lod == Reveal || record.sensorType == 9;
        apply(L"MousePerf_Sensor", any ? Reveal : Hide);
    }
}

std::vector<CDuiString> CMouseConfigPage::LoadPositions(CDuiString layoutFolder)
{
    positionNames.clear();
    const CDuiString files[] = {
        layoutFolder + L"/Position/mousekey.json",   layoutFolder + L"/Position/mousekey2.json",
        layoutFolder + L"/Position/mouseadv.json",   layoutFolder + L"/Position/mouselight.json",
        layoutFolder + L"/Position/mousemain.json",  resourceRoot + L"/MouseVand/MouseKeySel.json",
    };
    for (size_t i = 0; i < std::size(files); ++i) {
        nlohmann::json doc;
        if (!ReadJsonFile(files[i], doc)) {
            if (hwnd && messageBox)
                messageBox(tipText, jsonWarnText);
            doc = nlohmann::json::object();
        }
        LayoutContainerInfo info;
        info.LoadFromJson(doc);
        // The DPI page keeps the skin's own arrangement; its names are still collected.
        if (pm && i != 2)
            info.ApplyToPaintManager(pm);
        const std::vector<CDuiString> names = info.GetControlNames();
        positionNames.insert(positionNames.end(), names.begin(), names.end());
        if (i == std::size(files) - 1)
            keySelNames = names;
    }

    markImages.assign(13, CDuiString());
    for (int n = 0; n < 13; ++n) {
        if (auto* mark = pm ? dynamic_cast<COptionUI*>(pm->FindControl((L"btn_MouseKey_Mark" + std::to_wstring(n)).c_str())) : nullptr)
            markImages[n] = mark->GetSelectedImage();
    }
    auto* label0 = pm ? dynamic_cast<COptionUI*>(pm->FindControl(L"btn_MouseKey_Click0")) : nullptr;
    if (label0)
        selectedTextColour = label0->GetSelectedTextColor();
    selectedKeyIndex = 0;
    if (onlyOnePage != 0 && label0) {
        label0->SetSelectedTextColor(selectedTextColour);
        label0->SetHotTextColor(selectedTextColour);
        label0->SetPushedTextColor(selectedTextColour);
        label0->Selected(true, false);
        selectedKey = label0;
        if (auto* mark0 = dynamic_cast<COptionUI*>(pm->FindControl(L"btn_MouseKey_Mark0"))) {
            mark0->SetSelectedImage(markImages[0].GetData());
            mark0->SetPushedImage(markImages[0].GetData());
            mark0->SetHotImage(markImages[0].GetData());
            mark0->Selected(true, false);
        }
    }
    return positionNames;
}

void CMouseConfigPage::SaveAndRefresh()
{
    WriteFiles(TakeFileWrites(true, true));
    RefreshMacroLists();
}

void CMouseConfigPage::MacroLibraryRead()
{
    if (!macroLibraryLoading)
        return;
    macroLibraryLoading = false;
    NameMacroButtons();
    ShowKeyLabels();
    if (selectedKey)
        InitKeyPopup();
    RunDeferred();
}

void CMouseConfigPage::RefreshMacroLists()
{
    RebuildMacroLibrary();
    NotifyRecordChanged();
}

void CMouseConfigPage::RebuildMacroLibrary()
{
    // On the UI thread only: the library below is the macro page's too. Binding lists equal to
    // the stored ones leave the document (and the file) as they are.
    bool changed = false;
    if (macroStore) {
        auto lock = macroStore->Lock();
        changed = BuildMacroProfileLists();
        if (changed)
            macroStore->RebuildJson();
    }
    if (hwnd)
        PostMessageW(hwnd, WM_MacroStoreChanged, changed ? 1 : 0, 0);
}
